#pragma once
// Qt's MDI frames, menu bars and tool bars ask the style for their icons
// (title bar, system menu, the overflow button) each time one is made, and
// the common style reads them from image files every time; the first time
// it also loads every image format plug-in to probe them. They are the same
// for every widget and are seldom drawn (a system menu opened, a bar too
// narrow), so this style makes one set, when it is first drawn.

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

class StandardIconStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over the application's default style.
    StandardIconStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

    // Installs it as the application's style; before any widget exists.
    static void Install();

private:
    mutable QHash<int, QIcon> m_icons;
};
