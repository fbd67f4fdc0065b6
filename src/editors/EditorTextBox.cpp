#include "editors/EditorTextBox.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include "core/TextHelpers.h"

EditorTextBox::EditorTextBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        // Colouring moves no revision; only edits of the characters count.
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
    setPlainText(text);
    m_revision = document()->revision();
    m_loading = false;
    m_edited = false;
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
        insertPlainText(QStringLiteral("     "));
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
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_blockCompletion && !textCursor().hasSelection() &&
        completeBlock())
        return;
    QPlainTextEdit::keyPressEvent(event);
}

bool EditorTextBox::completeBlock()
{
    QTextCursor c = textCursor();
    const QString line = c.block().text().left(c.positionInBlock()).trimmed().toLower();
    QString closing;
    if (line.startsWith(QLatin1String("sub ")))
        closing = QStringLiteral("End Sub");
    else if (line.startsWith(QLatin1String("function ")))
        closing = QStringLiteral("End Function");
    else
        return false;
    c.beginEditBlock();
    c.insertText(QStringLiteral("\n\n") + closing);
    c.endEditBlock();
    c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::MoveAnchor, int(closing.size()) + 1);
    setTextCursor(c);
    return true;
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
    // Only the text of what is pasted, never its formatting.
    if (source && source->hasText())
        insertPlainText(source->text());
}
