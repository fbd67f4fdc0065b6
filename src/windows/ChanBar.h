#pragma once
// ChanBar: the window bar. One button per open child window, in the order of
// WindowBar::Order; the caption colour tells the window's activity level, the
// icons of windows with pending activity can blink. Docked at the top or
// bottom the buttons form a row, at the left or right a column.
//
// DrawBar() orders the buttons, gives every window its WindowPos (0 for a
// window without a button) and keeps the position -> window table that the
// pointer handling uses; painting happens on the next paint event, so any
// number of changes in one event-loop turn cost one repaint. A level change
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
    // Colour (red + 256 * green + 65536 * blue) shown where no button is.
    quint32 BackColor() const { return m_backColor; }
    void setBackColor(quint32 lngColor);

    void DrawBar() override;
    void DrawBarSoon() override;
    void FlushBar() override;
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
    struct Button {
        QPointer<QObject> window;
        WindowKind kind;
        QString caption;
    };

    void resizeStep();
    void watchRegistry();
    void blinkTick();
    int positionAt(QPointF pixels) const;
    void press(Qt::MouseButton button, QPointF pixels);
    void move(Qt::MouseButtons buttons, QPointF pixels);
    void checkPosition(int x, int y);
    void setHover(int position, ChildWindow *window);
    void paintButton(QPainter &p, int index, const Button &b, ChildWindow *w, bool skinned);
    QString fitted(const QString &caption);
    QFont barFont() const;
    QColor slotColor(int slot) const;
    int bufferHeightTwips() const;
    // The button's rectangle in pixels.
    QRect buttonPixels(int position) const;

    std::array<QPixmap, 9> m_icons;
    QList<Button> m_buttons;
    QHash<QString, QString> m_fitCache;
    int m_fitWidth = -1;
    QPixmap m_skin;
    QTimer *m_blinkTimer = nullptr;
    std::weak_ptr<WindowRegistry> m_watched;
    bool m_relayoutQueued = false;

    quint32 m_backColor = 0;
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
