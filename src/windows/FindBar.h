#pragma once
// The find bar of a chat view: a small strip at the top right of the view
// with the text to find, previous and next, "Match case", the match count
// or "no match", and a close cross. It searches as the text is typed and
// highlights every match in the view. Enter and F3 go to the next match,
// Shift+Enter and Shift+F3 to the previous one, Escape closes it. The
// search itself is ChatFind's; the bar only draws it and forwards keys.
//
// One bar per view, made the first time it is opened:
//   FindBar::Open(view);           // Ctrl+F
//   if (FindBar *bar = FindBar::Of(view)) bar->FindNext();

#include <QPointer>
#include <QWidget>

#include "windows/ChatFind.h"

class ChatView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(ChatView *view);

    // The view's bar, or null when it was never opened.
    static FindBar *Of(ChatView *view);
    // Shows the view's bar (made on first use) with its text selected and
    // the focus in it, and searches again.
    static FindBar *Open(ChatView *view);

    void FindNext();
    void FindPrevious();
    // Hides the bar, clears the highlights and hands the focus back to the
    // input box.
    void Close();

    const ChatFind &State() const { return m_find; }
    QLineEdit *Text() const { return m_text; }
    QCheckBox *MatchCase() const { return m_case; }
    QLabel *StatusLabel() const { return m_status; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void refreshView();
    void place();

    QPointer<ChatView> m_view;
    ChatFind m_find;
    QLineEdit *m_text;
    QToolButton *m_previous;
    QToolButton *m_next;
    QCheckBox *m_case;
    QLabel *m_status;
    QToolButton *m_close;
};
