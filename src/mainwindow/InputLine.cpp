/*
 * Takes the key events of the two input boxes through an event filter and turns them into edits,
 * window switches and sent commands. A key press has up to two stages: keyDown carries out the
 * action DecideInputKey chose, then keyChar handles Enter, Tab and the completion state for keys
 * that yield a character. A line sent with Enter goes through the OUTTEXT script event before
 * ParseCommands. The handlers share m_step, which they advance as they work and which procedure()
 * puts into the log text after a failure. Scripts and commands may close the box, so its widget is
 * checked again after they run.
 */
#include "mainwindow/InputLine.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatView.h"
#include "core/ErrorLog.h"
#include "core/GuardedAt.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "mainwindow/InputBox.h"
#include "mainwindow/InputKeys.h"
#include "windows/FindBar.h"
#include "windows/MainWindowLink.h"

namespace {
// A script result of exactly this one character means that the line is not to be sent.
const QChar SwallowMark(254);

QString withoutBreaks(QString text)
{
    // The text on both sides of a break is joined without a space: "a", a break and "b" become
    // "ab".
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

bool consoleShuttingDown() { return MainWindow().ShuttingDown(); }

// Runs a handler's body; a failure is logged with the procedure text as it
// stands when the body failed (it names the statement reached).
template <class Where, class F> bool logged(Where &&where, F &&body)
{
    return GuardedAt(QStringLiteral("frmMain"), std::forward<Where>(where), std::forward<F>(body));
}

// Keys that produce a character code (the KeyPress stage).
bool producesCharacter(const QKeyEvent *e)
{
    // These keys count whatever text the event carries. Other keys need some text, so a bare Shift
    // or an arrow key ends after the first stage.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backspace:
    case Qt::Key_Escape:
        return true;
    default:
        return !e->text().isEmpty();
    }
}
} // namespace

// ---- default host ------------------------------------------------------------

void InputHost::FocusInput(const QString &from) { MainWindow().FocusInput(from, false); }
bool InputHost::HelpMode() const { return MainWindow().HelpMode(); }

void InputHost::ColorButtonClick()
{
    AddTextCurrent(QStringLiteral("* The colour picker is not available"), program().CurrentServerKey,
                   program().ColorSlots[12], 0);
}

void InputHost::EmoticonButtonClick()
{
    if (!program().Settings.Emoticons) {
        prompter().MessageBox(QStringLiteral("Emoticons are not enabled"), Prompter::Information, QString());
        return;
    }
    AddTextCurrent(QStringLiteral("* The emoticon picker is not available"), program().CurrentServerKey,
                   program().ColorSlots[12], 0);
}

void InputHost::HelpButtonClick() {}
void InputHost::ShowInputTip(QWidget *) {}

void InputHost::ActivateWindow(ChildWindow *window)
{
    // A window waiting for its frame gets it; the area shows it in front.
    BringToFront(window);
}

void InputHost::FocusActiveWindow()
{
    // If the active window is not a ChildWindow, or its object is not a widget, the focus stays
    // where it is.
    if (ChildWindow *w = AsChildWindow(program().ActiveWindow.data()))
        if (auto *widget = qobject_cast<QWidget *>(w->Object()))
            widget->setFocus();
}

// ---- InputLine -----------------------------------------------------------------

InputLine::InputLine(QLineEdit *txtEdit, QPlainTextEdit *txtInput, QObject *parent)
    : QObject(parent), m_edit(txtEdit), m_input(txtInput), m_host(std::make_shared<InputHost>())
{
    // Either box may be null: its adapter then stays null, and eventFilter matches no event to it.
    if (txtEdit) {
        m_editBox = std::make_unique<LineEditBox>(txtEdit);
        txtEdit->installEventFilter(this);
    }
    if (txtInput) {
        m_inputBox = std::make_unique<PlainTextBox>(txtInput);
        txtInput->installEventFilter(this);
        // Mouse presses in a text edit arrive at its viewport, not at the edit itself, so the
        // help-mode click in eventFilter needs this second filter.
        txtInput->viewport()->installEventFilter(this);
        // Tab has to arrive as a key press for completion instead of moving the focus.
        txtInput->setTabChangesFocus(false);
    }
}

