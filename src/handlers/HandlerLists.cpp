// The channel list feed (321/322/812/323) and the URL and trigger lists.
#include "connection/server/clsServer.h"
#include "core/ChatText.h"
#include "handlers/ListWindowLink.h"
#include "handlers/clsServerHandler.h"

// Fills list windows looked up by the connection's CollectionKey and a list type: 1 for channels,
// 2 for URLs, 3 for triggers. A channel list starts with its rows and total cleared; each reply
// then adds a row and raises the total, which is kept in the window itself, and the end reply puts
// that total in the caption. The URL and trigger lists are only opened here, emptied and tied to
// the server.
IListWindow *clsServerHandler::startChannelList()
{
    IListWindow *list = OpenListWindow(CollectionKey(), 1);
    if (!list)
        return nullptr;
    list->setListType(1);
    list->setCaption(QStringLiteral("Channel List for ") + m_server->ServerSetting(1));
    list->ClearRows();
    list->setTotalChannels(0);
    list->ShowList();
    list->setListServer(m_server.get());
    return list;
}

void clsServerHandler::Server_ServerChannelListStart()
{
    startChannelList();
}

void clsServerHandler::Server_ServerChannelList(QString &strChannel, QString &strUsers, QString &strTopic,
                                                QString &strModes, QString &strLimit)
{
    Q_UNUSED(strModes)
    Q_UNUSED(strLimit)
    // Hidden channels come as "*".
    if (strChannel.size() == 1)
        return;
    // A row can come while no list window is there to take it. The list is then started from this
    // row, so the total counts from 0 again.
    IListWindow *list = FindListWindow(CollectionKey(), 1);
    if (!list)
        list = startChannelList();
    if (!list)
        return;
    list->AddRow(strChannel, strUsers, ParseRTFData(strTopic));
    list->setTotalChannels(list->TotalChannels() + 1);
    list->setCaption(QStringLiteral("Channel List for {") + m_server->ServerSetting(1) + QStringLiteral("} - ") +
                     QString::number(list->TotalChannels()));
}

void clsServerHandler::Server_ServerChannelListEnd()
{
    // Looks the window up without opening one: if it is gone, the end of the list has nothing to
    // label.
    if (IListWindow *list = FindListWindow(CollectionKey(), 1))
        list->setCaption(QStringLiteral("Channel List for {") + m_server->ServerSetting(1) +
                         QStringLiteral("} - Total ") + QString::number(list->TotalChannels()));
}

void clsServerHandler::openDetector(int listType, const QString &caption)
{
    IListWindow *list = OpenListWindow(CollectionKey(), listType);
    if (!list)
        return;
    list->setListType(qint16(listType));
    list->setCaption(caption + QStringLiteral(" {") + m_server->ServerSetting(1) + QLatin1Char('}'));
    list->ClearRows();
    list->setListServer(m_server.get());
    list->ShowList();
}

void clsServerHandler::Server_UrlDetector()
{
    openDetector(2, QStringLiteral("URL Detector"));
}

void clsServerHandler::Server_TriggerDetector()
{
    openDetector(3, QStringLiteral("!Trigger Detector"));
}
