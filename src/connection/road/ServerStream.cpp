// The server stream's interfaces: their type information lives in the program.
#include "connection/road/ServerStream.h"

#include "platform/PlainSocket.h"

ServerStreamEvents::~ServerStreamEvents() = default;

ServerStream::~ServerStream() = default;

qint64 ServerStream::bytesWaiting() const
{
    return BytesWaiting(descriptor());
}
