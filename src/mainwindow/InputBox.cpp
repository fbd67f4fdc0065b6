/*
 * Gives the single-line and the multi-line box the same behaviour behind InputBox, so that callers
 * can work with positions and texts without knowing which one they hold. Both clamp carets and
 * selections to the text. The single-line box calls QLineEdit directly, while the multi-line box
 * works through text cursors and turns the document's separators into "\n".
 */
#include "mainwindow/InputBox.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

QChar InputBox::LastChar() const
{
    const QString text = Text();
    return text.isEmpty() ? QChar() : text.back();
}

// Any position outside the text gives a null character, so callers may look one place past either
// end: in "abc", 2 gives "c", and -1 and 3 give null.
QChar InputBox::CharAt(int position) const
{
    const QString text = Text();
    return position >= 0 && position < text.size() ? text.at(position) : QChar();
}

// ---- single-line box ---------------------------------------------------------

QWidget *LineEditBox::Widget() const { return m_edit; }
QString LineEditBox::Text() const { return m_edit->text(); }
void LineEditBox::setText(const QString &text) { m_edit->setText(text); }
int LineEditBox::Caret() const { return m_edit->cursorPosition(); }
void LineEditBox::setCaret(int position)
{
    m_edit->deselect();
    m_edit->setCursorPosition(std::clamp(position, 0, Length()));
}
bool LineEditBox::HasSelection() const { return m_edit->hasSelectedText(); }
// QLineEdit reports -1 without a selection; the caret is given instead, as a text cursor does.
int LineEditBox::SelectionStart() const { return HasSelection() ? m_edit->selectionStart() : Caret(); }
QString LineEditBox::SelectedText() const { return m_edit->selectedText(); }
void LineEditBox::Select(int start, int length)
{
    start = std::clamp(start, 0, Length());
    // Clamped against what is left after start: in "hello", start 3 and length 10 select 2
    // characters. A negative length becomes 0 and only moves the caret.
    length = std::clamp(length, 0, Length() - start);
    if (length == 0)
        setCaret(start);
    else
        m_edit->setSelection(start, length);
}
void LineEditBox::Insert(const QString &text) { m_edit->insert(text); }
void LineEditBox::Append(const QString &text)
{
    // setText clears the undo history of the line; the multi-line Append inserts through a cursor
    // and can be undone.
    m_edit->setText(m_edit->text() + text);
    m_edit->end(false);
}

// ---- multi-line box ----------------------------------------------------------

namespace {
// A cursor's selected text marks breaks with Unicode separators. Each is replaced by one
// character, so lengths and positions still match Text().
QString plain(QString text)
{
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}
} // namespace

QWidget *PlainTextBox::Widget() const { return m_edit; }
QString PlainTextBox::Text() const { return m_edit->toPlainText(); }
// The document counts a closing separator of its own, so an empty box has a count of 1 and a
// length of 0.
int PlainTextBox::Length() const { return std::max(0, m_edit->document()->characterCount() - 1); }
void PlainTextBox::setText(const QString &text) { m_edit->setPlainText(text); }
int PlainTextBox::Caret() const { return m_edit->textCursor().position(); }
void PlainTextBox::setCaret(int position)
{
    // textCursor() returns a copy; the caret moves only when it is set back.
    QTextCursor c = m_edit->textCursor();
    c.setPosition(std::clamp(position, 0, Length()));
    m_edit->setTextCursor(c);
}
bool PlainTextBox::HasSelection() const { return m_edit->textCursor().hasSelection(); }
int PlainTextBox::SelectionStart() const { return m_edit->textCursor().selectionStart(); }
QString PlainTextBox::SelectedText() const { return plain(m_edit->textCursor().selectedText()); }
void PlainTextBox::Select(int start, int length)
{
    start = std::clamp(start, 0, Length());
    length = std::clamp(length, 0, Length() - start);
    QTextCursor c = m_edit->textCursor();
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
}
void PlainTextBox::Insert(const QString &text)
{
    QTextCursor c = m_edit->textCursor();
    c.insertText(text);
    m_edit->setTextCursor(c);
}
void PlainTextBox::Append(const QString &text)
{
    QTextCursor c = m_edit->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    m_edit->setTextCursor(c);
}
// A block is a whole line up to its break, however many rows it wraps to on the screen.
QString PlainTextBox::CurrentLine() const { return m_edit->textCursor().block().text(); }
int PlainTextBox::CurrentLineStart() const { return m_edit->textCursor().block().position(); }
int PlainTextBox::LineBreaks() const { return m_edit->document()->blockCount() - 1; }
void PlainTextBox::RemoveFirstLine()
{
    QTextDocument *doc = m_edit->document();
    if (doc->blockCount() < 2)
        return;
    // A new cursor starts at 0, so the selection runs up to the second block and takes the break
    // too: "ab\ncd" loses 3 characters and leaves "cd". The caret then goes to the end, wherever
    // it was.
    QTextCursor c(doc);
    c.setPosition(doc->firstBlock().next().position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    QTextCursor end = m_edit->textCursor();
    end.movePosition(QTextCursor::End);
    m_edit->setTextCursor(end);
}
