#pragma once
// The editors' text box: plain characters, with the editing keys of the
// script and alias editors: Tab types five blanks (as five Space keys), Ctrl+B,
// Ctrl+K, Ctrl+U and Ctrl+1 put the bold, colour, underline and CTCP codes in
// place of the selection, and a paste takes only the text.
//
// With script typing on, a blank typed after a script word colours that word,
// Enter after "End If" or "Then" colours it, and Enter after a "Sub ..." or
// "Function ..." line adds an empty line and the closing "End Sub" /
// "End Function" line in red, leaving the caret on the empty line. Colours are
// character formats of the document; they never count as an edit.

#include <QPlainTextEdit>

class EditorTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit EditorTextBox(QWidget *parent = nullptr);

    // The whole text, lines joined with "\n", every character as typed.
    QString Text() const;
    // Replaces the text, plain, without counting as an edit.
    void LoadText(const QString &text);
    // Whether the text was edited since LoadText (or since MarkUnchanged).
    bool Edited() const { return m_edited; }
    void MarkUnchanged() { m_edited = false; }

    void setScriptTyping(bool on) { m_scriptTyping = on; }
    bool ScriptTyping() const { return m_scriptTyping; }
    // Colours every line by the whole-script rules and leaves the caret at
    // the end; the undo history stays empty.
    void ColourWholeText();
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
    // The script keys; true when the key was handled here.
    bool scriptKey(QKeyEvent *event);
    void addEndBlock(const QString &closing);
    // Colours the n characters before the caret, leaving the caret where it
    // was with no selection and the typing colour plain.
    void colourBeforeCaret(int n, const QColor &color);
    void typePlain();
    // Runs a change of colours only: no edit, no undo step of its own.
    template <class F>
    void recolour(F &&change);
    bool m_scriptTyping = false;
    bool m_loading = false;
    bool m_edited = false;
    int m_revision = 0;
};
