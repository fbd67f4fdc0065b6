#pragma once
// The Updater's flat button: a face in its back colour with a one-pixel
// raised edge while the pointer is over it (always, with
// AlwaysHighlighted), a sunken edge and the caption one pixel down and right
// while a mouse button or Enter/Space is held, a dotted focus rectangle with
// FocusRect. Click carries what triggered it: 0 the mouse, 1 the access key,
// 2 Enter or Space.

#include <QColor>
#include <QWidget>

class QShortcut;

class FlatButton : public QWidget {
    Q_OBJECT
public:
    explicit FlatButton(const QString &caption = QStringLiteral("FlatButton"), QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    QColor BackColor() const { return m_back; }
    // Repaints the face and shows the raised edge until the pointer has been
    // over the button and left it.
    void setBackColor(const QColor &color);
    QColor HoverColor() const { return m_hover; }
    void setHoverColor(const QColor &color) { m_hover = color; }
    bool AlwaysHighlighted() const { return m_always; }
    void setAlwaysHighlighted(bool on);
    bool FocusRect() const { return m_focusRect; }
    void setFocusRect(bool on) { m_focusRect = on; }

    // The look the face shows now.
    enum class Look { Flat, Raised, Sunken };
    Look CurrentLook() const;

    // The access key of a caption: the character after its last single '&'
    // ("&&" is a literal '&'); a null QChar when there is none.
    static QChar AccessKey(const QString &caption);
    // The caption as shown: the marking '&' removed, "&&" shown as '&'.
    static QString ShownCaption(const QString &caption);

    QSize sizeHint() const override;

signals:
    void Click(int how);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void keyReleaseEvent(QKeyEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void updateShortcut();

    QString m_caption;
    QColor m_back;
    QColor m_hover;
    bool m_always = false;
    bool m_focusRect = false;
    bool m_hovered = false;
    bool m_raisedUntilLeave = false;
    bool m_mouseDown = false;
    bool m_keyDown = false;
    QShortcut *m_shortcut = nullptr;
};
