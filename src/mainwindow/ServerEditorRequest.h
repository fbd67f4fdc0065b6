#pragma once
// What the Add and Edit buttons hand to the server editor: whether it makes a
// new entry, the entry it edits, its caption and its controls filled from the
// entry (or, for a new entry, the program defaults). The fields are made
// fresh on every request, so pressing Edit again never appends list rows a
// second time.

#include <QString>
#include <memory>

#include "settings/ServerEditRequest.h"

class clsServer;
class clsServerSetting;
struct NewServerFill;

// A new entry with the program's default nickname, quit message and full name
// and the check boxes of a freshly loaded editor.
ServerEditorRequest NewServerRequest(int rowCount);
// The entry of a favourite row (key = row - 1).
ServerEditorRequest EditServerRequest(int entryKey, const std::shared_ptr<clsServerSetting> &entry);
// "Add Server to Favorites..." and /addfave in the console of a connection
// made without a favourite: a new entry with the connection's nickname,
// server host and port, shown modally.
ServerEditorRequest NewServerFromConnection(const clsServer &server);
// /addfave with a server (and port): a new entry, shown modally.
ServerEditorRequest NewServerFromFill(const NewServerFill &fill);

// The server editor for the request, on the main window (when one exists):
// saves update its favourite list and Connect Now connects through it.
void ShowServerEditorWindow(const ServerEditorRequest &request);