InputLine::~InputLine()
{
    if (m_edit)
        m_edit->removeEventFilter(this);
    if (m_input) {
        m_input->removeEventFilter(this);
        m_input->viewport()->removeEventFilter(this);
    }
}

void InputLine::setHost(std::shared_ptr<InputHost> host)
{
    // A null host brings back the default one, so the handlers can use m_host without a null
    // check.
    m_host = host ? std::move(host) : std::make_shared<InputHost>();
}

// The 1-based place of the active window among the open ones, or 0 when there is none or it is not
// in the list. switchBy counts on the 0 to pick an end of the list.
int InputLine::ActiveWindowIndex()
{
    QObject *active = program().ActiveWindow.data();
    if (!active)
        return 0;
    const QList<ChildWindow *> windows = OpenWindows().Windows();
    for (int i = 0; i < windows.size(); ++i)
        if (windows.at(i)->Object() == active)
            return i + 1;
    return 0;
}

// Builds the log text from the handler's name and the step reached. For the multi-line box it adds
// caret and length, as in "txtInput_KeyDown:4:12:30", or the hook start for a Keypress. The suffix
// test is case-sensitive, so the names passed in must keep their spelling.
QString InputLine::procedure(InputBox &box, const char *handler) const
{
    QString text = QString::fromLatin1(handler) + QLatin1Char(':') + QString::number(m_step);
    if (box.MultiLine() && QByteArray(handler).endsWith("KeyDown"))
        text += QLatin1Char(':') + QString::number(box.Caret()) + QLatin1Char(':') + QString::number(box.Length());
    if (box.MultiLine() && QByteArray(handler).endsWith("Keypress"))
        text += QLatin1Char(':') + QString::number(m_completion.NickHookStart());
    return text;
}

// Returning true keeps the event from the watched widget. ShortcutOverride only claims the key
// here; its action runs in the KeyPress that follows.
bool InputLine::eventFilter(QObject *watched, QEvent *event)
{
    InputBox *box = nullptr;
    if (m_edit && watched == m_edit)
        box = m_editBox.get();
    else if (m_input && watched == m_input)
        box = m_inputBox.get();

    if (box) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Keys of the table go to the box, not to the window's shortcuts.
            auto *e = static_cast<QKeyEvent *>(event);
            const InputKeyDecision d = DecideInputKey(box->MultiLine(), e->key(), e->modifiers());
            // Pass and Consume are not claimed here, so the box and the window's shortcuts settle
            // between them who gets such a key.
            if (d.action != InputKeyAction::Pass && d.action != InputKeyAction::Consume) {
                e->accept();
                return true;
            }
            return false;
        }
        case QEvent::KeyPress:
            return keyPress(*box, static_cast<QKeyEvent *>(event));
        case QEvent::KeyRelease: {
            auto *e = static_cast<QKeyEvent *>(event);
            // Releases made by auto-repeat are skipped, so the caret is moved once, when the key
            // is let go. With Shift held nothing is done, which leaves a growing selection as it
            // is.
            if (box->MultiLine() && e->key() == Qt::Key_Down && !e->isAutoRepeat() &&
                (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
                logged([&] { return procedure(*box, "txtInput_KeyUp"); }, [&] { keyUpDown(*box); });
            }
            return false;
        }
        default:
            return false;
        }
    }
    // In help mode the click shows the tip and is swallowed, so it does not move the caret.
    if (m_input && watched == m_input->viewport() && event->type() == QEvent::MouseButtonPress && m_host->HelpMode()) {
        Guarded(QStringLiteral("frmMain"), QStringLiteral("txtInput_Click"), [&] { m_host->ShowInputTip(m_input); });
        return true;
    }
    return false;
}

