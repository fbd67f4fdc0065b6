/*
 * Connects the lower layers to services installed in Program, and supplies the dialog-based
 * prompter used when none is installed. The free functions look up program() on each call, so a
 * service installed or replaced later takes effect at once; without one they log, or return a
 * plain fallback. Questions come in two forms: Show and InputBox wait for the user and return the
 * answer, while DialogPrompter::Ask returns at once and calls back. fillBox and buttonOf translate
 * between Prompter's numbers and QMessageBox for both forms.
 */
#include "core/Services.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QStyle>
#include <QWindow>

#include "core/ErrorLog.h"
#include "core/Program.h"

namespace {
// The keyboard goes back to the window that asked once the question is
// answered; left alone, the window manager hands it to whichever window it
// likes (the main window, not the editor that asked).
class KeyboardReturn {
public:
    // Has to be constructed before the dialog is shown; afterwards the active window would be the
    // dialog itself.
    KeyboardReturn() : m_window(QApplication::activeWindow()), m_focus(QApplication::focusWidget()) {}
    ~KeyboardReturn()
    {
        if (!m_window || !m_window->isVisible())
            return;
        m_window->activateWindow();
        // The focus widget may have moved to another window while the question was open; focusing
        // it there would not serve the window just activated.
        if (m_focus && m_focus->window() == m_window)
            m_focus->setFocus(Qt::OtherFocusReason);
    }
    KeyboardReturn(const KeyboardReturn &) = delete;
    KeyboardReturn &operator=(const KeyboardReturn &) = delete;

private:
    // Guarded pointers, because the dialog's event loop can delete the asking window before the
    // answer comes.
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};
} // namespace

int DialogPrompter::MessageBox(const QString &text, int style, const QString &title)
{
    return Show(text, style, title, true);
}

// Waits for the answer like MessageBox, but the box is not modal, so the program's other windows
// stay usable meanwhile.
int DialogPrompter::MessageBoxWithoutOwner(const QString &text, int style, const QString &title)
{
    return Show(text, style, title, false);
}

namespace {
// The spacer goes into a new last row across all columns and belongs to the layout from then on.
// If the layout is no grid, the box keeps the width of its text.
void fillBox(QMessageBox &box, const QString &text, int style, const QString &title)
{
    box.setWindowTitle(title);
    // A message box sizes itself to its text; a spacer holds it to its title.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(DialogWidthForTitle(title), 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.setText(text);
    // style packs two choices: bits 4 to 6 pick the icon and the low four bits the buttons. 0x24
    // splits into icon 0x20 and buttons 0x04. An unlisted icon value shows none, and an unlisted
    // button value gives a lone OK.
    switch (style & 0x70) {
    case Prompter::Critical: box.setIcon(QMessageBox::Critical); break;
    case Prompter::Question: box.setIcon(QMessageBox::Question); break;
    case Prompter::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Prompter::Information: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    QMessageBox::StandardButtons buttons;
    switch (style & 0x0F) {
    case Prompter::OkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case Prompter::AbortRetryIgnore: buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore; break;
    case Prompter::YesNoCancel: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case Prompter::YesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
    case Prompter::RetryCancel: buttons = QMessageBox::Retry | QMessageBox::Cancel; break;
    default: buttons = QMessageBox::Ok; break;
    }
    box.setStandardButtons(buttons);
}

int buttonOf(int pressed)
{
    switch (pressed) {
    case QMessageBox::Ok: return Prompter::Ok;
    case QMessageBox::Abort: return Prompter::Abort;
    case QMessageBox::Retry: return Prompter::Retry;
    case QMessageBox::Ignore: return Prompter::Ignore;
    case QMessageBox::Yes: return Prompter::Yes;
    case QMessageBox::No: return Prompter::No;
    // Also takes NoButton, which is what a box closed without any button reports.
    default: return Prompter::Cancel;
    }
}
} // namespace

// Fallback for prompters that can only block: answer runs before this returns, and null says that
// no box is left open.
QObject *Prompter::Ask(const QString &text, int style, const QString &title, std::function<void(int)> answer,
                       QObject *context)
{
    // context may be deleted while MessageBox waits, and then answer must not run. A null context
    // sets no such condition, hence the separate test below.
    const QPointer<QObject> alive(context);
    const int pressed = MessageBox(text, style, title);
    if ((!context || alive) && answer)
        answer(pressed);
    return nullptr;
}

QWidget *QuestionOwner()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    // The top-level windows, not every widget: a walk over all widgets would
    // grow with each chat window open.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        // Windows with a transient parent are dialogs and popups of another window, so they cannot
        // be the main window.
        if (!window->isVisible() || window->transientParent())
            continue;
        // QWindow does not lead to its widget directly; the lookup goes through the native id,
        // which a visible window already has.
        if (auto *main = qobject_cast<QMainWindow *>(QWidget::find(window->winId())))
            return main;
    }
    return nullptr;
}

