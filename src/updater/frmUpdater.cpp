/*
 * Runs the Updater window: it checks for an update, downloads a file, verifies it and then
 * unpacks, stores or starts it. The buttons lead to begin(), which admits one operation at a time.
 * onFinished() is then reached twice, for the file and for its signature, before succeeded() lets
 * anything be used. failed() and endOperation() clear the shared m_op, m_download and
 * m_fetchingSignature and free the buttons again. m_state is 1 while an operation runs, 2 when it
 * is done and 3 when it failed or was stopped.
 */
#include "updater/frmUpdater.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QTextEdit>
#include <QUrl>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/ScreenPlace.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "core/SystemPackage.h"
#include "core/TextHelpers.h"
#include "platform/GuardedFile.h"
#include "updater/FlatButton.h"
#include "updater/SafeUnzip.h"
#include "updater/UpdateErrorLog.h"
#include "updater/UpdateSignature.h"
#include "updater/UpdateVersion.h"

namespace {
// Positions and sizes are given in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    // Whole-number division: a width of 1215 twips becomes 81 pixels.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

QFont makeFont(const char *family, double points, bool bold = false)
{
    QFont f{QString::fromLatin1(family)};
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// The disabled group is set too, because the version boxes are disabled line edits and would
// otherwise show the style's grey instead of the given colour.
void colour(QWidget *w, const QColor &text)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Disabled, QPalette::Text, text);
    w->setPalette(p);
}

constexpr int SignatureFault = 1001; // error numbers of the Updater's own log lines
constexpr int UnpackFault = 1002;
constexpr int UnsafeName = 1003;
// The limit for a .sig body: a signature is 64 bytes raw or 88 as padded base64, so anything near
// this size is no signature.
constexpr qint64 MaxSignatureBytes = 4096;
constexpr qint64 MaxInfoBytes = 64 * 1024; // update.inf
// The host of the HomePage setting in the program folder's main settings file.
QString siteName(const QString &folder)
{
    const QString address = ReadINI(folder + QStringLiteral("velmora.ini"), QStringLiteral("Main Settings"),
                                    QStringLiteral("HomePage"), QString())
                                .trimmed();
    const QString host = QUrl::fromUserInput(address.isEmpty() ? Ini::Main::HomePage.Default() : address).host();
    return host.isEmpty() ? address : host;
}
} // namespace

