#pragma once
// A connection's favourite entry read again before a reconnect.

class clsServer;

// Reads the connection's favourite entry (section [listIndex] of the servers
// file) again into its settings, so a reconnect uses what the user changed
// since the connection was made. The caller decides whether the index names a
// favourite.
void ReloadFavoriteSettings(clsServer &server, int listIndex);
