#pragma once
// The popups of the window bar's buttons: a right press on a button shows the
// popup of that window's kind (console, channel, query, debug, DCC chat, DCC
// file, list, browser) at the pointer.
//
// Every item is bound when the popup is built to the window that was clicked
// and to the connection it concerns, both held weakly and checked again when
// the item is chosen: a window or connection that closed while the menu was
// open is never acted on, and a window that opened meanwhile is never taken
// for it.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>

class ChanBar;
class clsServer;
class clsServerSetting;

// The auto-join list items of the channel popup, on the entry and on the
// servers file's AutoJoinList text; they return the line to print and set
// *fileValue to the text to write back (unchanged when nothing is written).
QString AddToAutoJoin(clsServerSetting &entry, QString *fileValue, const QString &channel);
QString DisableAutoJoin(clsServerSetting &entry, QString *fileValue, const QString &channel);

class WindowPopups : public QObject {
    Q_OBJECT
public:
    explicit WindowPopups(QObject *parent = nullptr);

    // Answers the bar's PopupMenu events.
    void Attach(ChanBar *bar);

    // The handler of ChanBar.PopupMenu: the popup of the window at the
    // 1-based position, shown at the global point. A position beyond the
    // last window shows nothing.
    void ChanBar_PopupMenu(int intWindow, QObject *window, const QPoint &globalPos);

    // The last position right-clicked (0 until the first).
    int PopupWindowIndex() const { return m_popupWindowIndex; }

    // The DCC chat popup's connect item: "Disconnect" while a chat connection
    // was last established, "Re-connect" after one was last closed (the DCC
    // chat windows set it).
    QString DccConnectCaption = QStringLiteral("Re-connect");

private:
    int m_popupWindowIndex = 0;
};