frmUpdater::frmUpdater(const QString &programFolder, const QString &commandLine, QWidget *parent)
    : QWidget(parent), m_folder(programFolder), m_commandLine(commandLine), m_http(new HttpDownload(this))
{
    // This comes before the settings are read, as the paths in this class are made by appending a
    // name directly to m_folder.
    if (!m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');
    m_config = UpdaterConfig::Read(m_folder);
    // Every download, not only the check, ends within the configured times.
    HttpDownload::Limits limits;
    // The idle limit never exceeds the deadline: with the defaults 30000 and 20000 both become
    // 20000.
    limits.IdleTimeoutMs = std::min(m_config.IdleTimeoutMs, m_config.CheckDeadlineMs);
    limits.DeadlineMs = m_config.CheckDeadlineMs;
    m_http->setLimits(limits);
    // The handlers run inside trapped(), so that an exception ends the operation instead of
    // passing through Qt's event delivery.
    connect(m_http, &HttpDownload::Finished, this, [this](bool ok, const QString &error) {
        trapped("processWebData", [&] { onFinished(ok, error); });
    });
    connect(m_http, &HttpDownload::HeaderSeen, this, [this](qint64 total) {
        trapped("winSockHTTP_OnDataArrive", [&] {
            // An unknown length arrives as a negative total and is clamped to 0, which makes the
            // bar a busy indicator; totals above INT_MAX are cut to what the bar can hold. The
            // signature's length is ignored so that the bar stays at the file's end.
            if (!m_fetchingSignature)
                PB->setMaximum(int(std::clamp<qint64>(total, 0, INT_MAX)));
        });
    });
    connect(m_http, &HttpDownload::Progress, this, [this](qint64 received, qint64 total) {
        trapped("winSockHTTP_OnDataArrive", [&] {
            if (m_fetchingSignature)
                return;
            setStatus(QStringLiteral("Downloading .... ") + QString::number(received) + QStringLiteral(" / ") +
                      (total >= 0 ? QString::number(total) : QStringLiteral("?")) + QStringLiteral(" bytes"));
            // A total of zero or less has no percentage and would break the division. The
            // arithmetic is 64-bit: 512 of 2048 bytes gives 25%.
            if (total > 0) {
                PB->setValue(int(std::clamp<qint64>(received, 0, INT_MAX)));
                lblPercent->setText(QString::number(received * 100 / total) + QLatin1Char('%'));
                lblPercent->adjustSize();
            }
        });
    });
    buildControls();

    // The title runs the second and third numbers together: 5.50.1 appears as "v5.501". Missing
    // parts count as 0, so 5.5 appears as "v5.50".
    const QList<qint64> own = VersionParts(QCoreApplication::applicationVersion());
    const auto part = [&](int i) { return i < own.size() ? QString::number(own.at(i)) : QStringLiteral("0"); };
    setWindowTitle(QLatin1String(DesignCaption) + QStringLiteral(" v") + part(0) + QLatin1Char('.') + part(1) +
                   part(2) + QStringLiteral(" - ") + siteName(m_folder));
}

frmUpdater::~frmUpdater() = default;

// Builds the fixed layout. The object names matter beyond appearance: Button() and Text() find the
// controls by them, so a renamed control is no longer found there.
void frmUpdater::buildControls()
{
    setObjectName(QStringLiteral("frmUpdater"));
    setFixedSize(9270 / 15, 5595 / 15);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setFont(makeFont("Arial", 9));
    const auto label = [this](const char *name, const QString &text, QRect r, const QFont &f) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(r);
        l->setFont(f);
        return l;
    };
    const auto box = [this](const char *name, QRect r) {
        auto *t = new QLineEdit(this);
        t->setObjectName(QLatin1String(name));
        t->setGeometry(r);
        // The boxes only display; the code still reads the installed version back from txtCurrent.
        t->setEnabled(false);
        t->setAlignment(Qt::AlignCenter);
        t->setFont(makeFont("Arial", 9.75));
        return t;
    };
    Label1 = label("Label1", QStringLiteral("Current Version"), twips(120, 120, 1215, 255), makeFont("Arial", 8.25));
    Label1->setAlignment(Qt::AlignCenter);
    txtCurrent = box("txtCurrent", twips(240, 360, 855, 375));
    Label2 = label("Label2", QStringLiteral("Update Version"), twips(2160, 120, 1575, 255), makeFont("Arial", 8.25, true));
    txtUpdate = box("txtUpdate", twips(2280, 360, 855, 375));
    colour(txtUpdate, QColor(255, 0, 0));
    Label6 = label("Label6", QStringLiteral("Update Release Date"), twips(4080, 120, 1695, 210),
                   makeFont("Arial", 8.25, true));
    Label6->setAlignment(Qt::AlignCenter);
    txtReleaseDate = box("txtReleaseDate", twips(4080, 360, 1695, 375));
    lblInfo = label("lblInfo", QStringLiteral("Close Velmora before Updating - If Currently Running"),
                    twips(240, 1080, 4980, 240), makeFont("Arial", 9.75, true));
    colour(lblInfo, QColor(255, 0, 0));
    lblInfo->adjustSize();
    lblUp = label("lblUp", QStringLiteral("Update Information for Velmora"), twips(240, 1440, 2925, 240),
                  makeFont("Arial", 9.75, true));
    lblUp->adjustSize();
    txtRelease = new QTextEdit(this);
    txtRelease->setObjectName(QStringLiteral("txtRelease"));
    txtRelease->setGeometry(twips(120, 1800, 5895, 2655));
    txtRelease->setReadOnly(true);
    txtRelease->setAcceptRichText(false);
    txtRelease->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtRelease->setFont(makeFont("Arial", 8.25));
    colour(txtRelease, QColor(192, 0, 0));
    PB = new QProgressBar(this);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setGeometry(twips(120, 4560, 5295, 270));
    PB->setTextVisible(false);
    PB->setRange(0, 100);
    PB->setValue(0);
    const QColor navy(0, 0, 128);
    lblPercent = label("lblPercent", QString(), twips(5520, 4560, 555, 225), makeFont("Times New Roman", 9.75, true));
    lblPercent->setAlignment(Qt::AlignCenter);
    colour(lblPercent, navy);
    lblStatus = label("lblStatus", QString(), twips(120, 4905, 5595, 225), makeFont("Times New Roman", 9.75, true));
    colour(lblStatus, navy);
    lblFile = label("lblFile", QString(), twips(120, 5280, 5595, 225), makeFont("Times New Roman", 9.75, true));
    colour(lblFile, navy);

    const auto button = [this](const char *name, const QString &caption, const QString &tip, QRect r,
                               const QColor &back, void (frmUpdater::*slot)()) {
        auto *b = new FlatButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(r);
        b->setToolTip(tip);
        b->setAlwaysHighlighted(true);
        b->setFocusRect(true);
        b->setFont(makeFont("Arial", 9));
        // Cancel and Close pass an invalid colour, which keeps the button's own background.
        if (back.isValid())
            b->setBackColor(back);
        // Exceptions from a button's method stop here, as they must not reach the event loop. They
        // are logged under the button's name, without a message box.
        connect(b, &FlatButton::Click, this, [this, slot, name](int) {
            try {
                (this->*slot)();
            } catch (...) {
                logError(QLatin1String(name), 0, QStringLiteral("Unexpected error"));
            }
        });
        return b;
    };
    const QColor grey(224, 224, 224), blue(192, 192, 255), pink(255, 192, 192);
    m_cmdCheck = button("cmdCheck", QStringLiteral("Check for Update"), QStringLiteral("Check for Update Manually"),
                        twips(6360, 360, 2055, 375), grey, &frmUpdater::cmdCheck);
    m_cmdUpdate = button("cmdUpdate", QStringLiteral("Download  Update"),
                         QStringLiteral("Download the Latest Velmora Version Update"), twips(6360, 1080, 2055, 375),
                         grey, &frmUpdater::cmdUpdate);
    // Stays off until a check finds an update; from then on setBusy() decides it from m_info.
    m_cmdUpdate->setEnabled(false);
    m_cmdDownloadFull = button("cmdDownloadFull", QStringLiteral("Download Full Version"),
                               QStringLiteral("Download Full Install of Velmora"), twips(6360, 1800, 2055, 375), blue,
                               &frmUpdater::cmdDownloadFull);
    m_cmdSkins = button("cmdSkins", QStringLiteral("Download Skins"), QStringLiteral("Download Velmora Skins"),
                        twips(6360, 2520, 2055, 375), blue, &frmUpdater::cmdSkins);
    m_cmdDownloadHelp = button("cmdDownloadHelp", QStringLiteral("Download Help Files"),
                               QStringLiteral("Download the Latest Help Files"), twips(6360, 3240, 2055, 375), pink,
                               &frmUpdater::cmdDownloadHelp);
    m_cmdCancelUpdate = button("cmdCancelUpdate", QStringLiteral("Cancel Update"),
                               QStringLiteral("Cancel the Download / Update"), twips(6360, 4560, 1455, 255), QColor(),
                               &frmUpdater::cmdCancelUpdate);
    m_cmdCloseUpdate = button("cmdCloseUpdate", QStringLiteral("Close Updater"), QString(),
                              twips(6360, 5160, 1455, 375), QColor(), &frmUpdater::cmdCloseUpdate);
    // Where the font on this system is wider than the designed one, the
    // centred headings grow around their centre instead of being cut.
    for (QLabel *heading : {Label1, Label6}) {
        // The extra width is split over both sides, the odd pixel going right: 100 needed in 81 is
        // 19 more, so 9 to the left and 10 to the right.
        const int need = heading->sizeHint().width();
        if (need > heading->width())
            heading->setGeometry(heading->geometry().adjusted(-(need - heading->width()) / 2, 0,
                                                              (need - heading->width() + 1) / 2, 0));
    }
    CentreOnScreen(*this);
}

