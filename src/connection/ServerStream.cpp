/*
 * Defines the destructors of both stream types, with default behaviour.
 */
#include "connection/ServerStream.h"

ServerStreamEvents::~ServerStreamEvents() = default;

ServerStream::~ServerStream() = default;
