#pragma once
// What the Add and Edit buttons hand to the server editor: whether it makes a
// new entry, the entry it edits, its caption and its controls filled from the
// entry (or, for a new entry, the program defaults). The fields are made
// fresh on every request, so pressing Edit again never appends list rows a
// second time.

#include <QString>
#include <memory>

#include "servers/ServersFile.h"

class clsServerSetting;

struct ServerEditorRequest {
    bool NewServer = false;
    // New entry: the number of favourite rows when the editor was opened
    // (the entry whose settings the save copies first is AddServer - 1).
    int AddServer = 0;
    // Existing entry: its key (row - 1) and its record.
    int EntryKey = -1;
    std::shared_ptr<clsServerSetting> Record;
    QString Caption;
    ServerEditorFields Fields;
};

// A new entry with the program's default nickname, quit message and full name
// and the check boxes of a freshly loaded editor.
ServerEditorRequest NewServerRequest(int rowCount);
// The entry of a favourite row (key = row - 1).
ServerEditorRequest EditServerRequest(int entryKey, const std::shared_ptr<clsServerSetting> &entry);
