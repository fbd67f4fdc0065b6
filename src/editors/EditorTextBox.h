#pragma once
// The editors' text box: plain text only, with the editing keys of the
// script and alias editors: Tab types five blanks, Ctrl+B, Ctrl+K, Ctrl+U and
// Ctrl+1 put the bold, colour, underline and CTCP codes in place of the
// selection. With block completion on, Enter after a "Sub ..." or
// "Function ..." line adds an empty line and the closing "End Sub" /
// "End Function" line, leaving the caret on the empty line.

#include <QPlainTextEdit>

class EditorTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit EditorTextBox(QWidget *parent = nullptr);

    // The whole text, lines joined with "\n", every character as typed.
    QString Text() const;
    // Replaces the text without counting as an edit.
    void LoadText(const QString &text);
    // Whether the text was edited since LoadText (or since MarkUnchanged).
    bool Edited() const { return m_edited; }
    void MarkUnchanged() { m_edited = false; }

    void setBlockCompletion(bool on) { m_blockCompletion = on; }
    // The caret's label text: "Line L/N:Column C".
    QString LineLabel() const;

signals:
    // A key was released (after the text changed, if it did).
    void KeyReleased(int key);
    void MouseReleased();
    // The text was edited (not by LoadText).
    void Edited_();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool completeBlock();
    bool m_blockCompletion = false;
    bool m_loading = false;
    bool m_edited = false;
    int m_revision = 0;
};