// Returns true when the box must not see the key. Both stages can run code that closes the box, so
// the guarded widget pointer is tested after each of them, before the box is touched again.
bool InputLine::keyPress(InputBox &box, QKeyEvent *event)
{
    const bool multi = box.MultiLine();
    const QPointer<QWidget> widget = box.Widget();
    const InputKeyDecision decision = DecideInputKey(multi, event->key(), event->modifiers());
    // If keyDown throws, the assignment below does not take place and the key stays consumed.
    Outcome outcome = Outcome::Consume; // the key code is cleared first
    m_step = 0;
    logged([&] { return procedure(box, multi ? "txtInput_KeyDown" : "txtEdit_KeyDown"); },
           [&] { outcome = keyDown(box, decision); });
    if (!widget)
        return true;

    // The character stage. Ctrl+H and Ctrl+J produce no character here: their
    // keys have done their own thing.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Without a character stage the first stage's outcome is final. Ctrl+Tab ends here too and
    // starts no completion.
    if (!producesCharacter(event) || (event->key() == Qt::Key_Tab && ctrl))
        return outcome == Outcome::Consume;
    int code = 0;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter gives 13 and Ctrl+Enter 10. sendMulti and sendSelection use the code, together
        // with the Ctrl state, to choose between running a line and saying it.
        code = ctrl ? 10 : 13;
        break;
    case Qt::Key_Tab:
        code = 9;
        break;
    case Qt::Key_Backspace:
        code = 8;
        break;
    case Qt::Key_Escape:
        code = 27;
        break;
    default:
        code = event->text().isEmpty() ? 0 : event->text().at(0).unicode();
        break;
    }
    // During shutdown nothing is completed or sent any more; the outcome of the first stage
    // stands.
    if (consoleShuttingDown())
        return outcome == Outcome::Consume;
    // A failure ends the handler with the key as it stands then: a Tab
    // already consumed stays so, an Enter not yet consumed reaches the box.
    bool consumed = false;
    m_step = 0;
    logged([&] { return procedure(box, multi ? "txtInput_Keypress" : "txtEdit_Keypress"); },
           [&] { keyChar(box, code, ctrl, consumed); });
    if (!widget)
        return true;
    // An example of a key left over is Enter on an empty line of the multi-line box: sendMulti
    // returns false and the break is inserted here.
    if (code == 13 || code == 10 || code == 9) {
        // Enter and Tab never reach the box's own handling (no focus change,
        // no line separator): a key left to the multi-line box goes in as its
        // character; the single-line box takes no line break.
        if (!consumed && (multi || code == 9))
            box.Insert(code == 9 ? QStringLiteral("\t") : QStringLiteral("\n"));
        return true;
    }
    return outcome == Outcome::Consume;
}

