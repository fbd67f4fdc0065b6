/*
 * Creates the stream through a C-linkage factory, leaving the error text untouched.
 */
#include "connection/ServerStreamModule.h"

#include "connection/ServerStream.h"

extern "C" ServerStream *velmora5_new_server_stream();

ServerStream *NewServerStream(QString *error)
{
    Q_UNUSED(error)
    return velmora5_new_server_stream();
}
