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
