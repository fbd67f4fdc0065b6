#pragma once
// ChanBar: the window bar. One button per open child window, in the order of
// WindowBar::Order; the caption colour tells the window's activity level, the
// icons of windows with pending activity can blink. Docked at the top or
// bottom the buttons form a row, at the left or right a column.
//
// DrawBar() orders the buttons of all windows and keeps the position ->
// window table that the pointer handling and WindowPos use; painting happens
// on the next paint event, so any number of changes in one event-loop turn
// cost one repaint. Windows opened, closed or changed one by one (the
// registry says which, and so do callers of DrawBar(window)) are placed
// again alone when the turn ends: a burst of joins or parts costs what
// changed, not the number of windows each turn. A level change
// (ActivityChanged) repaints without ordering again, and only the window's
// own button when the bar knows which window it was.
//
// Pointer: a left press activates the window under it and makes its
// connection current; a right press emits PopupMenu once with the window's
// 1-based position in OpenWindows (and the window); moving over a button
// highlights it and sets the tooltip; a left press beyond the buttons drags
// the bar, and dragging near another side emits ChangeDock; in the main
// window's help mode a press only emits ContextHelp.

#include <QHash>
#include <QSet>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

#include "core/OpenWindows.h"
#include "windows/WindowBarModel.h"

class QTimer;

class ChanBar : public QWidget, public WindowBarView {
    Q_OBJECT
public:
    // Dock sides as the main window numbers them.
    enum Side { Top = 1, Bottom = 2, Left = 3, Right = 4 };

    explicit ChanBar(QWidget *parent = nullptr);
    ~ChanBar() override;

    // Blinking of the icons of windows with activity (1000 ms). Setting it
    // shows every icon and does not repaint.
    bool FlashText() const;
    void setFlashText(bool bEnable);
    // Colour (red + 256 * green + 65536 * blue) shown where no button is;
    // until one is given, the system's button face shows there, as under
    // the buttons (the stored value reads 0 meanwhile).
    quint32 BackColor() const { return m_backColor; }
    void setBackColor(quint32 lngColor);

    void DrawBar() override;
    void DrawBarSoon() override;
    void WindowChangedSoon(ChildWindow *window) override;
    void FlushBar() override;
    int ButtonPosition(const ChildWindow *window) override;
    void ActivityChanged() override;
    void WindowActivityChanged(ChildWindow *window) override;
    // Button height from the skin's toolbar bitmap, or 360 twips; then the
    // resize step.
    void ChanBarResize(bool bSkinned);

    // The side the main window docked the bar at (it calls this when it docks
    // the bar, also after ChangeDock); runs the resize step.
    void setDockSide(int side);
    int DockSide() const { return m_side; }
    // The selected skin's toolbar bitmap (five faces side by side); a null
    // pixmap means no skin is loaded.
    void setSkinBitmap(const QPixmap &bitmap);

    // ---- State, for the main window and tests ------------------------------
    int BarHeight() const { return m_barHeight; }
    bool BarVertical() const { return m_vertical; }
    int ButtonWidth() const { return m_buttonWidth; }
    int WindowCount() const
    {
        const_cast<ChanBar *>(this)->FlushBar();
        return m_windowCount;
    }
    int HoverPosition() const { return m_hoverPosition; }
    int TipWindow() const { return m_tipWindow; }
    bool BarDragging() const { return m_dragging; }
    bool FlashPhase() const { return m_flashPhase; }
    // The windows with buttons, by position (index 0 is position 1); a window
    // that closed since the last DrawBar is null.
    QList<ChildWindow *> Buttons() const;
    // The window whose button is at a 1-based position, or nullptr.
    ChildWindow *WindowAt(int position) const;
    // Paint events so far (each paints every button once).
    int PaintCount() const { return m_paintCount; }
    QTimer *BlinkTimer() const { return m_blinkTimer; }
    double TwipsPerPixel() const;

Q_SIGNALS:
    void PopupMenu(int intWindow, QObject *window);
    void ChangeDock(int intAlign);
    void ContextHelp();

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    // Buttons sort by (group, connection's place, registry order).
    struct Place {
        int group = -1; // -1: no button
        int rank = 0;
        quint64 order = 0;
        auto operator<=>(const Place &) const = default;
    };
    struct Button {
        QPointer<QObject> window;
        WindowKind kind;
        Place place;
        // Its text is the window's own string, shared.
        WindowBar::CaptionParts caption;
    };
    // What the bar last saw of each open window.
    struct Seen {
        Place place;
        bool shown = false;
    };

    void resizeStep();
    void watchRegistry();
    void markChanged(const QObject *address);
    // Places the windows marked since the last drawing; false when that
    // needs the whole bar drawn again.
    bool placeChanged();
    // The open connections' keys in their order.
    QList<int> connectionKeys() const;
    Seen look(ChildWindow *w, WindowBar::CaptionParts *caption) const;
    qsizetype buttonIndex(const Place &place) const;
    void settle();
    void blinkTick();
    int positionAt(QPointF pixels) const;
    void press(Qt::MouseButton button, QPointF pixels);
    void move(Qt::MouseButtons buttons, QPointF pixels);
    void checkPosition(int x, int y);
    void setHover(int position, ChildWindow *window);
    void paintButton(QPainter &p, int index, const Button &b, ChildWindow *w, bool skinned);
    QString fitted(const WindowBar::CaptionParts &caption);
    QFont barFont() const;
    QColor slotColor(int slot) const;
    int bufferHeightTwips() const;
    // The button's rectangle in pixels.
    QRect buttonPixels(int position) const;

    std::array<QPixmap, 9> m_icons;
    QList<Button> m_buttons;
    // By the caption's parts: a hit makes no string.
    QHash<std::pair<QLatin1StringView, QString>, QString> m_fitCache;
    int m_fitWidth = -1;
    QPixmap m_skin;
    QTimer *m_blinkTimer = nullptr;
    std::weak_ptr<WindowRegistry> m_watched;
    bool m_relayoutQueued = false;
    bool m_fullPending = false;
    QHash<const QObject *, Seen> m_seen;
    QSet<const QObject *> m_changed;
    QList<int> m_connections;
    QHash<int, int> m_connectionRank;
    bool m_debugOpen = false;
    bool m_drawn = false;

    quint32 m_backColor = 0;
    bool m_backColorGiven = false;
    int m_side = Top;
    int m_barHeight = WindowBar::BarHeightTwips;
    bool m_vertical = false;
    int m_windowCount = 0;
    int m_buttonWidth = 0;
    bool m_flashPhase = false;
    int m_hoverPosition = 0;
    int m_tipWindow = 0;
    QPointer<QObject> m_tipObject;
    bool m_dragging = false;
    int m_paintCount = 0;
};