void frmUpdater::setStatus(const QString &text)
{
    // Long failure texts are cut to the window; the whole text is the tip.
    const int room = width() - lblStatus->x() - 4;
    lblStatus->setText(lblStatus->fontMetrics().elidedText(text, Qt::ElideRight, room));
    lblStatus->setToolTip(text);
    // Keeps the uncut text for Text(), since the label itself may hold a shortened one.
    lblStatus->setProperty("fullText", text);
    lblStatus->adjustSize();
}

FlatButton *frmUpdater::Button(const char *name) const
{
    return findChild<FlatButton *>(QLatin1String(name));
}

// Looks for a label, then a line edit, then a text edit of that name. An unknown name gives an
// empty text.
QString frmUpdater::Text(const char *name) const
{
    const QString n = QLatin1String(name);
    if (auto *l = findChild<QLabel *>(n))
        return l->property("fullText").isValid() ? l->property("fullText").toString() : l->text();
    if (auto *t = findChild<QLineEdit *>(n))
        return t->text();
    if (auto *t = findChild<QTextEdit *>(n))
        return t->toPlainText();
    return QString();
}

QString frmUpdater::InstalledVersion() const
{
    return txtCurrent->text();
}

void frmUpdater::Start()
{
    // The package manager owns a packaged program's files: nothing is
    // fetched, offered or overwritten.
    if (const QString package = program().SystemPackage; !package.isEmpty()) {
        m_packaged = true;
        lblInfo->hide();
        txtRelease->setPlainText(SystemPackageUpdateLine(package));
        // Close is not in this list, so the window can still be left by its button.
        for (FlatButton *b : {m_cmdCheck, m_cmdUpdate, m_cmdDownloadFull, m_cmdSkins, m_cmdDownloadHelp, m_cmdCancelUpdate})
            b->setEnabled(false);
        return;
    }
    // A usable version on the command line wins; the main program's file version is read only when
    // there is none.
    QString installed = InstalledVersionArgument(m_commandLine);
    if (installed.isEmpty())
        installed = ReadFileVersion(m_folder + QLatin1String(MainProgramName));
    txtCurrent->setText(installed);
    // With a version known, the check starts by itself. Without one only the message below
    // appears, because the version is the key into the update information.
    if (!installed.isEmpty()) {
        cmdCheck();
        return;
    }
    prompter().MessageBox(QStringLiteral("Velmora Not Found in Current Folder\r\nPlease run Updater from inside Velmora"),
                          int(Prompter::OkOnly) | int(Prompter::Critical), QStringLiteral("Velmora Updater"));
}

