#pragma once
// What the server editor asks of the main window after a save and for its
// buttons. The main window installs its own; every member of this base says
// in one console line that the main window is not there.

#include <QString>

class ServerEditHost {
public:
    virtual ~ServerEditHost() = default;
    // The favourite list shows the saved entry at its row (1-based); added:
    // the entry is new and gets a row at the end.
    virtual void FavoriteSaved(int position, bool added);
    // Connects the favourite at the row (1-based), as the list's Connect does.
    virtual void ConnectFavorite(int position);
    // The server editor's help topic, or its page on the web.
    virtual void ShowHelp();

protected:
    static void notAvailable(const QString &what);
};
