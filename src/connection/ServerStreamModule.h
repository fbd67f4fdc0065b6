#pragma once
// Velmora5's way to the server stream: Qt Network and the TLS library live
// in the module velmora5-net.so, loaded at the first connect.

#include <QString>
#include <QStringList>

class ServerStream;

// A new stream, or null with the reason when the module cannot be loaded.
// A failed load is tried again at the next call.
ServerStream *NewServerStream(QString *error);

