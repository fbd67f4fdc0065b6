#include "editors/EditorTextBox.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocumentFragment>

#include "core/TextHelpers.h"
#include "editors/ScriptHighlighter.h"
#include "scripting/IdentifierText.h"

EditorTextBox::EditorTextBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        // Colouring is no edit; only changes of the characters count.
        if (m_loading || document()->revision() == m_revision)
            return;
        m_revision = document()->revision();
        m_edited = true;
        emit Edited_();
    });
}

QString EditorTextBox::Text() const
{
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void EditorTextBox::LoadText(const QString &text)
{
    m_loading = true;
    // setPlainText types the new text in the caret's format: plain it first.
    QTextCursor caret = textCursor();
    caret.clearSelection();
    setTextCursor(caret);
    setCurrentCharFormat(QTextCharFormat());
    setPlainText(text);
    m_revision = document()->revision();
    m_loading = false;
    m_edited = false;
}

template <class F>
void EditorTextBox::recolour(F &&change)
{
    const bool loading = m_loading;
    m_loading = true;
    // Part of the edit before it: one undo takes the word and its colour.
    QTextCursor block(document());
    block.joinPreviousEditBlock();
    change();
    block.endEditBlock();
    m_revision = document()->revision();
    m_loading = loading;
}

void EditorTextBox::typePlain()
{
    // Plain is the box's own text colour: black on the usual light palette,
    // and still readable where the desktop's palette is dark.
    if (textCursor().hasSelection())
        recolour([this] { setCurrentCharFormat(QTextCharFormat()); });
    else
        setCurrentCharFormat(QTextCharFormat());
}

void EditorTextBox::colourBeforeCaret(int n, const QColor &color)
{
    QTextCursor caret = textCursor();
    const int at = caret.selectionStart();
    if (at < n)
        return;
    recolour([&] {
        QTextCursor word(document());
        word.setPosition(at - n);
        word.setPosition(at, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setForeground(color);
        word.mergeCharFormat(format);
    });
    caret.setPosition(at);
    setTextCursor(caret);
    typePlain();
}

void EditorTextBox::ColourWholeText()
{
    const bool loading = m_loading;
    m_loading = true;
    document()->setUndoRedoEnabled(false);
    QTextCursor c(document());
    c.beginEditBlock();
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        for (const ScriptHighlighter::Run &run : ScriptHighlighter::RunsOf(b.text())) {
            c.setPosition(b.position() + run.start);
            c.setPosition(b.position() + run.start + run.length, QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setForeground(run.color);
            c.mergeCharFormat(format);
        }
    }
    c.endEditBlock();
    document()->setUndoRedoEnabled(true);
    m_revision = document()->revision();
    m_loading = loading;
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
    typePlain();
}

QString EditorTextBox::LineLabel() const
{
    const QTextCursor c = textCursor();
    const int line = c.block().blockNumber();
    const int column = c.position() - c.block().position();
    return QStringLiteral("Line %1/%2:Column %3").arg(line + 1).arg(document()->blockCount()).arg(column);
}

void EditorTextBox::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // Five Space keys, each handled as a typed one (a word before the
        // caret is coloured by the first).
        for (int i = 0; i < 5; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            keyPressEvent(&press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            keyReleaseEvent(&release);
        }
        return;
    }
    if (event->modifiers() == Qt::ControlModifier) {
        QChar code;
        switch (key) {
        case Qt::Key_B: code = BoldChar; break;
        case Qt::Key_K: code = ColorChar; break;
        case Qt::Key_U: code = QChar(31); break;
        case Qt::Key_1: code = QChar(1); break;
        default: break;
        }
        if (!code.isNull()) {
            insertPlainText(QString(code));
            return;
        }
    }
    if (m_scriptTyping && scriptKey(event))
        return;
    QPlainTextEdit::keyPressEvent(event);
}

bool EditorTextBox::scriptKey(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only keys that type a character (Enter, Backspace and the control
    // codes included); moving the caret changes no colour.
    if (!enter && event->text().isEmpty())
        return false;
    static const QColor commentGreen(0, 150, 0);
    const QTextCharFormat atCaret = currentCharFormat();
    if (!enter && atCaret.hasProperty(QTextFormat::ForegroundBrush) && atCaret.foreground().color() == commentGreen)
        return false;
    typePlain();
    QTextCursor caret = textCursor();
    const int at = caret.selectionStart();
    if (event->text() == QLatin1String(" ")) {
        QTextCursor before(document());
        before.setPosition(qMax(0, at - 32));
        before.setPosition(at, QTextCursor::KeepAnchor);
        const QString text = before.selection().toPlainText();
        if (const auto typed = ScriptHighlighter::TypedWord(text))
            colourBeforeCaret(typed->length, typed->color);
        return false;
    }
    if (!enter)
        return false;
    const QTextBlock block = document()->findBlock(at);
    const QString line = TrimBlanks(block.text().left(at - block.position())).toLower();
    if (caret.hasSelection()) {
        // The selection moves to a line of its own, and Enter breaks the line
        // after it: nothing selected is lost.
        caret.insertText(QLatin1Char('\n') + caret.selection().toPlainText(), QTextCharFormat());
        setTextCursor(caret);
        return false;
    }
    if (line.startsWith(QLatin1String("sub "))) {
        addEndBlock(QStringLiteral("End Sub"));
        return true;
    }
    if (line.startsWith(QLatin1String("function "))) {
        addEndBlock(QStringLiteral("End Function"));
        return true;
    }
    if (line == QLatin1String("end if"))
        colourBeforeCaret(6, ScriptHighlighter::KeywordColor());
    else if (line == QLatin1String("then"))
        colourBeforeCaret(4, ScriptHighlighter::KeywordColor());
    return false;
}

void EditorTextBox::addEndBlock(const QString &closing)
{
    QTextCursor c = textCursor();
    QTextCharFormat red;
    red.setForeground(ScriptHighlighter::SubColor());
    c.insertText(QStringLiteral("\n\n") + closing, red);
    c.setPosition(c.position() - int(closing.size()) - 1);
    setTextCursor(c);
    typePlain();
}

void EditorTextBox::keyReleaseEvent(QKeyEvent *event)
{
    QPlainTextEdit::keyReleaseEvent(event);
    emit KeyReleased(event->key());
}

void EditorTextBox::mouseReleaseEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    emit MouseReleased();
}

void EditorTextBox::insertFromMimeData(const QMimeData *source)
{
    // Only the text of what is pasted, never its formatting. The clipboard
    // itself keeps everything: reducing it to its text would throw away what
    // another program put there beside the text.
    if (source && source->hasText())
        insertPlainText(source->text());
}
