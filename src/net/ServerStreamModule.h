#pragma once
// Velmora5's way to the server stream: Qt Network and the TLS library live
// in the module velmora5-net.so, loaded at the first connect.

#include <QString>
#include <QStringList>

class ServerStream;

// A new stream, or null with the reason when the module cannot be loaded.
// A failed load is tried again at the next call.
ServerStream *NewServerStream(QString *error);

// Where the module is looked for, in order: beside the program, in the
// installed library folder, and in the build tree it was built in.
QStringList NetModuleCandidates();
// The installed module's path relative to the installed program's folder.
QString NetModuleInstalledPath();
// Looks in these places instead (empty: the usual ones again); a module
// already loaded stays loaded, but is not used until found again.
void SetNetModuleCandidates(const QStringList &candidates);

// Streams made by this function instead of the module (a fuzz target's fake
// server); null: the module again.
using ServerStreamMaker = ServerStream *(*)();
void SetServerStreamMaker(ServerStreamMaker maker);