// ---- Buttons ----------------------------------------------------------------

void frmUpdater::cmdCheck()
{
    // The empty local path keeps the download in memory: begin() then sets no m_download, and
    // succeeded() verifies m_fileBytes.
    begin(Op::Check, QStringLiteral("update.inf"), QString());
    txtRelease->clear();
}

void frmUpdater::cmdUpdate()
{
    lblFile->setText(QStringLiteral("Downloading - ") + m_config.FileUrl(m_info.UpdateZip).toString());
    // The name comes from the last check's m_info; begin() refuses it when no check has succeeded
    // yet or when it is no plain file name.
    begin(Op::Update, m_info.UpdateZip, m_folder + m_info.UpdateZip);
}

void frmUpdater::cmdDownloadFull()
{
    lblFile->setText(QStringLiteral("Downloading - ") + m_config.FileUrl(m_info.FullInstall).toString());
    begin(Op::Full, m_info.FullInstall, m_folder + m_info.FullInstall);
}

void frmUpdater::cmdDownloadHelp()
{
    lblFile->setText(QStringLiteral("Downloading - ") + m_config.FileUrl(m_info.HelpFile).toString());
    begin(Op::Help, m_info.HelpFile, m_folder + m_info.HelpFile);
}

void frmUpdater::cmdSkins()
{
    // Where the client reads its skins from.
    const QString skins = m_folder + QStringLiteral("skins");
    // The folder must exist before the archive is stored there, because keepDownload() moves the
    // file by renaming and creates no folders.
    if (!PathExists(skins))
        QDir().mkpath(skins);
    lblFile->setText(QStringLiteral("Downloading - ") + m_config.FileUrl(m_info.SkinsFile).toString());
    begin(Op::Skins, m_info.SkinsFile, skins + QLatin1Char('/') + m_info.SkinsFile);
}

void frmUpdater::cmdCancelUpdate()
{
    // "100%" means the file is complete and only its signature or the installation remains, which
    // Cancel does not interrupt. The comparison needs exactly this spelling; the reset text "0 %"
    // has a blank.
    if (lblPercent->text() == QLatin1String("100%"))
        return;
    if (prompter().MessageBox(QStringLiteral("Are you sure you want to cancel the Download"), Prompter::YesNo,
                              QStringLiteral("Cancel Download")) != Prompter::Yes)
        return;
    // Asked after the answer, not before it, so the branch fits the transfer's state at that
    // moment.
    if (m_http->Running()) {
        m_http->Abort(QStringLiteral("Download aborted"));
        return;
    }
    // State 3 also stops a verification that onFinished() has queued, as that goes on only in
    // state 1.
    m_state = 3;
    setStatus(QStringLiteral("Download aborted"));
    PB->setValue(0);
    lblPercent->setText(QStringLiteral("0 %"));
}

void frmUpdater::cmdCloseUpdate()
{
    if (m_http->Running())
        m_http->Abort(QStringLiteral("Download aborted"));
    // Once a check has offered an update, closing by this button starts the main program, whether
    // or not the update was installed.
    if (m_offered)
        QProcess::startDetached(m_folder + QLatin1String(MainProgramName), {}, m_folder);
    close();
}