// Returns while the question is still open; the answer arrives later through the event loop. The
// box deletes itself when closed, so a caller that keeps the returned pointer needs a guarded one.
QObject *DialogPrompter::Ask(const QString &text, int style, const QString &title, std::function<void(int)> answer,
                             QObject *context)
{
    // Without a GUI nobody can be asked, so the answer is Cancel, given before this returns.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (answer)
            answer(Cancel);
        return nullptr;
    }
    auto *box = new QMessageBox(QuestionOwner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    fillBox(*box, text, style, title);
    // Escape and the title bar's close answer as the box's escape button.
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)](int) {
        const int pressed = box->clickedButton() ? buttonOf(box->standardButton(box->clickedButton()))
                                                 : Prompter::Cancel;
        // A box without a Cancel button should not answer Cancel if it offers No: a Yes/No box
        // closed without a button answers No, while Yes/No/Cancel still answers Cancel.
        if (answer)
            answer(pressed == Prompter::Cancel && !(box->standardButtons() & QMessageBox::Cancel) &&
                           (box->standardButtons() & QMessageBox::No)
                       ? Prompter::No
                       : pressed);
    });
    // Ties the open question to the object that asked. The box is the connection's receiver, so if
    // it closes first the connection goes with it.
    if (context)
        QObject::connect(context, &QObject::destroyed, box, [box] {
            // Disconnected first, so that nothing can still call answer, which may refer to the
            // destroyed context.
            box->disconnect();
            box->deleteLater();
        });
    box->show();
    return box;
}

// A modeless box waits in an event loop of its own.
int DialogPrompter::Show(const QString &text, int style, const QString &title, bool modal)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return Cancel;
    // Declared before the box and therefore destroyed after it: the focus returns once the box is
    // gone.
    const KeyboardReturn keyboard;
    QMessageBox box;
    fillBox(box, text, style, title);
    int pressed = QMessageBox::Cancel;
    if (modal) {
        pressed = box.exec();
    } else {
        box.setWindowModality(Qt::NonModal);
        QEventLoop loop;
        // finished comes for a button, Escape and the title bar's close alike, so the loop ends in
        // each case.
        QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
        box.show();
        loop.exec();
        pressed = box.standardButton(box.clickedButton());
    }
    return buttonOf(pressed);
}

// No value means the user cancelled or there is no GUI; an accepted empty line comes back as an
// empty string, so callers can tell the two apart.
std::optional<QString> DialogPrompter::InputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return std::nullopt;
    const KeyboardReturn keyboard;
    QInputDialog dialog;
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultText);
    // The dialog's layout sets its minimum size from the contents.
    if (auto *box = dialog.findChild<QLineEdit *>())
        box->setMinimumWidth(DialogWidthForTitle(title) - 2 * dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin));
    // exec() runs its own event loop, so other parts of the program can act before it returns.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

int DialogWidthForTitle(const QString &title)
{
    // The title bar's font is the window manager's; the application's bold
    // font is as wide or wider. Room for the icon and the buttons besides.
    QFont font = QApplication::font();
    font.setBold(true);
    // A title 200 pixels wide asks for 360.
    return QFontMetrics(font).horizontalAdvance(title) + 160;
}

// Without an interpreter the line is dropped and the log says so; the caller gets no sign of it.
void ParseCommands(const QString &line, int connectionKey, const CommandContext &context)
{
    Program &p = program();
    if (p.Commands) {
        p.Commands->ParseCommands(line, connectionKey, context);
        return;
    }
    LogError(QStringLiteral("Services"), QStringLiteral("ParseCommands"), 0,
             QStringLiteral("no command interpreter is installed; the line was not run"));
}

// Takes text by reference, and the caller's string may change: without an evaluator it is trimmed
// in place and also returned. Use ParseIdentifiersCopy to keep the original.
QString ParseIdentifiers(QString &text, int connectionKey, const QString &params)
{
    Program &p = program();
    if (p.Identifiers)
        return p.Identifiers->ParseIdentifiers(text, connectionKey, params);
    text = text.trimmed();
    return text;
}

QString ParseIdentifiersCopy(const QString &text, int connectionKey, const QString &params)
{
    QString copy = text;
    return ParseIdentifiers(copy, connectionKey, params);
}

bool RunScript(bool execute, const QString &name, const ScriptArgs &args)
{
    Program &p = program();
    // Without a script host this is a quiet false, with no log entry, unlike ParseCommands.
    return p.Scripts ? p.Scripts->RunScript(execute, name, args) : false;
}

// args is not const: the host can change the caller's arguments. An empty result also stands for
// no host.
QString RunScriptValue(const QString &name, ScriptArgs &args)
{
    Program &p = program();
    return p.Scripts ? p.Scripts->RunScriptValue(name, args) : QString();
}

QString RunRawHook(const QString &kind, const QString &second, const QString &third, const QString &fourth,
                   qint16 connectionKey)
{
    Program &p = program();
    return p.Scripts ? p.Scripts->RunRawHook(kind, second, third, fourth, connectionKey) : QString();
}

void LoadAliases(const QString &path)
{
    Program &p = program();
    if (p.Aliases) {
        p.Aliases->LoadAliases(path);
        return;
    }
    LogError(QStringLiteral("Services"), QStringLiteral("LoadAliases"), 0,
             QStringLiteral("no alias store is installed; the file was not read"));
}

// Uses the same store as LoadAliases, so installing Aliases serves both tables.
void LoadIdentifers(const QString &path)
{
    Program &p = program();
    if (p.Aliases) {
        p.Aliases->LoadIdentifers(path);
        return;
    }
    LogError(QStringLiteral("Services"), QStringLiteral("LoadIdentifers"), 0,
             QStringLiteral("no alias store is installed; the file was not read"));
}

// Makes the dialog prompter only when none is installed, so a test can put its own in first. The
// reference holds until Prompts is replaced or resetProgram() runs; fetch it anew for each
// question.
Prompter &prompter()
{
    Program &p = program();
    if (!p.Prompts)
        p.Prompts = std::make_shared<DialogPrompter>();
    return *p.Prompts;
}
