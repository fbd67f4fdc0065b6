#pragma once
// The help balloon: a rounded, pale yellow pop-up with an icon, a bold title,
// the help text and a close cross. SetBalloon fills and places it (screen
// twips); the caller shows it, usually modally. It closes on a click on the
// cross or the icon, on HideBalloon and by itself after the auto-close time.
// Pressing its background, title or text drags it.

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QLabel;

class frmBalloon : public QDialog {
    Q_OBJECT
public:
    explicit frmBalloon(QWidget *owner = nullptr);

    // Fills and lays out the balloon (does not show it). sFont is replaced by
    // the face chosen ("Tahoma, if exists" becomes "Tahoma" or "MS Sans
    // Serif").
    void SetBalloon(const QString &sTitle, const QString &sText, qint32 lPosX, qint32 lPosY, bool bShowClose,
                    qint32 lAutoCloseAfter, qint32 lHeight, qint32 lWidth, QString &sFont, double iFontSize);
    void HideBalloon();
    // Shown as a tip rather than a question: it holds nothing up. A mouse
    // press or a key anywhere else closes it and still does what it does
    // there; the balloon never takes the keyboard. With an owner it becomes
    // a child of the owner's window, at its place there (kept inside).
    void ShowAsTip();
    // A tip standing on a widget of its window (the input area it points
    // at) stays on that widget's upper edge while the window is laid out.
    void setStandsOn(QWidget *below);

    // True when the system has the Tahoma face (a font asked for it keeps it).
    static bool TahomaExists();

    QLabel *lblTitle() const { return m_title; }
    QLabel *lblText() const { return m_text; }
    QLabel *lblX() const { return m_x; }
    QLabel *imgDisplayIcon() const { return m_icon; }
    const QTimer &timAutoClose() const { return m_autoClose; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutControls();
    void standOnAnchor();
    void startDrag(const QPoint &globalPos);

    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_text;
    QLabel *m_x;
    QTimer m_autoClose;
    bool m_dragging = false;
    bool m_tip = false;
    const QObject *m_pressedClose = nullptr; // the close control the left button went down on
    QPointer<QWidget> m_standsOn;
    bool m_placeQueued = false;
    QPoint m_dragOffset;
};
