/*
 * Asks the user whether to take a file a peer offers and where to save it. clsDCCAccept runs the
 * dialog modally and receives the result in its own fields; ShowLater() opens it without blocking
 * and passes the result to a callback. The buttons, the window's close and the time-out first
 * record a result with answer(), then close through done(), which runs the callback. An empty path
 * means declined. Message boxes and the file dialog may let the time-out or the owner close this
 * dialog meanwhile, so the code after them checks that it still exists and is still wanted.
 */
#include "dcc/frmDCCAccept.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "core/ErrorLog.h"
#include "core/SecondTicks.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "core/TextHelpers.h"

namespace {
const QString AcceptModule = QStringLiteral("frmDCCAccept");
const QString ExistsTitle = QStringLiteral("DCC - File already exists");

bool holdsFolder(const QString &text)
{
    return text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'));
}
} // namespace

// The dialog has no parent, so this object owns it and deletes it; the back pointer is how
// answer() delivers the result here.
clsDCCAccept::clsDCCAccept() : m_dialog(new frmDCCAccept)
{
    m_dialog->clsAccept = this;
}

clsDCCAccept::~clsDCCAccept()
{
    // The guarded pointer is null if the dialog has already gone, and deleting null does nothing.
    delete m_dialog.data();
}

void clsDCCAccept::Fill(const QString &sender, const QString &file, qint64 size, int key, const QString &address,
                       qint32 port)
{
    m_dialog->Fill(sender, file, size, key, address, port);
}

void frmDCCAccept::Fill(const QString &sender, const QString &file, qint64 size, int key, const QString &address,
                        qint32 port)
{
    lblNick->setText(sender);
    lblFile->setText(file);
    // Accept() reads the size back from this label to decide on resuming, so it must stay a plain
    // decimal number, without separators or units.
    lblFileSize->setText(QString::number(size));
    lblAddress->setText(address.isEmpty() ? QString() : address + QStringLiteral(", port ") + QString::number(port));
    ServerNumber = key;
    // No separator is put between folder and name, so the setting has to end with one. With no
    // folder set, the bare name remains and Accept() puts it under the download folder.
    txtFilename->setText(holdsFolder(file) ? file : ReadKey(program().MainIniPath, Ini::Dcc::ReceiveFolder) + file);
}

frmDCCAccept *frmDCCAccept::ShowLater(const QString &sender, const QString &file, qint64 size, int key,
                                      const QString &address, qint32 port,
                                      std::function<void(const QString &path, bool resume)> done, QObject *context)
{
    auto *d = new frmDCCAccept(QuestionOwner());
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowModality(Qt::NonModal);
    d->Fill(sender, file, size, key, address, port);
    d->m_done = std::move(done);
    // The callback may refer to the context, so once that is destroyed it is dropped before the
    // close, and done() then has nothing to call. With d as receiver, the connection ends if the
    // dialog goes first.
    if (context)
        connect(context, &QObject::destroyed, d, [d] {
            d->m_done = nullptr;
            d->close();
        });
    d->show();
    return d;
}

// The common end of the accepting, declining and time-out paths. The path and resume flag must
// have been recorded by answer() before this is called; for a result other than Accepted the
// callback gets an empty path and false.
void frmDCCAccept::done(int result)
{
    // Closed while its save-file dialog is open (the time-out): the file
    // dialog is its child and runs its own loop inside Browse, so the dialog
    // goes only once Browse has returned.
    if (m_browsing && testAttribute(Qt::WA_DeleteOnClose)) {
        // QDialog::done() acts on this attribute, so it has to be cleared before that call;
        // Browse() does the deletion instead.
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_deleteAfterBrowse = true;
    }
    QDialog::done(result);
    // Once: the answer may close windows or connections, so it runs last.
    if (auto f = std::exchange(m_done, nullptr))
        f(result == QDialog::Accepted ? m_path : QString(), result == QDialog::Accepted && m_resume);
}

// Returns once the dialog has closed; the caller then finds the path and the resume flag in this
// object. No address is passed on here.
void clsDCCAccept::DCCAccept(const QString &sender, const QString &file, qint64 size, int key)
{
    Fill(sender, file, size, key);
    const QPointer<frmDCCAccept> dialog(m_dialog);
    dialog->exec();
}

