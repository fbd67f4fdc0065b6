#pragma once
// The colour picker: the 32 palette colours with their numbers in a small
// window above the input area. A click puts the colour code with the number
// into the input box, always as two digits, so a digit typed next never
// becomes part of the number. The input box keeps the keyboard.

#include <QWidget>
#include <functional>

class frmColorPicker : public QWidget {
    Q_OBJECT
public:
    explicit frmColorPicker(QWidget *owner = nullptr);

    // The input box that takes the code (the visible one).
    std::function<QWidget *()> InputBox;

    // The box under a point of the window, or -1.
    static int BoxAt(const QPoint &pos);
    static QRect BoxRect(int index);
    // The code a pick of box i inserts.
    static QString CodeFor(int index);
    void Pick(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_pressedBox = -1; // the box the left button went down on
};