// Carries out one decision. Consume keeps the key from the box, Pass hands it on. The two flags
// are served before the switch because they can accompany different actions, Pass among them.
InputLine::Outcome InputLine::keyDown(InputBox &box, const InputKeyDecision &d)
{
    using A = InputKeyAction;
    m_step = 1;
    if (d.focusActiveWindowFirst)
        m_host->FocusActiveWindow();
    if (d.resetMatchIndex)
        m_completion.ResetIndex();
    m_step = 2;
    switch (d.action) {
    case A::Pass:
        return Outcome::Pass;
    case A::Consume:
        return Outcome::Consume;
    case A::FindNext:
    case A::FindPrevious:
        findNext(d.action == A::FindNext);
        return Outcome::Consume;
    case A::Find:
        find();
        return Outcome::Consume;
    case A::InsertCode:
        box.Insert(QString(QChar(d.code)));
        return Outcome::Consume;
    case A::ColorCode:
        colorCode(box);
        return Outcome::Consume;
    case A::SearchInput:
        searchInput(box);
        return Outcome::Consume;
    case A::PasteLines:
        pasteLines(box);
        return Outcome::Consume;
    case A::PasteBox:
        pasteIntoMultiLine();
        return Outcome::Consume;
    case A::CopyFromView:
        copyFromView(box);
        return Outcome::Consume;
    case A::CopyBox:
        // The key itself is consumed, so the box's copy has to be called directly; cut below works
        // the same way.
        if (m_input)
            m_input->copy();
        return Outcome::Consume;
    case A::CutBox:
        if (m_input)
            m_input->cut();
        return Outcome::Consume;
    case A::Emoticon:
        m_host->EmoticonButtonClick();
        return Outcome::Consume;
    case A::EmoticonIfOn:
        // With emoticons off Ctrl+O does nothing, while Ctrl+J still calls the button, whose
        // default handler then shows a message.
        if (program().Settings.Emoticons)
            m_host->EmoticonButtonClick();
        return Outcome::Consume;
    case A::HelpButton:
        m_host->HelpButtonClick();
        return Outcome::Consume;
    case A::SwitchWindow:
        switchTo(d.code, false);
        return Outcome::Consume;
    case A::PreviousWindow:
        switchBy(-1);
        return Outcome::Consume;
    case A::NextWindow:
        switchBy(1);
        return Outcome::Consume;
    case A::ClearBox:
        box.setText(QString());
        return Outcome::Consume;
    case A::NewBlankLine:
        newBlankLine(box);
        return Outcome::Consume;
    case A::HistoryUp:
    case A::HistoryDown: {
        // The history needs the box's present text to tell an unsent or edited line from a
        // recalled one. With entries "a" and "b" and an empty box, Up shows "b", then "a"; a third
        // Up returns no text and "a" stays.
        m_step = 3;
        const InputHistory::Step step =
            d.action == A::HistoryUp ? m_history.Up(box.Text()) : m_history.Down(box.Text());
        // No text leaves the box alone, whereas an empty text, as Down returns past the newest
        // entry, clears it.
        if (step.text) {
            box.setText(*step.text);
            box.CaretToEnd();
        }
        if (step.focus)
            m_host->FocusInput(QStringLiteral("txtEdit_KeyDown"));
        return Outcome::Consume;
    }
    case A::MultiBackspace: {
        m_step = 4;
        const int caret = box.Caret();
        // True when the caret stands right after a break. With "ab", a break and "cd", and the
        // caret at 3, Backspace deletes nothing and the caret goes to 5.
        if (box.Length() > 1 && caret != 0 && box.CharAt(caret - 1) == QLatin1Char('\n')) {
            // A break would be appended and the backspace would take it
            // again: the caret goes to the end and no two lines join.
            box.CaretToEnd();
            return Outcome::Consume;
        }
        // Code 1 is Ctrl alone: it is consumed, so the box does not delete a whole word.
        return d.code ? Outcome::Consume : Outcome::Pass;
    }
    case A::MultiLeft: {
        const int caret = box.Caret();
        // At the start of a line Left is swallowed, so the caret does not slip to the end of the
        // line above.
        if (box.Length() > 1 && caret != 0 && box.CharAt(caret - 1) == QLatin1Char('\n'))
            return Outcome::Consume;
        return Outcome::Pass;
    }
    case A::MultiUp:
        m_completion.ResetCycle();
        return Outcome::Pass;
    case A::MultiDown: {
        m_step = 5;
        m_completion.ResetCycle();
        if (d.code == 1)
            return Outcome::Pass;
        // At the very end Down opens a blank line itself. Elsewhere on the last line, where no
        // break follows the caret, one is appended first so that the box's own Down has a line to
        // move into.
        const int caret = box.Caret();
        if (caret == box.Length()) {
            newBlankLine(box);
            return Outcome::Consume;
        }
        if (box.Text().indexOf(QLatin1Char('\n'), caret) < 0)
            box.Append(QStringLiteral("\n"));
        return Outcome::Pass;
    }
    }
    return Outcome::Consume;
}

