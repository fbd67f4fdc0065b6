/*
 * Turns the address a stream reports into an IpAddress by its family; the zone goes along for V6
 * only, and None gives a default-constructed IpAddress.
 */
#pragma once
// A stream's address in the program's own form.

#include "connection/road/ServerStream.h"
#include "platform/IpAddress.h"

inline IpAddress ToIpAddress(const StreamAddress &address)
{
    switch (address.family) {
    case StreamAddress::Family::V4: return IpAddress::FromV4(address.v4);
    case StreamAddress::Family::V6: return IpAddress::FromV6(address.v6, address.zone);
    case StreamAddress::Family::None: break;
    }
    return IpAddress();
}
