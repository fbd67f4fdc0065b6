/*
 * Gives handlers the information windows' link without passing on ownership.
 */
#include "handlers/InfoWindowsLink.h"

#include "core/Program.h"

InfoWindowsLink *infoWindows()
{
    return program().InfoWindows.get();
}
