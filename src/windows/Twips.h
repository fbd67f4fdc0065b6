#pragma once
// Twips (1/1440 inch) for the geometry the window layer keeps in the units of
// its stored settings; 15 twips make a pixel at 96 dots per inch.

#include <QPaintDevice>
#include <cmath>

inline double TwipsPerPixelX(const QPaintDevice *device)
{
    const int dpi = device ? device->logicalDpiX() : 96;
    return 1440.0 / (dpi > 0 ? dpi : 96);
}

inline double TwipsPerPixelY(const QPaintDevice *device)
{
    const int dpi = device ? device->logicalDpiY() : 96;
    return 1440.0 / (dpi > 0 ? dpi : 96);
}

inline int TwipsToPixelsX(const QPaintDevice *device, double twips)
{
    return int(std::lround(twips / TwipsPerPixelX(device)));
}

inline int TwipsToPixelsY(const QPaintDevice *device, double twips)
{
    return int(std::lround(twips / TwipsPerPixelY(device)));
}