// Runs when Down is let go, after the box has moved the caret, and puts it at the end of the line
// it landed on. With "ab", a break and "cde", a caret at 4 finds no further break and goes to 6. A
// caret at 0 stays.
void InputLine::keyUpDown(InputBox &box)
{
    m_step = 1;
    const int caret = box.Caret();
    if (caret == 0)
        return;
    const int next = int(box.Text().indexOf(QLatin1Char('\n'), caret));
    box.setCaret(next >= 0 ? next : box.Length());
}

// ---- character codes: sending and completion -------------------------------------

void InputLine::keyChar(InputBox &box, int code, bool ctrl, bool &consumed)
{
    m_step = 1;
    // Tab returns before the resets below, so the completion state lasts from one Tab to the next;
    // typing a letter clears the hook.
    if (code == 9) {
        // Consumed before any case runs, except on an empty multi-line line.
        consumed = !box.MultiLine() || !box.CurrentLine().isEmpty();
        if (consumed)
            m_completion.Tab(box, completionContext());
        return;
    }
    if (!box.MultiLine()) {
        m_completion.ResetHook();
        m_completion.ResetCycle();
        if (code == 13 || code == 10)
            consumed = sendSingle(box, ctrl);
        return;
    }
    // With a selection Enter sends the selected lines instead of the line at the caret.
    if ((code == 13 || code == 10) && box.HasSelection()) {
        sendSelection(box, code, ctrl);
        consumed = true;
        return;
    }
    m_completion.ResetHook();
    if (code == 13 || code == 10)
        consumed = sendMulti(box, code, ctrl);
}

// Sends the whole box and returns true on every path. The line enters the history before the
// script sees it and before "/say " is added, so recalling it gives what was typed.
bool InputLine::sendSingle(InputBox &box, bool ctrl)
{
    const QPointer<QWidget> widget = box.Widget();
    m_step = 2;
    QString line = withoutBreaks(box.Text());
    m_host->ClosePickersForSend();
    m_step = 3;
    DoHistory(line);
    m_step = 4;
    ScriptArgs args{line};
    const QString result = RunScriptValue(QStringLiteral("OUTTEXT"), args);
    if (!widget)
        return true;
    if (result == QString(SwallowMark)) {
        box.setText(QString());
        return true;
    }
    // A text returned by the script wins. With an empty result the first argument is used as it
    // stands after the call.
    line = result.isEmpty() ? args.value(0).toString() : result;
    // The Ctrl key as it was held for this key.
    if (ctrl)
        line = QStringLiteral("/say ") + line;
    m_step = 5;
    send(line);
    // Clearing comes after the send: if that throws, the typed line is still in the box.
    if (widget)
        box.setText(QString());
    return true;
}

// Sends the line at the caret. An empty line returns false, which makes keyPress insert a break
// instead. Unlike in sendSingle, "/say " is added before OUTTEXT, so the script sees it, and the
// line is not put into the history.
bool InputLine::sendMulti(InputBox &box, int code, bool ctrl)
{
    const QPointer<QWidget> widget = box.Widget();
    m_step = 2;
    QString line = withoutBreaks(box.CurrentLine());
    if (line.isEmpty())
        return false;
    const int breaksWhenPressed = box.LineBreaks();
    m_completion.ResetCycle();
    if (code == 10 && ctrl)
        line = QStringLiteral("/say ") + line;
    m_host->ClosePickersForSend();
    m_step = 3;
    ScriptArgs args{line};
    const QString result = RunScriptValue(QStringLiteral("OUTTEXT"), args);
    if (!widget)
        return true;
    if (result == QString(SwallowMark)) {
        // A swallowed line stays in the box, and the caret moves on as it does after a send.
        endOfLine(box);
        return true;
    }
    line = result.isEmpty() ? args.value(0).toString() : result;
    m_step = 4;
    send(line);
    if (!widget)
        return true;
    m_step = 5;
    endOfLine(box);
    m_step = 6;
    // The breaks were counted before the send, so one added by endOfLine is not included: with 60
    // the top line stays, with 61 it goes. This keeps the box from growing without limit. Painting
    // is off meanwhile, so the removal and the caret move appear as one change.
    if (breaksWhenPressed >= 61) {
        QWidget *w = box.Widget();
        w->setUpdatesEnabled(false);
        box.RemoveFirstLine();
        box.CaretToEnd();
        w->setUpdatesEnabled(true);
    }
    return true;
}

