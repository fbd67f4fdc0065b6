#pragma once
// The multi-line input box's two behaviours: a paste leaves the pasted text
// selected, and losing the focus while an arrow key is held gives the focus
// back and delivers that key once more (so holding Down through the history
// never drops the keyboard into another window).

#include <QObject>
#include <QSet>

class QPlainTextEdit;
class frmMain;

class InputHooks : public QObject {
    Q_OBJECT
public:
    InputHooks(frmMain &window, QPlainTextEdit *box);

    // Pastes the clipboard into the box and selects what was pasted.
    void Paste();
    // The arrow keys held down now, as the box saw them.
    bool ArrowHeld(int key) const { return m_held.contains(key); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool focusLost();

    frmMain &m_w;
    QPlainTextEdit *m_box;
    QSet<int> m_held;
};
