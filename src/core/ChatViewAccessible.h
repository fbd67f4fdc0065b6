#pragma once
// A chat view as assistive technology sees it: a read-only text with its
// window's name, the store's text (as copy gives it), character offsets, a
// caret and the selection.

#include <QAccessibleWidget>

class ChatView;

class ChatViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ChatViewAccessible(ChatView *view);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text which) const override;
    QAccessible::State state() const override;
    // The text is the view's whole content: no child stands for its viewport.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    ChatView *view() const;
};

// Makes every chat view such a text (once per program).
void InstallChatViewAccessibility();
