/*
 * Looks up palette entries as packed numbers or QColors and compares two colours by luminance.
 */
#include "core/Palette.h"

#include <algorithm>
#include <cmath>

quint32 PaletteColor(int index)
{
    if (index < 0 || index >= int(ColorPalette.size()))
        return 0;
    return ColorPalette[size_t(index)];
}

QColor PaletteQColor(int index)
{
    const quint32 c = PaletteColor(index);
    // Unpacks from the low byte up: index 2 holds 0x7F0000, so red 0, green 0, blue 127.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

namespace {
double luminance(const QColor &c)
{
    // Undoes the sRGB gamma, because the weights below apply to linear light.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
