#pragma once
// The drawn look of every popup menu (clsPopupMenu): the item heights (the
// standard height from the menu font, three quarters of it for headers, 6 for
// separators), one width for every entry of a menu (32 + its widest caption),
// caption-bar or line headers in the small caption font, the embossed text of
// disabled items, bold default items, the solid or gradient highlight, the
// check-mark frame and sub-menu arrows.

#include <QProxyStyle>

class clsPopupMenu;

class PopupMenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit PopupMenuStyle(clsPopupMenu *menu);

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;

private:
    clsPopupMenu *m_menu;
};
