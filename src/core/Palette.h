#pragma once
// The fixed 32-colour palette that every colour code and colour slot indexes.

#include <QColor>
#include <array>

// Colours as red + 256 * green + 65536 * blue (red in the low byte).
inline constexpr std::array<quint32, 32> ColorPalette{
    0xFFFFFF, 0x000000, 0x7F0000, 0x007F00, 0x0000FF, 0x00007F, 0x7F007F, 0x007FFF,
    0x00FFFF, 0x00FF00, 0x909400, 0xFFFF00, 0xFF0000, 0xFF00FF, 0x5C5C5C, 0xB8B8B8,
    0xCCFFCC, 0xFF6600, 0xD7EBFA, 0x00D7FF, 0xE6E6E6, 0xB48246, 0x333399, 0xFF99FF,
    0xDDA0DD, 0x13458B, 0x0000CC, 0x99FFFF, 0x009933, 0x0099FF, 0xB9DAFF, 0x4F4F2F,
};

// The palette entry; any index outside 0 to 31 gives black (0).
quint32 PaletteColor(int index);

// The same colour as a QColor.
QColor PaletteQColor(int index);

// How far apart two colours are to the eye: the ratio of their relative
// luminances (each plus 0.05), 1 for equal colours up to 21 for black on
// white. Text needs at least 3 to be read with ease.
double ContrastRatio(const QColor &a, const QColor &b);