// Runs the selected lines one by one through OUTTEXT and ParseCommands. They bypass send(), so no
// lineSent is emitted, the origin is not set to Typed and the auto-away countdown is not touched
// here.
void InputLine::sendSelection(InputBox &box, int code, bool ctrl)
{
    const QPointer<QWidget> widget = box.Widget();
    m_step = 7;
    // The lines are copied out first, so the loop does not need the box even if a command closes
    // it; the widget check is needed for the tidying afterwards.
    const QStringList pieces = box.SelectedText().split(QLatin1Char('\n'));
    for (QString piece : pieces) {
        ScriptArgs args{piece};
        const QString result = RunScriptValue(QStringLiteral("OUTTEXT"), args);
        if (result == QString(SwallowMark))
            piece.clear();
        else
            piece = result.isEmpty() ? args.value(0).toString() : result;
        // Skips blank lines as well as those the script swallowed, which were emptied just above.
        if (piece.trimmed().isEmpty())
            continue;
        CommandContext context;
        if (code == 13)
            ParseCommands(piece, program().CurrentServerKey, context);
        else if (ctrl)
            ParseCommands(QStringLiteral("/say ") + piece, program().CurrentServerKey, context);
    }
    if (!widget)
        return;
    m_step = 8;
    box.Insert(QString());
    if (box.LastChar() != QLatin1Char('\n'))
        box.Append(QStringLiteral("\n"));
    box.CaretToEnd();
}

void InputLine::send(const QString &line)
{
    Q_EMIT lineSent();
    // Read before the command runs, because a command may change the current server; the countdown
    // belongs to the server the line was typed for.
    const int key = program().CurrentServerKey;
    CommandContext context;
    context.origin = CommandOrigin::Typed;
    ParseCommands(line, key, context);
    // Plain text counts as activity for the auto-away countdown.
    if (key != 0 && !line.startsWith(QLatin1Char('/')) && program().Connections)
        if (clsServer *server = program().Connections->Server(qint16(key)))
            server->CallAwayTimer();
}

// Leaves the caret on a fresh last line. With "a", a break and "b", and the caret at 3, a break is
// added and the caret goes to 4. If the sent line was further up and the text already ends in a
// break, that blank line is reused.
void InputLine::endOfLine(InputBox &box)
{
    if (box.Caret() == box.Length() || box.LastChar() != QLatin1Char('\n'))
        box.Append(QStringLiteral("\n"));
    box.CaretToEnd();
}

// Adds a break only where the text does not end in one, so repeated Escape or Down presses do not
// pile up blank lines. An empty box stays empty.
void InputLine::newBlankLine(InputBox &box)
{
    if (box.Length() == 0)
        return;
    if (box.LastChar() != QLatin1Char('\n'))
        box.Append(QStringLiteral("\n"));
    box.CaretToEnd();
}

