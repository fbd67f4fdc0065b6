// The server stream's interfaces: their type information lives in the program.
#include "connection/road/ServerStream.h"

ServerStreamEvents::~ServerStreamEvents() = default;

ServerStream::~ServerStream() = default;