void frmUpdater::closeEvent(QCloseEvent *event)
{
    // An interrupted operation does nothing more that the user can see.
    m_http->disconnect(this);
    // The signals are disconnected first, so this stop does not lead back into onFinished() and
    // its status texts.
    if (m_http->Running())
        m_http->Abort();
    // A verification still waiting in the event queue sees that the state is no longer 1 and ends
    // without using the download.
    if (m_state == 1)
        m_state = 3;
    // Removes the parked file; m_download is empty for a check and after a file was moved to its
    // place.
    if (!m_download.isEmpty())
        QFile::remove(m_download);
    event->accept();
}

// ---- The operation's course -------------------------------------------------

void frmUpdater::begin(Op op, const QString &name, const QString &localPath)
{
    // A second request during an operation is dropped without a message, which protects the
    // members set below from being overwritten midway.
    if (m_op != Op::None)
        return;
    // Set before the tests below because failed() chooses its text and log label by m_op.
    // m_download is emptied for the same reason: failed() deletes whatever it names.
    m_op = op;
    m_name = name;
    m_fileBytes.clear();
    m_localPath = localPath;
    m_download.clear();
    if (op != Op::Check && !m_haveInfo) {
        failed(QStringLiteral("Check for an update first: no update information was read"), 0);
        return;
    }
    // update.inf may name anything: only plain file names reach a path.
    if (!IsPlainFileName(name)) {
        failed(QStringLiteral("The update information names no valid file (\"") + name + QStringLiteral("\")"), UnsafeName);
        return;
    }
    if (!localPath.isEmpty()) {
        // Unverified bytes never land where a real file lives.
        const QString parking = m_folder + QStringLiteral(".update-download/");
        QDir().mkpath(parking);
        // The parking folder lies inside the program folder, so the verified file can later be
        // moved by a rename.
        m_download = parking + name;
    }
    m_state = 1;
    m_fetchingSignature = false;
    setBusy(true);
    if (op == Op::Check)
        setCursor(Qt::WaitCursor);
    setStatus(QStringLiteral("Checking Download Site..."));
    PB->setMaximum(100);
    PB->setValue(0);
    lblPercent->setText(QStringLiteral("0 %"));
    // Copying the current limits keeps the times set in the constructor. MaxBytes has to be set
    // anew for each operation, since fetchSignature() leaves it at the small signature limit.
    HttpDownload::Limits limits = m_http->limits();
    limits.MaxBytes = op == Op::Check ? MaxInfoBytes : HttpDownload::Limits().MaxBytes;
    m_http->setLimits(limits);
    // An exception while starting ends the operation through trapped(), which otherwise would stay
    // marked as running.
    trapped("downLoadHTML", [&] { m_http->Start(m_config.FileUrl(name), m_download); });
}

void frmUpdater::onFinished(bool ok, const QString &error)
{
    // A result that arrives after the operation has ended is ignored.
    if (m_op == Op::None)
        return;
    // This holds for both transfers: when the .sig file cannot be fetched, the operation fails
    // like one whose file is missing.
    if (!ok) {
        failed(error, 0);
        return;
    }
    if (m_fetchingSignature) {
        // Used once the network's handler has returned: unpacking may ask.
        QMetaObject::invokeMethod(
            this,
            [this, signature = m_http->Data()] {
                // The queued call runs after the outer trapped() has returned, so it needs one of
                // its own. The signature was copied into the lambda and does not depend on a later
                // transfer.
                trapped("processWebData", [&] {
                    // Closed in between: nothing more is done.
                    if (m_state != 1)
                        endOperation(3);
                    else
                        succeeded(signature);
                });
            },
            Qt::QueuedConnection);
        return;
    }
    // The bytes of update.inf are taken now, because the signature comes next through the same
    // m_http. For the other operations the data is in the parked file.
    if (m_download.isEmpty())
        m_fileBytes = m_http->Data();
    setStatus(QStringLiteral("Finished downloading from ") + m_http->Host());
    // The bar needs a real range again before it can be shown full.
    if (PB->maximum() == 0)
        PB->setMaximum(100);
    PB->setValue(PB->maximum());
    lblPercent->setText(QStringLiteral("100%"));
    fetchSignature();
}

