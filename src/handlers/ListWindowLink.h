#pragma once
// The list window (channel list, URL list, trigger list) as the handlers see
// it. The window itself lives in the auxiliary windows (auxwindows/frmList.h)
// above this folder; the main window installs its factory as
// program().MakeListWindow at start-up (InstallListWindows() there). Without a
// factory no list window opens and one log line says so.
//
// One window of each kind per connection, kept in OpenWindows under
// WindowKey::List(connection key, kind).

#include <QString>

class ChildWindow;
class clsServer;

class IListWindow {
public:
    virtual ~IListWindow() = default;

    virtual ChildWindow *Window() = 0;

    // 1 channel list, 2 URL list, 3 trigger list; setting it lays the
    // window out for that kind.
    virtual qint16 ListType() const = 0;
    virtual void setListType(qint16 type) = 0;
    virtual QString Caption() const = 0;
    virtual void setCaption(const QString &caption) = 0;
    // Removes every row.
    virtual void ClearRows() = 0;
    // Appends a row: the first column's text and up to two further columns.
    virtual void AddRow(const QString &text, const QString &sub1, const QString &sub2 = QString()) = 0;
    virtual qint32 RowCount() const = 0;
    virtual qint32 TotalChannels() const = 0;
    virtual void setTotalChannels(qint32 total) = 0;
    virtual void setListServer(clsServer *server) = 0;
    // Shows the window (in the main window's area) without taking the focus
    // from the window the user works in.
    virtual void ShowList() = 0;
};

// The list window of that kind for the connection, or null.
IListWindow *FindListWindow(int connectionKey, int listType);

// The open list window of that kind for the connection, or a new one made by
// the factory and registered under its key (created is set then). Null when
// no factory is installed.
IListWindow *OpenListWindow(int connectionKey, int listType, bool *created = nullptr);

// A channel message of this connection: a message that begins with "!" and
// holds a blank goes to the open trigger list, and each word that begins
// with "www.", "ftp.", "http://" or "https://" (compared ignoring case, the
// word kept as written) to the open URL list. Without the windows nothing is
// collected.
void CaptureChannelMessage(int connectionKey, const QString &channel, const QString &message);