frmDCCAccept::frmDCCAccept(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDCCAccept"));
    setWindowTitle(QStringLiteral("DCC Accept"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(9.75);
    setFont(f);

    auto *top = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("A User is trying to DCC Send you this file:"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    top->addWidget(heading);
    auto *grid = new QGridLayout;
    lblNick = new QLabel(this);
    lblFile = new QLabel(this);
    lblFileSize = new QLabel(this);
    lblNick->setObjectName(QStringLiteral("lblNick"));
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFileSize->setObjectName(QStringLiteral("lblFileSize"));
    // Names and nicks from peers are shown as plain text.
    for (QLabel *l : {lblNick, lblFile, lblFileSize})
        l->setTextFormat(Qt::PlainText);
    grid->addWidget(new QLabel(QStringLiteral("Nick:"), this), 0, 0);
    grid->addWidget(lblNick, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("File:"), this), 1, 0);
    grid->addWidget(lblFile, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Size:"), this), 2, 0);
    grid->addWidget(lblFileSize, 2, 1);
    // Where the offer says the file comes from: the user decides on a file
    // from a peer's word, so the dialog names the address it would connect to.
    lblAddress = new QLabel(this);
    lblAddress->setObjectName(QStringLiteral("lblAddress"));
    lblAddress->setTextFormat(Qt::PlainText);
    grid->addWidget(new QLabel(QStringLiteral("Address:"), this), 3, 0);
    grid->addWidget(lblAddress, 3, 1);
    grid->setColumnStretch(1, 1);
    top->addLayout(grid);
    txtFilename = new QLineEdit(this);
    txtFilename->setObjectName(QStringLiteral("txtFilename"));
    QFont boxFont(QStringLiteral("MS Sans Serif"));
    boxFont.setPointSizeF(8.25);
    txtFilename->setFont(boxFont);
    txtFilename->setMinimumWidth(380);
    top->addWidget(txtFilename);
    auto *row = new QHBoxLayout;
    auto button = [&](const QString &text, const QString &tip) {
        auto *b = new QPushButton(text, this);
        b->setToolTip(tip);
        // With auto-default on, Enter in the name box would also click a button, besides the
        // returnPressed signal that already calls Accept().
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    cmdAccept = button(QStringLiteral("Accept"), QStringLiteral("Accept this file"));
    cmdCancel = button(QStringLiteral("Cancel"), QStringLiteral("Decline the file"));
    cmdBrowse = button(QStringLiteral("Browse"), QStringLiteral("Select a new folder to place the file in"));
    cmdWhois = button(QStringLiteral("Whois"), QStringLiteral("Ask the server who sends this file"));
    cmdIgnore = button(QStringLiteral("Ignore"), QStringLiteral("Ignore the sender and decline the file"));
    top->addLayout(row);

    BrowseForFile = [this](const QString &title, const QString &start) {
        return QFileDialog::getSaveFileName(this, title, start, QStringLiteral("All Files (*.*)"));
    };
    connect(cmdAccept, &QPushButton::clicked, this, [this] { Accept(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(cmdBrowse, &QPushButton::clicked, this, [this] { Browse(); });
    connect(cmdWhois, &QPushButton::clicked, this, [this] { Whois(); });
    connect(cmdIgnore, &QPushButton::clicked, this, [this] { Ignore(); });
    connect(txtFilename, &QLineEdit::returnPressed, this, [this] { Accept(); });

    // A value that does not read as a 16-bit number waits 120 seconds.
    const std::optional<double> t = IniDouble(ReadKey(program().MainIniPath, Ini::Dcc::DCCGetTimeout));
    // The value counts ticks of tmrTimeOut. 70000 or plain text gives 120, while 0 or a negative
    // number is kept and ends the dialog at the first tick.
    m_timeOut = t && *t >= -32768 && *t <= 32767 ? int(*t) : 120;
    tmrTimeOut = new SecondTicks(this);
    connect(tmrTimeOut, &SecondTicks::timeout, this, [this] { Tick(); });
    // The count starts with construction, not when the dialog is shown.
    tmrTimeOut->start();
}

// Records the result without closing anything. After the time-out it changes nothing, so a late
// click cannot replace the refusal. A dialog without clsAccept keeps the result only for the
// callback.
void frmDCCAccept::answer(const QString &path, bool resume)
{
    if (m_timedOut)
        return;
    m_path = path;
    m_resume = resume;
    if (!clsAccept)
        return;
    clsAccept->setFullPathname(path);
    clsAccept->setResumeFile(resume);
}

void frmDCCAccept::Tick()
{
    ++m_seconds;
    if (m_seconds < m_timeOut)
        return;
    // Stopped first, so no further tick can run this ending twice.
    tmrTimeOut->stop();
    // Must come before m_timedOut is set, because answer() ignores calls after that.
    answer(QString(), false);
    m_timedOut = true;
    done(QDialog::Rejected);
}

// Settles the target path and, if something is already there, asks to overwrite, then to resume.
// The dialog stays open when the box is blank or neither choice can be used. For example, "a.txt"
// becomes download/a.txt under the program folder.
void frmDCCAccept::Accept()
{
    Guarded(AcceptModule, QStringLiteral("Accept"), [&] {
        if (m_timedOut)
            return;
        const QString text = txtFilename->text();
        // An empty box names the download folder itself, not a file.
        if (text.trimmed().isEmpty())
            return;
        const QString target =
            holdsFolder(text) ? text : program().ProgramFolder + QStringLiteral("download/") + text;
        if (m_browsed) {
            answer(target, false);
            done(QDialog::Accepted);
            return;
        }
        const QFileInfo info(target);
        // exists() follows links and is false for one whose target is missing; isSymLink() catches
        // that case, so such a name is asked about too.
        if (info.exists() || info.isSymLink()) {
            const QPointer<frmDCCAccept> alive(this);
            int a = prompter().MessageBox(QStringLiteral("The File you have chosen already exists\r\nDo you wish to overwrite it?"),
                                          int(Prompter::YesNo) + int(Prompter::Exclamation), ExistsTitle);
            // The dialog may have been deleted or timed out while the question was open; the reply
            // then no longer counts.
            if (!alive || m_timedOut)
                return;
            if (a == Prompter::Yes) {
                answer(target, false);
                done(QDialog::Accepted);
                return;
            }
            a = prompter().MessageBox(QStringLiteral("Do you wish to Resume?"), int(Prompter::YesNo) + int(Prompter::Exclamation),
                                      ExistsTitle);
            if (!alive || m_timedOut)
                return;
            const qint64 offered = lblFileSize->text().toLongLong();
            // Resuming needs something left to fetch: with 1000 bytes offered, a local file of 400
            // can go on, one of 1000 cannot.
            if (a == Prompter::Yes && info.size() < offered) {
                answer(target, true);
                done(QDialog::Accepted);
                return;
            }
            // A local file as long as the offer or longer cannot be continued.
            prompter().MessageBox(a == Prompter::Yes ? QStringLiteral("The local file is not shorter than the offered "
                                                                      "file, it cannot be resumed.\r\nEnter a new Filename")
                                                     : QStringLiteral("Enter a new Filename"),
                                  int(Prompter::OkOnly) + int(Prompter::Exclamation), ExistsTitle);
            return;
        }
        answer(target, false);
        done(QDialog::Accepted);
    });
}

void frmDCCAccept::Cancel()
{
    answer(QString(), false);
    done(QDialog::Rejected);
}

// QDialog calls this for Escape. Going through Cancel() clears any recorded path first; Cancel()
// uses done() rather than reject(), so the two do not call each other endlessly.
void frmDCCAccept::reject()
{
    Cancel();
}

void frmDCCAccept::closeEvent(QCloseEvent *event)
{
    answer(QString(), false);
    // For a visible dialog the base handler calls reject(), and through it done(), so closing the
    // window reaches the callback as well.
    QDialog::closeEvent(event);
}

void frmDCCAccept::Browse()
{
    Guarded(AcceptModule, QStringLiteral("Browse"), [&] {
        const QString folder = ReadKey(program().MainIniPath, Ini::Dcc::ReceiveFolder);
        // Starts in the receive folder with only the name taken from the box, even if the box
        // holds another folder.
        const QString start = folder + FileNamePart(txtFilename->text());
        const QPointer<frmDCCAccept> alive(this);
        // A copy, because the dialog and its member may be destroyed while the call is still
        // running.
        const auto browse = BrowseForFile;
        // Tells done() that this function is still on the stack, so that it puts off the deletion.
        m_browsing = true;
        const QString chosen = browse(QStringLiteral("Enter Filename"), start);
        if (!alive)
            return;
        m_browsing = false;
        // Takes effect once the event loop runs again, so the members used below are still valid.
        if (m_deleteAfterBrowse)
            deleteLater();
        if (chosen.isEmpty())
            return;
        // Remembered even when the time-out closed the dialog meanwhile.
        if (ReadKey(program().MainIniPath, Ini::Dcc::RememberReceiveFolder) == QLatin1String("1"))
            WriteKey(program().MainIniPath, Ini::Dcc::ReceiveFolder, FolderPart(chosen));
        // The offer has already been answered by now; the chosen name comes too late to use.
        if (m_timedOut || m_deleteAfterBrowse)
            return;
        txtFilename->setText(chosen);
        m_browsed = true;
    });
}

// "nick!user@host" gives "nick". Without a "!", or with one in first place, the result is empty,
// and Whois() and Ignore() then send no command.
QString frmDCCAccept::senderNick() const
{
    const QString sender = lblNick->text();
    const qsizetype bang = sender.indexOf(QLatin1Char('!'));
    return bang > 0 ? sender.left(bang) : QString();
}

void frmDCCAccept::Whois()
{
    // An offer through the DCC Server has no sender to ask about.
    const QString nick = senderNick();
    if (nick.isEmpty())
        return;
    // A whois that fails is of no consequence to the offer: nothing logged.
    try {
        ParseCommands(QStringLiteral("/whois ") + nick, ServerNumber, {CommandOrigin::Program, true});
    } catch (...) {
    }
}

void frmDCCAccept::Ignore()
{
    const QString nick = senderNick();
    if (!nick.isEmpty()) {
        // The command may lead to this dialog being deleted, so it is checked before Cancel().
        const QPointer<frmDCCAccept> alive(this);
        // Guarded on its own, so a failing command does not keep the file from being declined.
        Guarded(AcceptModule, QStringLiteral("Ignore"), [&] {
            ParseCommands(QStringLiteral("/ignore ") + nick, ServerNumber, {CommandOrigin::Program, true});
        });
        if (!alive)
            return;
    }
    Cancel();
}
