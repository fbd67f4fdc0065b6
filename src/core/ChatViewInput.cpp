// Keys in a chat view: copy and select-all stay here, Shift with a moving
// key extends the selection, a multi-line paste runs as typed lines after
// asking, and any other typing goes on to the input box.

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "core/ChatServices.h"
#include "core/ChatViewLayout.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/Services.h"

namespace {
const QString kChatViewInputModule = QStringLiteral("clsRTBScroll");
} // namespace

void ChatView::pasteLines()
{
    const QString text = QApplication::clipboard()->text();
    // Not only CR LF: text copied from programs here ends its lines in LF.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineEnd);
    if (lines.size() < 2)
        return;
    // Every line runs as if typed, commands included: the user sees what is
    // about to run first.
    QStringList preview = lines.mid(0, 5);
    if (lines.size() > 5)
        preview.append(QStringLiteral("..."));
    const int answer = prompter().MessageBox(
        QStringLiteral("Run these %1 pasted lines as typed input?\n\n%2").arg(lines.size()).arg(preview.join(QLatin1Char('\n'))),
        int(Prompter::YesNo) + int(Prompter::Question), QStringLiteral("Multi-line Paste"));
    if (answer != Prompter::Yes)
        return;
    const int key = program().CurrentServerKey;
    for (const QString &line : lines)
        ParseCommands(line, key, CommandContext{CommandOrigin::Typed, false, 0});
}

void ChatView::typeIntoInput(QKeyEvent *event)
{
    QWidget *target = chatServices().FocusInput(QStringLiteral("clsRTB Scroll WM_CHAR"), true);
    if (!target)
        return;
    auto *line = qobject_cast<QLineEdit *>(target);
    auto *plain = qobject_cast<QPlainTextEdit *>(target);
    auto *rich = qobject_cast<QTextEdit *>(target);
    for (const QChar c : event->text()) {
        const ushort code = c.unicode();
        if (code > 32) {
            if (line)
                line->insert(QString(c));
            else if (plain)
                plain->textCursor().insertText(QString(c));
            else if (rich)
                rich->textCursor().insertText(QString(c));
        } else if (code == 8) {
            if (line) {
                line->setText(line->text().chopped(line->text().isEmpty() ? 0 : 1));
                line->end(false);
            } else if (plain || rich) {
                QTextDocument *doc = plain ? plain->document() : rich->document();
                QTextCursor cur(doc);
                cur.movePosition(QTextCursor::End);
                cur.deletePreviousChar();
                plain ? plain->setTextCursor(cur) : rich->setTextCursor(cur);
            }
        } else if (code == 27) {
            // A single-line box holds no line break.
            if (plain || rich) {
                QTextDocument *doc = plain ? plain->document() : rich->document();
                QTextCursor cur(doc);
                cur.movePosition(QTextCursor::End);
                cur.insertText(QStringLiteral("\n"));
                plain ? plain->setTextCursor(cur) : rich->setTextCursor(cur);
            }
        }
    }
}

bool ChatView::focusNextPrevChild(bool next)
{
    // Tab reaches keyPressEvent, which hands it to the input box.
    if (m_autoScroll && hasFocus())
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void ChatView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    if (ctrl && event->key() == Qt::Key_V) {
        if (m_autoScroll)
            Guarded(kChatViewInputModule, QStringLiteral("After Sink:30"), [&] { pasteLines(); });
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy) || (ctrl && event->key() == Qt::Key_Insert)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    if ((mods & Qt::ShiftModifier) && extendByKey(event)) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Home:
        m_atEnd = false;
        m_topPiece = m_store.AbsolutePiece(0);
        m_topOffset = -ChatViewLayout::Margin;
        placeMoved(true);
        event->accept();
        return;
    case Qt::Key_End:
        m_atEnd = true;
        placeMoved(true);
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // A page less a row: the row at the edge stays in sight.
        const qreal page = std::max<qreal>(1, viewport()->height() - rowHeight());
        scrollByPixels(event->key() == Qt::Key_PageUp ? -page : page);
        event->accept();
        return;
    }
    default:
        break;
    }
    // Tab and Ctrl with a letter type control characters: like every one
    // typed here they move the focus to the input box and are dropped.
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    const bool ctrlLetter = ctrl && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z;
    if (m_autoScroll && !(mods & (Qt::AltModifier | Qt::MetaModifier)) && (tab || ctrlLetter)) {
        chatServices().FocusInput(QStringLiteral("clsRTB Scroll WM_CHAR"), true);
        event->accept();
        return;
    }
    if (!m_autoScroll || ctrl || (mods & (Qt::AltModifier | Qt::MetaModifier))) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        scrollByRows(event->key() == Qt::Key_Up ? -1 : 1);
        chatServices().FocusInput(QStringLiteral("clsRTB Scroll WM_KEYDOWN"), true);
        return;
    }
    if (!event->text().isEmpty()) {
        Guarded(kChatViewInputModule, QStringLiteral("After Sink:40"), [&] { typeIntoInput(event); });
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

