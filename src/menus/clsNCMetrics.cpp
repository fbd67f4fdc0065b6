/*
 * Snapshots fonts and pixel sizes from the Qt application into an array of six descriptions and a
 * set of plain numbers. GetMetrics must run first, since the font methods only copy from that
 * array. FontHandle keeps its copies in a second array that ClearUp empties, while the bold and
 * smaller variants are computed anew on each call.
 */
#include "menus/clsNCMetrics.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStyle>
#include <cmath>

#include "core/ErrorLog.h"

clsNCMetrics::clsNCMetrics() = default;

// For example 15 gives 12.5 and so 12, while 9 gives 7.5 and so 8.
int clsNCMetrics::SmallerHeight(int height)
{
    // Rounded to the nearest whole number, halves to the even neighbour.
    return int(std::nearbyint(double(height) * 5.0 / 6.0));
}

bool clsNCMetrics::GetMetrics()
{
    // Cached fonts go first, so the next FontHandle call copies the new descriptions.
    ClearUp();
    if (!qApp)
        return false;
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_descriptions[IconTitleFont - 1] = general;
    m_descriptions[CaptionFont - 1] = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    m_descriptions[SmallCaptionFont - 1] = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    m_descriptions[MenuFont - 1] = QApplication::font("QMenu");
    m_descriptions[StatusFont - 1] = QApplication::font("QStatusBar");
    m_descriptions[MessageFont - 1] = QApplication::font("QMessageBox");

    const QStyle *style = QApplication::style();
    m_captionHeight = style->pixelMetric(QStyle::PM_TitleBarHeight);
    m_captionWidth = m_captionHeight;
    m_smCaptionHeight = m_captionHeight * 3 / 4;
    m_smCaptionWidth = m_smCaptionHeight;
    // Uses the menu font's line height, so the descriptions above must already be filled.
    m_menuHeight = style->pixelMetric(QStyle::PM_MenuBarItemSpacing) + QFontMetrics(m_descriptions[MenuFont - 1]).height();
    m_menuWidth = m_menuHeight;
    m_scrollWidth = style->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_scrollHeight = m_scrollWidth;
    m_borderWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    return true;
}

QFont clsNCMetrics::description(int kind) const
{
    if (kind < 1 || kind > 6)
        return QFont();
    return m_descriptions[size_t(kind - 1)];
}

QFont clsNCMetrics::FontHandle(int kind)
{
    if (kind < 1 || kind > 6)
        throw RuntimeError(9, QStringLiteral("Subscript out of range"));
    std::optional<QFont> &cached = m_cache[size_t(kind - 1)];
    if (!cached)
        cached = description(kind);
    return *cached;
}

QFont clsNCMetrics::BoldenedFontHandle(int kind) const
{
    QFont font = description(kind);
    font.setWeight(QFont::Weight(BoldenedWeight(int(font.weight()))));
    return font;
}

QFont clsNCMetrics::SmallerFontHandle(int kind) const
{
    QFont font = description(kind);
    // A QFont holds its size in pixels or in points and reports -1 for the other, so only the unit
    // in use is scaled.
    if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, SmallerHeight(font.pixelSize())));
    else if (font.pointSize() > 0)
        font.setPointSize(qMax(1, SmallerHeight(font.pointSize())));
    return font;
}

void clsNCMetrics::ClearUp()
{
    for (std::optional<QFont> &font : m_cache)
        font.reset();
}
