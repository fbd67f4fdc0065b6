#pragma once
// One input box as the input line's handlers see it: the single-line box
// txtEdit (a QLineEdit) or the multi-line box txtInput (a QPlainTextEdit).
// Lines of the multi-line box are separated by one "\n" in texts and
// positions (the box keeps each line as a block).

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

class InputBox {
public:
    virtual ~InputBox() = default;

    virtual bool MultiLine() const = 0;
    virtual QWidget *Widget() const = 0;

    virtual QString Text() const = 0;
    virtual int Length() const { return int(Text().size()); }
    virtual void setText(const QString &text) = 0;
    // Caret position (0-based); setting it drops the selection.
    virtual int Caret() const = 0;
    virtual void setCaret(int position) = 0;
    void CaretToEnd() { setCaret(Length()); }

    virtual bool HasSelection() const = 0;
    virtual int SelectionStart() const = 0;
    virtual QString SelectedText() const = 0;
    virtual void Select(int start, int length) = 0;
    // Writes text as the selected text: it replaces the selection, or goes in
    // at the caret, and the caret follows it.
    virtual void Insert(const QString &text) = 0;
    // Appends at the end of the text; the caret goes to the end.
    virtual void Append(const QString &text) = 0;

    // The logical line that holds the caret and where it starts; for the
    // single-line box the whole text.
    virtual QString CurrentLine() const { return Text(); }
    virtual int CurrentLineStart() const { return 0; }
    // Number of line breaks in the text.
    virtual int LineBreaks() const { return 0; }
    // Removes the first line and the break after it (multi-line box only).
    virtual void RemoveFirstLine() {}

    // The last character of the text, or a null character.
    QChar LastChar() const;
    QChar CharAt(int position) const;
};

class LineEditBox : public InputBox {
public:
    explicit LineEditBox(QLineEdit *edit) : m_edit(edit) {}
    bool MultiLine() const override { return false; }
    QWidget *Widget() const override;
    QString Text() const override;
    void setText(const QString &text) override;
    int Caret() const override;
    void setCaret(int position) override;
    bool HasSelection() const override;
    int SelectionStart() const override;
    QString SelectedText() const override;
    void Select(int start, int length) override;
    void Insert(const QString &text) override;
    void Append(const QString &text) override;

private:
    QLineEdit *m_edit;
};

class PlainTextBox : public InputBox {
public:
    explicit PlainTextBox(QPlainTextEdit *edit) : m_edit(edit) {}
    bool MultiLine() const override { return true; }
    QWidget *Widget() const override;
    QString Text() const override;
    int Length() const override;
    void setText(const QString &text) override;
    int Caret() const override;
    void setCaret(int position) override;
    bool HasSelection() const override;
    int SelectionStart() const override;
    QString SelectedText() const override;
    void Select(int start, int length) override;
    void Insert(const QString &text) override;
    void Append(const QString &text) override;
    QString CurrentLine() const override;
    int CurrentLineStart() const override;
    int LineBreaks() const override;
    void RemoveFirstLine() override;

private:
    QPlainTextEdit *m_edit;
};
