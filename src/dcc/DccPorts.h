#pragma once
// The listening port of an own DCC offer, chosen from the configured range.

#include <QtGlobal>
#include <functional>
#include <optional>

// True when an open DCC chat or file window holds the port, or the DCC
// Server listens on it.
bool DccPortInUse(qint32 port);

// lo + floor(r * (hi - lo)) with r in [0, 1); when that port is in use, the
// first port of lo..hi (both included) that is not. nullopt when none is
// free or the choice is 0.
std::optional<qint32> ChooseDccPort(qint32 lo, qint32 hi, double r, const std::function<bool(qint32)> &inUse);

// The ports to try, one per call, when the chosen port cannot listen because
// another program has it: the others of lo..hi from the low end, as the
// choice goes on from a port in use. A port is judged as it is reached, so
// an offer opened meanwhile keeps its own. nullopt once none is left.
std::function<std::optional<qint32>()> DccPortsAfter(qint32 chosen, qint32 lo, qint32 hi,
                                                     std::function<bool(qint32)> inUse);
// The same over the configured range (DCCPortLo to DCCPortHi) and the ports
// of this program's DCC listeners; none when the range is not a number.
std::function<std::optional<qint32>()> DccPortsAfter(qint32 chosen);