void frmUpdater::fetchSignature()
{
    // Set before the transfer starts: it makes the progress handlers keep still and tells
    // onFinished() that the next result is the signature.
    m_fetchingSignature = true;
    HttpDownload::Limits limits = m_http->limits();
    limits.MaxBytes = MaxSignatureBytes;
    m_http->setLimits(limits);
    trapped("downLoadHTML", [&] { m_http->Start(m_config.FileUrl(m_name + QStringLiteral(".sig")), QString()); });
}

void frmUpdater::succeeded(const QByteArray &signature)
{
    // A check is verified in memory, every other operation from its parked file. Both use the key
    // from the settings, and an empty key verifies nothing.
    const bool valid = m_download.isEmpty()
                           ? VerifyDetachedSignature(m_fileBytes, signature, m_config.PublicKey)
                           : VerifyFileSignature(m_download, signature, m_config.PublicKey);
    if (!valid) {
        failed(QStringLiteral("The signature of ") + m_name +
                   QStringLiteral(" does not check out against the release key: nothing downloaded was used"),
               SignatureFault);
        return;
    }
    if (m_op == Op::Check) {
        // On false checkRead() has already gone through failed(), so the operation must not be
        // ended a second time.
        if (checkRead(m_fileBytes))
            endOperation(2);
        return;
    }
    // These two are archives: installDownloaded() unpacks them from the parking folder and ends
    // the operation itself.
    if (m_op == Op::Update || m_op == Op::Skins) {
        installDownloaded();
        return;
    }
    // The verified file takes its place.
    if (!keepDownload())
        return;
    switch (m_op) {
    case Op::Full:
        // A program that cannot be started only changes the status line. The file is stored by
        // then, so the operation still ends as done.
        if (!startProgram(m_info.FullInstall))
            setStatus(QStringLiteral("Cannot start ") + m_info.FullInstall);
        break;
    case Op::Help:
        lblUp->setText(QStringLiteral("Download of Help Files SuccessFul"));
        lblUp->adjustSize();
        break;
    default:
        break;
    }
    endOperation(2);
}

// Moves the verified file from the parking folder to m_localPath. On false failed() has already
// ended the operation, and the caller has only to return.
bool frmUpdater::keepDownload()
{
    // QFile::rename() does not replace an existing file, so an earlier download of that name has
    // to go first.
    QFile::remove(m_localPath);
    if (!QFile::rename(m_download, m_localPath)) {
        errorBox(QStringLiteral("writeFile"), 75, QStringLiteral("Path/File access error"));
        failed(QStringLiteral("Cannot store ") + m_localPath, 0);
        return false;
    }
    // The file no longer belongs to the operation, so endOperation() finds nothing to delete.
    m_download.clear();
    return true;
}

// Ends the operation as failed and shows why. A logNumber of 0 means no line in the error log.
// endOperation() comes last because it resets m_op, which the text and the label are chosen by.
void frmUpdater::failed(const QString &why, int logNumber)
{
    if (!m_download.isEmpty())
        QFile::remove(m_download);
    setStatus(why);
    // Nothing failed stands at "100%", where Cancel would do nothing.
    PB->setValue(0);
    lblPercent->setText(QStringLiteral("0 %"));
    if (m_op == Op::Check) {
        txtRelease->setPlainText(
            QStringLiteral("Update File Not Found, Web Site down temporarily, please try again another day.") +
            (logNumber ? QStringLiteral("\n") + why : QString()));
    }
    if (logNumber) {
        // Indexed by the numeric value of Op, so the order must follow the enumeration; a new
        // operation needs its entry here.
        static const char *const labels[] = {"", "cmdCheck:3", "cmdUpdate", "cmdDownloadFull:3:3", "cmdDownloadHelp",
                                             "cmdSkins:5"};
        logError(QLatin1String(labels[int(m_op)]), logNumber, why);
    }
    endOperation(3);
}

void frmUpdater::endOperation(int state)
{
    m_state = state;
    // A body of unknown length turned the bar into a busy indicator.
    if (PB->maximum() == 0)
        PB->setMaximum(100);
    if (state == 3) {
        PB->setValue(0);
        lblPercent->setText(QStringLiteral("0 %"));
    }
    m_op = Op::None;
    m_fetchingSignature = false;
    // A path still set here is a file that was not moved to its place, such as an archive that
    // could not be unpacked.
    if (!m_download.isEmpty())
        QFile::remove(m_download);
    m_download.clear();
    // rmdir() removes only an empty folder, so it leaves the parking folder alone while a file is
    // in it.
    QDir().rmdir(m_folder + QStringLiteral(".update-download"));
    unsetCursor();
    setBusy(false);
    // Sent last, when m_op is None and the buttons are set, so a receiver may begin the next
    // operation at once.
    emit OperationEnded();
}

