#include "core/Palette.h"

quint32 PaletteColor(int index)
{
    if (index < 0 || index >= int(ColorPalette.size()))
        return 0;
    return ColorPalette[size_t(index)];
}

QColor PaletteQColor(int index)
{
    const quint32 c = PaletteColor(index);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
