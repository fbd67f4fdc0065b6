#pragma once
// The list window of one connection: the channel list (kind 1), the URL list
// (kind 2) or the trigger list (kind 3). The handlers, the toolbar and the
// commands open it under WindowKey::List(connection key, kind), set its kind,
// caption and connection and fill its rows (handlers/ListWindowLink.h); the
// window offers the buttons, the double-click actions, the saved channel list
// file (export, import, filter) and sorting, and removes its key on close.

#include <QString>

#include "handlers/CaptureList.h"
#include "handlers/ListWindowLink.h"
#include "windows/ChildWindowBase.h"

class ListRowModel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QModelIndex;

class frmList : public ChildWindowBase, public IListWindow, public CaptureList {
    Q_OBJECT
public:
    explicit frmList(QWidget *parent = nullptr);
    ~frmList() override;

    // File name under ProgramFolder + "logs/" of the saved channel list that
    // Filter reloads.
    QString ServerChannels;

    // ---- IListWindow ------------------------------------------------------------
    ChildWindow *Window() override { return this; }
    qint16 ListType() const override { return m_listType; }
    void setListType(qint16 type) override;
    QString Caption() const override { return m_caption; }
    void setCaption(const QString &caption) override;
    void ClearRows() override;
    void AddRow(const QString &text, const QString &sub1, const QString &sub2 = QString()) override;
    qint32 RowCount() const override;
    qint32 TotalChannels() const override { return m_totalChannels; }
    void setTotalChannels(qint32 total) override { m_totalChannels = total; }
    void setListServer(clsServer *server) override { setServer(server); }
    void ShowList() override;
    // A captured URL or trigger row (the channel handlers).
    void AddCaptureRow(const QString &channel, const QString &text) override { AddRow(channel, text); }

    // ---- Window contract --------------------------------------------------------
    // A list window never shows activity.
    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}
    int EventColor() const override { return 0; }
    void setEventColor(int) override {}
    WindowFacts Facts() const override;
    void FormResize() override;
    void Activated() override;

    // Loads the saved channel list file (under logs/), keeping the rows that
    // pass the filter: "<N" fewer than N users, ">N" N or more users, other
    // text a part of the channel name (letter case counts).
    void ImportList(const QString &strFile, const QString &sFilter = QString());
    // Whether a row passes a filter (the rules of ImportList).
    static bool PassesFilter(const QString &filter, const QString &channel, qint64 users);

    // The buttons' and the list's actions.
    void Filter();
    void Export();
    void StopList();
    void Help();
    void RowDoubleClicked(int row);
    void HeaderClicked(int column);

    // What the window shows, for tests and the toolbar.
    ListRowModel &Model() const { return *m_model; }
    QTreeView *List() const { return m_list; }
    QLineEdit *FilterBox() const { return m_filterBox; }
    QPushButton *Button(const QString &caption) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void unload();
    void applyCaption();
    QString serverName() const;

    qint16 m_listType = 0;
    qint32 m_totalChannels = 0;
    QString m_caption;
    bool m_unloaded = false;
    // The last header click: column and order, for the next own ordering.
    int m_clickColumn = -1;
    Qt::SortOrder m_clickOrder = Qt::AscendingOrder;

    ListRowModel *m_model;
    QTreeView *m_list;
    QWidget *m_strip;
    QPushButton *m_help;
    QPushButton *m_close;
    QPushButton *m_export;
    QPushButton *m_clear;
    QPushButton *m_stop;
    QPushButton *m_filter;
    QLineEdit *m_filterBox;
};

// Makes program().MakeListWindow create frmList windows.
void InstallListWindows();

// Loads a saved channel list file (under logs/) into a new channel list window
// of the connection. A channel list window the connection already has is left
// as it is. Each step that fails is passed over.
void OpenSavedChannelList(clsServer &server, int connectionKey, const QString &name, const QString &fileName);