// Stores the verified update.inf, reads it into m_info and shows the decision. It returns false
// only when the file could not be written, and then the operation is already over.
bool frmUpdater::checkRead(const QByteArray &bytes)
{
    // Read through the INI layer like every settings file, then removed.
    const QString path = m_folder + QStringLiteral("update.inf");
    if (!GuardedFile::replaceWhole(path, bytes)) {
        logError(QStringLiteral("cmdCheck:3"), 75, QStringLiteral("Path/File access error"));
        errorBox(QStringLiteral("writeFile"), 75, QStringLiteral("Path/File access error"));
        failed(QStringLiteral("Cannot store ") + path, 0);
        return false;
    }
    // The version shown is the key under which ReadUpdateInfo() looks up the archive and the
    // program to start.
    const QString installed = txtCurrent->text();
    m_info = ReadUpdateInfo(path, installed);
    m_haveInfo = true;
    // The values now live in m_info, which the download buttons and setBusy() use from here on.
    QFile::remove(path);
    txtUpdate->setText(m_info.Version);
    txtReleaseDate->setText(m_info.DOR);
    QString notes;
    for (const QString &line : m_info.Info)
        notes += line + QLatin1Char('\n');
    // A copy: it is changed in the cases below and takes effect only with setFont() after the
    // switch. The reinstall case leaves the weight as it was.
    QFont bold = txtUpdate->font();
    switch (DecideUpdate(installed, m_info)) {
    case UpdateDecision::NeedsReinstall:
        lblUp->setText(QStringLiteral("Needs Re-Install - Select Download Full Version"));
        // The update archive is not offered here; the notes get a lead text that points to the
        // reinstall.
        m_cmdUpdate->setEnabled(false);
        notes = QStringLiteral("Newer Version of Velmora needs a Reinstall to run,\nIn order for the New version of "
                               "Velmora to work properly\n\n") +
                notes;
        break;
    case UpdateDecision::NoUpdate:
        lblUp->setText(QStringLiteral("No Update Available"));
        bold.setBold(false);
        txtUpdate->setEnabled(false);
        break;
    case UpdateDecision::UpdateAvailable:
        lblUp->setText(QStringLiteral("Update Available"));
        bold.setBold(true);
        txtUpdate->setEnabled(true);
        // setBusy(false) in endOperation() repeats this decision from the same version and m_info,
        // so the button stays on afterwards.
        m_cmdUpdate->setEnabled(true);
        m_cmdUpdate->setBackColor(QColor(255, 128, 128));
        m_offered = true;
        break;
    }
    txtUpdate->setFont(bold);
    lblUp->adjustSize();
    txtRelease->setPlainText(notes);
    return true;
}

// Unpacks the parked archive, an update into the program folder and skins into their subfolder.
// The archive is moved to its final place only after that succeeded.
void frmUpdater::installDownloaded()
{
    CGUnzipFiles unzip;
    unzip.ZipFileName = m_download;
    unzip.HonorDirectories = true;
    unzip.OverWriteFiles = true;
    // May open a prompt, which is why onFinished() queues this work instead of doing it in the
    // network's handler.
    unzip.AskPassword = [] {
        return prompter().InputBox(QStringLiteral("Please Enter The Password!"), QStringLiteral("Velmora Updater"),
                                   QString());
    };
    const bool program = m_op == Op::Update;
    int rc = 0;
    if (program) {
        // Nothing is swapped under a running main program.
        QLockFile mainLock(m_folder + QLatin1String(MainProgramLockName));
        // With 0 a lock is not taken for stale because of its age, so a main program that has been
        // open for hours still counts as running.
        mainLock.setStaleLockTime(0);
        // Tries once without waiting. When the lock is held, nothing has been unpacked yet, and
        // endOperation() deletes the parked archive.
        if (!mainLock.tryLock(0)) {
            const QString why = QStringLiteral("Velmora is running: close it before updating. Nothing was changed.");
            prompter().MessageBox(why, int(Prompter::OkOnly) | int(Prompter::Critical), QStringLiteral("Velmora Updater"));
            setStatus(why);
            endOperation(3);
            return;
        }
        unzip.ExtractDir = m_folder;
        // mainLock lives until the end of this block, so it is held for the whole unpacking and
        // released before any program is started below.
        rc = unzip.Unzip();
    } else {
        unzip.ExtractDir = m_folder + QStringLiteral("skins");
        rc = unzip.Unzip();
    }
    // Any result but 0 is a failure. Its text goes to the log, the status line and a message box,
    // and the archive is deleted by endOperation().
    if (rc != 0) {
        logError(QLatin1String(program ? "cmdUpdate" : "cmdSkins:5"), UnpackFault, unzip.GetLastMessage());
        setStatus(unzip.GetLastMessage());
        prompter().MessageBox(unzip.GetLastMessage(),
                              program ? int(Prompter::OkOnly) | int(Prompter::Critical) : int(Prompter::OkOnly),
                              program ? QStringLiteral("Velmora Updater") : QString());
        endOperation(3);
        return;
    }
    // Only an archive that was unpacked stays, as the downloads do.
    if (!keepDownload())
        return;
    if (program) {
        // The name test comes first, so for the main program's own name nothing is started and no
        // failure is shown. A failed start changes only the status line; the update still counts
        // as done.
        if (!NamesNoUpdateProgram(m_info.UpdateExe) && !startProgram(m_info.UpdateExe))
            setStatus(QStringLiteral("Cannot start ") + m_info.UpdateExe);
        lblUp->setText(QStringLiteral("Update SuccessFul"));
    } else {
        lblUp->setText(QStringLiteral("Download of Skins SuccessFul"));
    }
    lblUp->adjustSize();
    endOperation(2);
}

