#pragma once
// The system's menu and caption metrics and fonts, as the popup menus use
// them: the menu font, a bold menu font and the small caption font. Read from
// Qt's platform theme and application style; GetMetrics reads them again
// (after a system settings change) and drops the cached fonts.

#include <QFont>
#include <array>
#include <optional>

class clsNCMetrics {
public:
    // Font kinds.
    enum eFontNum : int {
        IconTitleFont = 1,
        CaptionFont = 2,
        SmallCaptionFont = 3,
        MenuFont = 4,
        StatusFont = 5,
        MessageFont = 6,
    };

    clsNCMetrics();

    // Drops the cached fonts and reads the metrics and font descriptions
    // again. True when they could be read (always, once a QApplication runs).
    bool GetMetrics();
    // The font of a kind, made on the first request and then cached. Any
    // other number throws RuntimeError 9 (out of range).
    QFont FontHandle(int kind);
    // A new bold copy: weight 700 when below 700, else 900. An unknown kind
    // starts from a default font description.
    QFont BoldenedFontHandle(int kind) const;
    // A new copy with its size times 5/6, rounded half to even.
    QFont SmallerFontHandle(int kind) const;

    qint32 CaptionHeight() const { return m_captionHeight; }
    qint32 CaptionWIdth() const { return m_captionWidth; }
    qint32 MenuHeight() const { return m_menuHeight; }
    qint32 MenuWidth() const { return m_menuWidth; }
    qint32 ScrollHeight() const { return m_scrollHeight; }
    qint32 ScrollWidth() const { return m_scrollWidth; }
    qint32 SMCaptionHeight() const { return m_smCaptionHeight; }
    qint32 SMCaptionWIdth() const { return m_smCaptionWidth; }
    qint32 BorderWidth() const { return m_borderWidth; }

    // Drops every cached font.
    void ClearUp();

    // The rules of the two derived fonts, on the numbers.
    static int BoldenedWeight(int weight) { return weight < 700 ? 700 : 900; }
    static int SmallerHeight(int height);

private:
    QFont description(int kind) const;

    std::array<QFont, 6> m_descriptions;
    std::array<std::optional<QFont>, 6> m_cache;
    qint32 m_captionHeight = 0;
    qint32 m_captionWidth = 0;
    qint32 m_menuHeight = 0;
    qint32 m_menuWidth = 0;
    qint32 m_scrollHeight = 0;
    qint32 m_scrollWidth = 0;
    qint32 m_smCaptionHeight = 0;
    qint32 m_smCaptionWidth = 0;
    qint32 m_borderWidth = 0;
};
