#pragma once
// What an opener hands to the server editor: whether it makes a new entry,
// the entry it edits (by key, with the record it had when the editor
// opened), its caption, its fields filled from the entry or the program's
// defaults, and whether it is shown modally.

#include <QString>
#include <memory>

#include "servers/ServersFile.h"

class clsServerSetting;

struct ServerEditorRequest {
    bool NewServer = false;
    // New entry: the list index it was started from (0 for none); only
    // written to the error log, the save takes every value from the fields.
    int AddServer = 0;
    // Existing entry: its key (row - 1) and its record.
    int EntryKey = -1;
    std::shared_ptr<clsServerSetting> Record;
    QString Caption;
    ServerEditorFields Fields;
    // "Add Server to Favorites..." and /addfave block the main window.
    bool Modal = false;
};