bool frmUpdater::startProgram(const QString &name)
{
    // UpdateExe is not a downloaded name and so never passed the test in begin(); it is tested
    // here before it becomes a path.
    if (!IsPlainFileName(name))
        return false;
    const QString path = m_folder + name;
    QFile file(path);
    if (!file.exists())
        return false;
    // A downloaded or unpacked file may lack the right to execute. The bits are added to those it
    // has.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return QProcess::startDetached(path, {}, m_folder);
}

// Cancel is left out, so it stays usable during an operation.
void frmUpdater::setBusy(bool busy)
{
    m_cmdCheck->setEnabled(!busy);
    m_cmdCloseUpdate->setEnabled(!busy);
    m_cmdDownloadFull->setEnabled(!busy);
    m_cmdSkins->setEnabled(!busy);
    m_cmdDownloadHelp->setEnabled(!busy);
    // Worked out anew each time instead of restored, so the button follows the latest check and
    // stays off before the first one.
    m_cmdUpdate->setEnabled(!busy && m_haveInfo &&
                            DecideUpdate(txtCurrent->text(), m_info) == UpdateDecision::UpdateAvailable);
}

void frmUpdater::logError(const QString &label, int number, const QString &text)
{
    WriteUpdateErrorLog(m_folder, QStringLiteral("frmUpdater"), label, number, text);
}

// Runs body and turns any exception into a message box and a failed operation. The result is true
// only when body ran to its end.
bool frmUpdater::trapped(const char *procedure, const std::function<void()> &body)
{
    qint32 number = 0;
    QString text;
    try {
        body();
        return true;
    } catch (const RuntimeError &e) {
        // The catch order matters: bad_alloc derives from std::exception and would lose its own
        // number and text if it came later. Exceptions without a number are reported as 0.
        number = e.number();
        text = e.text();
    } catch (const std::bad_alloc &) {
        number = 7;
        text = QStringLiteral("Out of memory");
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    const QString why = errorBox(QLatin1String(procedure), number, text);
    // Left waiting, the operation would keep every button but Cancel off
    // until the window closed: it ends as failed instead.
    if (m_op != Op::None) {
        // A running transfer has to be stopped, and gets the reason along; with none running,
        // failed() ends the operation directly.
        if (m_http->Running())
            m_http->Abort(why);
        else
            failed(why, 0);
    }
    return false;
}

// Shows the error and returns the same text, which trapped() passes on as the reason. A failed
// store reads "Error 75 (Path/File access error) in procedure writeFile of Form frmUpdater".
QString frmUpdater::errorBox(const QString &procedure, qint32 number, const QString &text)
{
    QString box = QStringLiteral("Error ") + QString::number(number) + QStringLiteral(" (") + text +
                  QStringLiteral(") in procedure ") + procedure + QStringLiteral(" of Form frmUpdater");
    if (procedure == QLatin1String("downLoadHTML"))
        box += QStringLiteral(":0");
    // Not waited for: the download's handlers run on its socket's events.
    prompter().Ask(box, int(Prompter::OkOnly), QStringLiteral("Velmora Updater"), nullptr, this);
    return box;
}