// Collects what completion may draw on: channel types, the window's kind and name, and two
// callbacks for the own nick and the members. The callbacks hold weak pointers and give an empty
// result once the server or window is gone. The members callback also captures this InputLine, so
// the context must not outlive it.
CompletionContext InputLine::completionContext()
{
    CompletionContext c;
    c.serverKey = program().CurrentServerKey;
    clsServer *server = program().Connections ? program().Connections->Server(qint16(c.serverKey)) : nullptr;
    c.connectionHeld = program().Connections && program().Connections->ItemExists(qint16(c.serverKey));
    if (server) {
        for (int i = 0, n = server->ChannelTypeCount(); i <= n; ++i) {
            const QString type = server->ChannelTypeIndex(i);
            if (!type.isEmpty())
                c.channelTypes << type;
        }
        QPointer<clsServer> weak(server);
        c.ownNick = [weak] { return weak ? weak->ServerSetting(9) : QString(); };
    }
    ChildWindow *active = AsChildWindow(program().ActiveWindow.data());
    // Without an active child window the context keeps its default window kind and carries the
    // server's data alone.
    if (!active)
        return c;
    switch (active->Kind()) {
    case WindowKind::Console:
        c.window = CompletionContext::Window::Console;
        break;
    case WindowKind::Channel: {
        c.window = CompletionContext::Window::Channel;
        c.channelName = active->Facts().name;
        QPointer<QObject> weak(active->Object());
        c.members = [this, weak, active] { return weak ? m_host->ChannelMembers(active) : QStringList(); };
        break;
    }
    case WindowKind::Query:
        c.window = CompletionContext::Window::Query;
        c.partner = active->Facts().name;
        break;
    default:
        break;
    }
    return c;
}

// ---- control codes, finds, pastes ------------------------------------------------

void InputLine::colorCode(InputBox &box)
{
    m_step = 10;
    // Looked up at each press, with "0" as the default, so a missing entry inserts the control
    // character instead of opening the picker.
    const QString value =
        ReadINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CTRLKColorBox"), QStringLiteral("0"));
    bool number = false;
    const double n = value.trimmed().toDouble(&number);
    // The throw ends the key handler: the failure is logged, the key stays consumed and nothing is
    // inserted.
    if (!number)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    if (n == 1)
        m_host->ColorButtonClick();
    else
        box.Insert(QString(QChar(3)));
}

// Ctrl+F and F3 work the view's find bar, which took the place of the
// modal "Enter Text to Find" prompt and its not-found box.
void InputLine::find()
{
    m_step = 11;
    // The bar takes the focus; without a chat view nothing opens.
    FindBar::Open(m_host->ActiveChatView());
}

void InputLine::findNext(bool forward)
{
    m_step = 12;
    ChatView *view = m_host->ActiveChatView();
    FindBar *bar = FindBar::Of(view);
    // A hidden bar counts as no bar even if it still holds a search text: F3 then opens it instead
    // of stepping to a match.
    if (!bar || bar->isHidden() || bar->State().Needle().isEmpty()) {
        FindBar::Open(view);
        return;
    }
    if (forward)
        bar->FindNext();
    else
        bar->FindPrevious();
}

void InputLine::searchInput(InputBox &box)
{
    m_step = 13;
    const std::optional<QString> answer =
        prompter().InputBox(QStringLiteral("Search for Substring"), QStringLiteral("Find"), QString());
    const QString wanted = answer.value_or(QString()).toLower();
    // Cancelling and confirming an empty text end alike, with the caret unmoved.
    if (wanted.isEmpty())
        return;
    const int caret = box.Caret();
    const QString text = box.Text().toLower();
    // Matches that end at the caret or later are not found.
    const QString region = caret == 0 ? text : text.left(std::max(0, caret - 1));
    // Searches backwards. For "foo" in "foo bar foo" with the caret at 11 the region is "foo bar
    // fo", so the match at 0 is found and the caret goes there. From 0 the whole text is searched,
    // so the next search wraps round to the match at 8.
    const qsizetype at = region.lastIndexOf(wanted);
    if (at >= 0)
        box.setCaret(int(at));
    m_host->FocusInput(QStringLiteral("txtInput_KeyDown"));
}

