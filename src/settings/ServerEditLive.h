#pragma once
// A saved favourite that is connected takes its new nicknames and quit
// message at once: a changed nickname is asked for with /nick on each open
// connection of the favourite (by its row, 1-based).

#include "servers/ServersFile.h"

void UpdateOpenConnections(int position, const ServerEditorFields &fields);
// The key of the favourite's first open connection, 0 for none.
int OpenConnectionKey(int position);