void InputLine::pasteLines(InputBox &box)
{
    m_step = 14;
    QString clip = QGuiApplication::clipboard()->text();
    // Lines on this desktop's clipboard end in LF, not CR LF.
    clip.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The CR LF pairs are already replaced, so a CR left here is a break of its own. In the other
    // order each pair would yield an extra empty line.
    clip.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList pieces = clip.split(QLatin1Char('\n'));
    // A clip without a break goes into the box for editing and is not sent. One line with a break
    // at its end splits into two pieces and therefore runs at once.
    if (pieces.size() < 2) {
        if (m_edit)
            m_edit->paste();
        return;
    }
    int lines = 0;
    // Blank pieces do not count towards the limit, although the loop below passes them on too.
    for (const QString &piece : pieces)
        if (!piece.trimmed().isEmpty())
            ++lines;
    // Every pasted line runs as a command: a long paste is asked about
    // first, so a page of "/" lines is not run unseen.
    if (lines > PasteConfirmLines) {
        const int answer = prompter().MessageBox(
            QStringLiteral("The clipboard holds %1 lines. Send all of them?").arg(lines),
            int(Prompter::OkCancel) + int(Prompter::Question), QStringLiteral("Paste"));
        // Any answer but OK drops the whole paste; nothing has been run or stored by then.
        if (answer != Prompter::Ok)
            return;
    }
    // Every piece runs as typed; plain text is paced by the connection's
    // anti-flood queue: sent at once, a long paste had the server drop the
    // connection for flooding and the rest of it was lost.
    const int key = program().CurrentServerKey;
    CommandContext context;
    context.origin = CommandOrigin::Typed;
    context.paced = true;
    // The key was read once, so the pieces are all parsed for the server current at the paste,
    // even if one of them changes it. They go straight to ParseCommands, without OUTTEXT or
    // lineSent, and the text in the box stays as it was.
    for (const QString &piece : pieces) {
        DoHistory(piece);
        ParseCommands(piece, key, context);
    }
    Q_UNUSED(box)
}

void InputLine::pasteIntoMultiLine()
{
    if (!m_input)
        return;
    // The pasted text ends up selected.
    const int caret = m_inputBox->HasSelection() ? m_inputBox->SelectionStart() : m_inputBox->Caret();
    const int before = m_inputBox->Length();
    const int selected = int(m_inputBox->SelectedText().size());
    m_input->paste();
    // The length of the pasted text: the growth of the box plus the selection it replaced. With 10
    // characters of which 4 are selected, pasting 6 leaves 12, and 12 - 10 + 4 = 6. The start and
    // lengths must therefore be read before the paste.
    const int grew = m_inputBox->Length() - before + selected;
    if (grew > 0)
        m_inputBox->Select(caret, grew);
}

// The view's selection goes to the clipboard first and the box's own second, so a selection in the
// box wins when both exist.
void InputLine::copyFromView(InputBox &box)
{
    m_step = 15;
    if (ChatView *view = m_host->ActiveChatView())
        QGuiApplication::clipboard()->setText(view->SelectedPlainText());
    // The box's own copy follows.
    if (box.HasSelection() && m_edit)
        m_edit->copy();
}

// ---- window switching ------------------------------------------------------------

void InputLine::switchTo(int position, bool ignoreFailures)
{
    m_step = 16;
    WindowRegistry &windows = OpenWindows();
    // Positions start at 1. Ctrl+9 with four windows open does nothing.
    if (position < 1 || position > windows.Count())
        return;
    ChildWindow *target = windows.Item(position);
    if (!target)
        return;
    if (!ignoreFailures) {
        m_host->ActivateWindow(target); // a failure ends the key handler, which logs it
        return;
    }
    try {
        m_host->ActivateWindow(target);
    } catch (const RuntimeError &) {
        // Ctrl+Page Up and Down pass over a window that cannot be shown.
    }
}

void InputLine::switchBy(int step)
{
    const int count = OpenWindows().Count();
    if (count == 0)
        return;
    // Wraps at both ends: with three windows, one step back from 1 leads to 3 and one step on from
    // 3 leads to 1. If the active window is not in the list, the index 0 leads to the last window
    // going back and to the first going forward.
    const int i = ActiveWindowIndex();
    int target = 0;
    if (step < 0)
        target = i > 1 ? i - 1 : count;
    else
        target = i < count ? i + 1 : 1;
    switchTo(target, true);
}
