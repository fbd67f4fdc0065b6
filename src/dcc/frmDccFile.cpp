#include "dcc/frmDccFile.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "core/SecondTicks.h"
#include "core/IniHelpers.h"
#include "core/ListHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "core/TextHelpers.h"
#include "dcc/AddressHelpers.h"
#include "dcc/DccProtocol.h"
#include "dcc/clsConnection.h"
#include "platform/GuardedFile.h"
#include "dcc/clsDccServer.h"
#include "dcc/DccPorts.h"
#include "dcc/clsGenericServer.h"
#include "dcc/frmDCCAccept.h"
#include "platform/GuardedFile.h"
#include "windows/ChatWindowSupport.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"

namespace {
const QString FileModule = QStringLiteral("frmDccFile");
const QString CrLf = QStringLiteral("\r\n");

int fileSlot(int n)
{
    return program().ColorSlots[size_t(n)];
}

bool keyIsOne(const IniKey &key)
{
    return ReadKey(program().MainIniPath, key) == QLatin1String("1");
}

// Nearest whole number, halves to even.
qint64 roundEven(double v)
{
    return qint64(std::nearbyint(v));
}

// Elapsed time as shown: tenths of a second under a minute (a fast transfer
// would read as no time at all), whole seconds beyond.
QString elapsedText(qint64 ms)
{
    if (ms < 60000)
        return FormatDuration(std::round(double(ms) / 100.0) / 10.0, false);
    return FormatDuration(double(ms / 1000), true);
}
} // namespace

frmDccFile::frmDccFile(QWidget *parent) : ChildWindowBase(WindowKind::DccFile, parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmDccFile"));
    setWindowTitle(QStringLiteral("DCC File"));
    // Through the program's opener: a failure is a console line, not silence.
    OpenWithDesktop = [](const QUrl &url) { HandToOpener(url); };
    StartProgram = [](const QString &program, const QStringList &args, const QString &folder) {
        return QProcess::startDetached(program, args, folder);
    };
    buildForm();
    tmrTimeOut = new SecondTicks(this);
    tmrResumeAccept = new QTimer(this);
    tmrResumeAccept->setInterval(ResumeAcceptMs);
    m_lowWaterWatch = new QTimer(this);
    m_lowWaterWatch->setInterval(LowWaterWatchMs);
    connect(m_lowWaterWatch, &QTimer::timeout, this,
            [this] { Guarded(FileModule, QStringLiteral("LowWater"), [&] { watchLowWater(); }); });
    tmrResumeAccept->setSingleShot(true);
    m_infoLater = new QTimer(this);
    m_infoLater->setSingleShot(true);
    connect(m_infoLater, &QTimer::timeout, this, [this] {
        Guarded(FileModule, QStringLiteral("UpdateInfo"), [&] {
            if (m_connectedState != 2 || m_fileComplete)
                return;
            if (strType != 1)
                showIncoming(m_lastArrived);
            m_lastInfo.restart();
            UpdateInfo();
        });
    });
    connect(tmrTimeOut, &SecondTicks::timeout, this, [this] { Guarded(FileModule, QStringLiteral("TimeOut"), [&] { TimeOutTick(); }); });
    connect(tmrResumeAccept, &QTimer::timeout, this, [this] {
        Guarded(FileModule, QStringLiteral("ResumeAccept"), [&] {
            if (!m_waitingAccept)
                return;
            m_waitingAccept = false;
            console(QStringLiteral("* DCC Resume not accepted by ") + strNick + QStringLiteral(" (") + strFileName +
                        QLatin1Char(')'),
                    19);
            setStatus(QStringLiteral("DCC Resume not accepted") + CrLf + QStringLiteral("Connection Closed"));
            setWindowTitle(QStringLiteral("DCC File Receive - Stopped"));
            tmrTimeOut->stop();
            if (Silent)
                unloadSoon();
        });
    });
    Guarded(FileModule, QStringLiteral("Form_Load"), [&] {
        // A value that is no number waits the default time, not one second.
        const std::optional<double> limit = IniDouble(ReadKey(program().MainIniPath, Ini::Dcc::DCCSendTimeout));
        m_timeOutLimit = limit && *limit >= 0 && *limit <= 32767 ? int(*limit) : 120;
        m_chunk = std::max<qint64>(program().DccPacketSize, FileBlock);
    });
    tmrTimeOut->start();
}

frmDccFile::~frmDccFile()
{
    if (!m_unloaded)
        queryUnload();
}

void frmDccFile::buildForm()
{
    resize(356, 333);
    m_pic = new QWidget(this);
    // A grid in place of widths set on every resize: each value runs from
    // its caption to the panel's right edge, as the panel's width less the
    // caption's room gave it, and the bar takes the whole width.
    auto *grid = new QGridLayout(m_pic);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setVerticalSpacing(2);
    const char *captions[10] = {"File:",   "Size:",        "From:",   "Bytes/Sec:",      "Sent:",
                                "Time Elapsed:", "Status:", "Time Remaining:", "Received:", "Folder:"};
    auto value = [this](const char *name) {
        auto *l = new QLabel(QStringLiteral("N/A"), m_pic);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    lblFile = value("lblFile");
    lblFolder = value("lblFolder");
    lblSize = value("lblSize");
    lblNick = value("lblNick");
    lblBytesSec = value("lblBytesSec");
    lblSentRecd = value("lblSentRecd");
    lblReceived = value("lblReceived");
    lblElapsed = value("lblElapsed");
    lblRemaining = value("lblRemaining");
    lblStatus = value("lblStatus");
    lblStatus->setText(QString());
    lblStatus->setMinimumHeight(2 * fontMetrics().height());
    lblStatus->setStyleSheet(QStringLiteral("color: #800000"));
    QLabel *values[10] = {lblFile, lblSize, lblNick, lblBytesSec, lblSentRecd, lblElapsed, lblStatus, lblRemaining,
                          lblReceived, lblFolder};
    const int order[10] = {0, 9, 1, 2, 3, 4, 8, 5, 7, 6};
    for (int row = 0; row < 10; ++row) {
        const int i = order[row];
        m_caption[i] = new QLabel(QString::fromLatin1(captions[i]), m_pic);
        grid->addWidget(m_caption[i], row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(values[i], row, 1, Qt::AlignTop);
    }
    pBar = new QProgressBar(m_pic);
    pBar->setObjectName(QStringLiteral("pBar"));
    pBar->setRange(0, 1);
    pBar->setValue(0);
    grid->addWidget(pBar, 10, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto button = [this](const QString &text, const QString &tip, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(tip);
        return b;
    };
    cmdExplore = button(QStringLiteral("&Explore"), QStringLiteral("Explore the Folder the File is in"), "cmdExplore");
    cmdOpen = button(QStringLiteral("&Open"), QStringLiteral("Open/Execute the File"), "cmdOpen");
    cmdScan = button(QStringLiteral("&Cancel"), QString(), "cmdScan");
    cmdClose = button(QStringLiteral("&Close"), QStringLiteral("Close this window"), "cmdClose");
    cmdExplore->hide();
    cmdOpen->hide();
    connect(cmdScan, &QPushButton::clicked, this, [this] { Guarded(FileModule, QStringLiteral("cmdScan"), [&] { cmdScan_Click(); }); });
    connect(cmdOpen, &QPushButton::clicked, this, [this] { Guarded(FileModule, QStringLiteral("cmdOpen"), [&] { cmdOpen_Click(); }); });
    connect(cmdExplore, &QPushButton::clicked, this,
            [this] { Guarded(FileModule, QStringLiteral("cmdExplore"), [&] { cmdExplore_Click(); }); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { Guarded(FileModule, QStringLiteral("Close:"), [&] { cmdClose_Click(); }); });
}

// ---- Set-up by the opener ---------------------------------------------------

void frmDccFile::SetReceive(const QString &nick, const QString &dottedAddress, qint32 port, clsServer *server,
                            const QString &fullPath, qint64 size, bool resume)
{
    strType = 0;
    strNick = nick;
    strIP = dottedAddress;
    lngPort = port;
    setServer(server);
    strFullPath = fullPath;
    strFileName = FileNamePart(fullPath);
    lngFileSize = size;
    ResumeFile = resume;
    lblFile->setText(strFileName);
    lblFolder->setText(FolderPart(fullPath));
    lblNick->setText(nick);
    lblSize->setText(FormatSize(size));
}

void frmDccFile::SetServerReceive(const QString &nick, const QString &address, qint32 port, clsServer *server,
                                  qint32 socket, const QString &fullPath, qint64 size, bool resume)
{
    SetReceive(nick, address, port, server, fullPath, size, resume);
    strType = 2;
    DCCServerSocket = socket;
}

void frmDccFile::SetSend(const QString &nick, qint32 port, clsServer *server, const QString &fullPath,
                         const QString &offeredName, qint64 size, bool silent)
{
    strType = 1;
    strNick = nick;
    strIP.clear();
    lngPort = port;
    setServer(server);
    strFullPath = fullPath;
    strFileName = offeredName;
    lngFileSize = size;
    lblFile->setText(FileNamePart(fullPath));
    lblFolder->setText(FolderPart(fullPath));
    lblNick->setText(nick);
    lblSize->setText(FormatSize(size));
    if (silent) {
        hide();
        setWindowState(windowState() | Qt::WindowMinimized);
        Silent = true;
    }
}

bool frmDccFile::OfferOpen() const
{
    return strType == 1 && !m_sendStarted && !m_closing && (m_listener || m_socket);
}

QString frmDccFile::serverName() const
{
    return Server() ? Server()->ServerSetting(1) : QString();
}

// ---- Start --------------------------------------------------------------------

void frmDccFile::Activated()
{
    Guarded(FileModule, QStringLiteral("Activate:1"), [&] { ChildWindowBase::Activated(); });
    if (Server())
        program().CurrentServerKey = Server()->CollectionKey();
    Begin();
    Guarded(FileModule, QStringLiteral("Activate:4"), [&] {
        MainWindowLink &host = MainWindow();
        host.ClearNickList();
        host.SetNickListHeader(QStringLiteral("Dcc File:") + strNick);
        DrawBar();
        host.RepaintNickPanel();
        host.FocusInput(QStringLiteral("frmDccFile Activate"), false);
    });
    FormResize();
}

void frmDccFile::setScale(qint64 divisor)
{
    m_scale = lngFileSize > 0 ? roundEven(double(lngFileSize) / double(divisor)) + 1 : 1;
    const qint64 maximum = lngFileSize > 0 ? lngFileSize / m_scale : 1;
    pBar->setRange(0, int(std::max<qint64>(1, maximum)));
    pBar->setValue(0);
}

void frmDccFile::setProgress(qint64 value)
{
    // Counts never pass the offered size (nothing past it is written or
    // sent), so the bar has no value beyond its maximum to refuse.
    pBar->setValue(int(std::clamp<qint64>(value / m_scale, 0, pBar->maximum())));
}

void frmDccFile::Begin()
{
    if (m_activated || m_closing)
        return;
    m_activated = true;
    Guarded(FileModule, QStringLiteral("Activate:3"), [&] {
        switch (strType) {
        case 0:
            setWindowTitle(QStringLiteral("DCC File Receive ") + strNick + QLatin1Char('@') + strIP + QStringLiteral(" {") +
                           serverName() + QLatin1Char('}'));
            setScale(32000);
            lngTotalReceived = 0;
            m_ticks = 0;
            tmrTimeOut->start();
            if (ResumeFile) {
                // Connecting before the sender took the resume would let it
                // start at 0 while this side appends.
                m_waitingAccept = true;
                setStatus(QStringLiteral("Waiting for DCC ACCEPT ..."));
                tmrResumeAccept->start();
            } else {
                connectToPeer();
            }
            break;
        case 1: {
            m_caption[2]->setText(QStringLiteral("To:"));
            lngTotalReceived = 0;
            if (lngFileSize > 0) {
                setScale(16384);
            } else {
                m_scale = 1;
                pBar->setRange(0, 1);
            }
            m_ticks = 0;
            // The port listens before the offer names it: a quick peer would
            // find it shut, and a port that cannot listen sends no offer.
            m_listener = new clsGenericServer(this);
            connect(m_listener.data(), &clsGenericServer::OnConnectRequest, this, [this](qint32 id) {
                Guarded(FileModule, QStringLiteral("DCCSocket_ConnectionRequest"), [&] { connectionRequest(id); });
            });
            connect(m_listener.data(), &clsGenericServer::OnListen, this, [this](qint32 id) {
                Guarded(FileModule, QStringLiteral("DCCSocket_Listen"), [&] { offer(id != 0); });
            });
            m_listener->ListenFirstFree(lngPort, DccPortsAfter(lngPort));
            break;
        }
        case 2:
            setWindowTitle(QStringLiteral("DCC Server File Receive ") + strNick + QLatin1Char('@') + strIP +
                           QStringLiteral(" {") + serverName() + QLatin1Char('}'));
            setScale(32000);
            lngTotalReceived = 0;
            setStatus(QStringLiteral("Waiting to Connection (DCC Server) ..."));
            // The time-out is not stopped: it watches this receive for a
            // peer that goes quiet, as it does a connected one.
            m_ticks = 0;
            if (openTarget())
                m_connectedState = 2;
            break;
        default:
            break;
        }
    });
}

void frmDccFile::offer(bool listening)
{
    if (!listening) {
        setWindowTitle(QStringLiteral("DCC File Send - Error"));
        setStatus(QStringLiteral("Unable to listen on port ") + QString::number(lngPort) + CrLf +
                  m_listener->ListenError());
        console(QStringLiteral("* DCC File Send - Unable to listen on port ") + QString::number(lngPort) +
                    QStringLiteral(": no offer sent"),
                12);
        tmrTimeOut->stop();
        cmdScan->setText(QStringLiteral("&Re-send"));
        return;
    }
    // Another port of the range when the chosen one was taken.
    lngPort = m_listener->ListenPort();
    if (clsServer *server = Server()) {
        for (const QString &line :
             DccFileOfferLines(strNick, DccOfferAddress(server), lngPort, strFileName, lngFileSize))
            server->SendRaw(line);
    }
    setStatus(QStringLiteral("Sending DCC Send Request") + CrLf + QStringLiteral("Waiting for Connection ..."));
    tmrTimeOut->start();
    setWindowTitle(QStringLiteral("DCC File Send - Waiting for Connection"));
}

void frmDccFile::ResumeAccepted(qint64 position)
{
    if (strType != 0 || !m_waitingAccept)
        return;
    m_waitingAccept = false;
    tmrResumeAccept->stop();
    const qint64 local = QFileInfo(strFullPath).size();
    if (position != local) {
        console(QStringLiteral("* DCC Resume refused - ") + strNick + QStringLiteral(" accepted position ") +
                    QString::number(position) + QStringLiteral(", the local file holds ") + QString::number(local),
                12);
        setStatus(QStringLiteral("DCC File Receive Failed") + CrLf + QStringLiteral("Resume position mismatch"));
        setWindowTitle(QStringLiteral("DCC File Receive - Failed"));
        tmrTimeOut->stop();
        return;
    }
    connectToPeer();
}

void frmDccFile::connectToPeer()
{
    setStatus(QStringLiteral("Waiting for Connection ..."));
    m_ticks = 0;
    // Read straight into the file's buffer: the connection keeps no copy.
    adoptSocket(clsConnection::ConnectTo(strIP, quint16(std::clamp(lngPort, 0, 65535)), 1, this,
                                         clsConnection::ReadMode::Direct));
    connect(m_socket.data(), &clsConnection::Connected, this,
            [this] { Guarded(FileModule, QStringLiteral("DCC Connect:"), [&] { connected(); }); });
}

void frmDccFile::adoptSocket(clsConnection *socket)
{
    m_socket = socket;
    // The send queue is refilled as the kernel takes it, not only on
    // acknowledgements, so a peer that acknowledges late never stalls it.
    if (strType == 1)
        connect(socket, &clsConnection::SendProgress, this, [this] {
            if (m_sendStarted)
                Guarded(FileModule, QStringLiteral("SendProgress"), [&] {
                    fillWindow();
                    progressSoon();
                });
        });
    connect(socket, &clsConnection::DataArrive, this, [this] {
        Guarded(FileModule, strType == 1 ? QStringLiteral("DataArrival:") : QStringLiteral("ParseData:"), [&] {
            if (strType == 1)
                ackArrival();
            else
                dataArrival();
        });
    });
    connect(socket, &clsConnection::Closed, this,
            [this] { Guarded(FileModule, QStringLiteral("DCCSocket_Close"), [&] { socketClosed(); }); });
    connect(socket, &clsConnection::Error, this, [this](qint32, int number, const QString &text) {
        Guarded(FileModule, QStringLiteral("DCCSocket_Error"), [&] { socketError(number, text); });
    });
}

bool frmDccFile::openTarget()
{
    const QString folder = FolderPart(strFullPath);
    if (!folder.isEmpty() && !PathExists(folder))
        MakeReceiveFolder(folder);
    lngTotalReceived = 0;
    // Never through a link, never into a FIFO or a device (refused without
    // blocking), and readable by the user alone.
    GuardedFile::WriteOptions options;
    options.mode = ResumeFile ? GuardedFile::WriteMode::Update : GuardedFile::WriteMode::Replace;
    options.noLinks = true;
    int fd = -1;
    if (const GuardedFile::WriteResult opened = GuardedFile::openForWriting(fd, strFullPath, options); !opened) {
        const int err = opened.error;
        if (!opened.refused)
            LogError(FileModule, QStringLiteral("DCC Connect:6"), err == ENOENT ? 76 : 75, opened.problem);
        dropSockets();
        pBar->setValue(pBar->maximum());
        setWindowTitle(QStringLiteral("DCC File Receive - Failed"));
        if (err == ENOENT) {
            console(QStringLiteral("* DCC File Error - Path not found ") + strFullPath, 12, false);
            setStatus(QStringLiteral("DCC File Receive Failed") + CrLf + QStringLiteral("Path Error (") + strFullPath +
                      QLatin1Char(')'));
        } else {
            console(QStringLiteral("* DCC File Error - Path not Accessible for ") + strFullPath, 12, false);
            setStatus(QStringLiteral("DCC File Receive Failed") + CrLf + QStringLiteral("File Access Error"));
        }
        return false;
    }
    // Blocks are written whole as they come, before they are acknowledged.
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (ResumeFile) {
        lngTotalReceived = m_file.size();
        if (lngTotalReceived > lngFileSize) {
            // Never continue past the end of the offer.
            m_file.close();
            dropSockets();
            setWindowTitle(QStringLiteral("DCC File Receive - Failed"));
            setStatus(QStringLiteral("DCC File Receive Failed") + CrLf + QStringLiteral("Local file is longer"));
            console(QStringLiteral("* DCC File Error - the local file is longer than the offer: ") + strFullPath, 12,
                    false);
            return false;
        }
        m_file.seek(lngTotalReceived);
    }
    lngFileStart = lngTotalReceived;
    m_ackSent = lngTotalReceived;
    m_started.start();
    m_lastInfo.start();
    return true;
}

void frmDccFile::connected()
{
    m_connectedState = 2;
    // From here on the time-out watches for a stalled peer (every network
    // wait has a deadline), where it used to stop.
    m_ticks = 0;
    setWindowTitle(QStringLiteral("DCC File Receive - Connected"));
    const QPointer<frmDccFile> alive(this);
    raiseEvent(QStringLiteral("ONFILECONNECT"), {QStringLiteral("INBOUND"), strNick});
    if (!alive)
        return;
    if (!openTarget())
        return;
    if (lngTotalReceived >= lngFileSize && lngFileSize > 0)
        completeReceive();
}

// ---- Sending ------------------------------------------------------------------

void frmDccFile::connectionRequest(qint32 listener)
{
    if (!m_listener || m_socket)
        return;
    clsConnection *peer = m_listener->Accept(listener);
    if (!peer)
        return;
    // One receiver per offer.
    m_listener->StopListening();
    peer->setParent(this);
    adoptSocket(peer);
    m_connectedState = 2;
    m_ticks = 0;
    setWindowTitle(QStringLiteral("DCC Send - Connected"));
    console(QStringLiteral("* DCC File Send - Connection Accepted from ") + strNick, 18);
    // The time counts from here: what the user waits for.
    m_started.start();
    m_lastInfo.start();
    setStatus(QStringLiteral("Connection Accepted"));
    m_sendStarted = false;
    const QPointer<frmDccFile> alive(this);
    raiseEvent(QStringLiteral("ONFILECONNECT"), {QStringLiteral("OUTBOUND"), strNick});
    // A resume is settled before the receiver connects, so the data goes at
    // once: waiting for one here only idles the transfer.
    if (alive && !m_closing && m_socket && !m_sendStarted)
        startSending(lngFileStart);
}

void frmDccFile::StartResume(qint64 position)
{
    if (strType != 1)
        return;
    if (m_sendStarted) {
        // Too late: the data from the old start is already on its way.
        console(QStringLiteral("--> DCC RESUME from ") + strNick + QStringLiteral(" came after the send started"), 12);
        return;
    }
    lngFileStart = position;
    if (position >= lngFileSize) {
        console(QStringLiteral("--> DCC File Resumed stopped, current file size equal to resume file position"), 11,
                false);
        stopSend(QString());
        cmdScan->hide();
        return;
    }
    // The receiver connects once it has the acceptance, so the resume is
    // told when it is taken; the first block leaves from here as soon as the
    // receiver connects.
    console(QStringLiteral("--> DCC File Resumed from ") + QString::number(position), 11, false);
}

void frmDccFile::startSending(qint64 offset)
{
    m_sendStarted = true;
    // The file stays open for the whole send and is read in large blocks
    // (opening it for every block of a window of megabytes is what held the
    // sender back). Qt's own buffer would only add a copy. The file is
    // streamed, not capped, but a FIFO put in its place must not block here.
    QString problem;
    if (!GuardedFile::openStream(m_file, strFullPath, QIODevice::ReadOnly | QIODevice::Unbuffered, &problem)) {
        if (!problem.isEmpty()) {
            stopSend(QStringLiteral("* DCC - Not Sending ") + strFullPath + QStringLiteral(": it is not a regular file"));
            return;
        }
        LogError(FileModule, QStringLiteral("StartSending:1"), 53, QStringLiteral("File not found"));
        return;
    }
    lngFileStart = offset;
    m_sent = offset;
    m_acked = offset;
    m_sendEnd = std::min(lngFileSize, m_file.size());
    if (!m_file.seek(offset)) {
        LogError(FileModule, QStringLiteral("StartSending:2"), 63, m_file.errorString());
        return;
    }
    lngTotalReceived = offset;
    setStatus(QStringLiteral("Connection Established") + CrLf + QStringLiteral("Sending File ..."));
    fillWindow();
    UpdateInfo();
}

void frmDccFile::fillWindow()
{
    if (!m_socket || !m_file.isOpen())
        return;
    // Bounded twice: by what the receiver has not acknowledged yet and by
    // what the socket still holds, so each call does a bounded amount.
    while (m_sent < m_sendEnd && m_sent - m_acked < SendWindow && m_socket->BytesQueued() < SocketQueue) {
        const qint64 want = std::min({m_chunk, m_sendEnd - m_sent, SendWindow - (m_sent - m_acked)});
        const QByteArray block = m_file.read(want);
        if (block.isEmpty())
            break;
        if (m_socket->Send(block) < 0)
            break;
        m_sent += block.size();
    }
    lngTotalReceived = m_sent;
}

void frmDccFile::ackArrival()
{
    if (!m_socket)
        return;
    QByteArray data;
    QByteArray chunk;
    while (m_socket && m_socket->Recv(chunk) > 0)
        data += chunk;
    m_ticks = 0;
    if (!m_sendStarted)
        startSending(lngFileStart);
    for (const quint32 ack : m_acks.Feed(data)) {
        const qint64 pos = AckPosition(ack, m_sent);
        if (pos > m_acked)
            m_acked = pos;
    }
    if (m_acked >= lngFileSize) {
        completeSend();
        return;
    }
    fillWindow();
    progressSoon();
}

void frmDccFile::progressSoon()
{
    if (m_lastInfo.elapsed() >= 200) {
        m_lastInfo.restart();
        UpdateInfo();
    } else {
        infoLater();
    }
}

void frmDccFile::infoLater()
{
    // A burst followed by a pause would otherwise leave the window showing
    // the state before the burst for as long as the pause lasts.
    if (!m_infoLater->isActive())
        m_infoLater->start(int(std::clamp<qint64>(200 - m_lastInfo.elapsed(), 0, 200)));
}

void frmDccFile::showIncoming(qint64 arrived)
{
    // Grouped by thousands with commas, whatever the desktop's locale.
    QLocale grouped = QLocale::c();
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    setStatus(QStringLiteral("DCC File Receive") + CrLf + QStringLiteral("Incoming packet : ") +
              grouped.toString(arrived) + QStringLiteral(" bytes"));
}

void frmDccFile::completeSend()
{
    tmrTimeOut->stop();
    lngTotalReceived = lngFileSize;
    setStatus(QStringLiteral("DCC File Send Complete") + CrLf + QStringLiteral("Connection Closed"));
    cmdScan->hide();
    m_file.close();
    dropSockets();
    m_connectedState = 0;
    UpdateInfo();
    lblRemaining->setText(QStringLiteral("0 Seconds"));
    pBar->setValue(pBar->maximum());
    if (autoClose(false)) {
        console(QStringLiteral("* DCC File Send Complete to ") + strNick, 11);
        unloadSoon();
    } else if (Silent) {
        unloadSoon();
    }
}

void frmDccFile::stopSend(const QString &consoleLine)
{
    dropSockets();
    m_file.close();
    m_connectedState = 0;
    tmrTimeOut->stop();
    setWindowTitle(QStringLiteral("DCC File Send - Stopped"));
    setStatus(QStringLiteral("DCC File Send Canceled") + CrLf + QStringLiteral("Connection Closed"));
    if (!consoleLine.isEmpty())
        console(consoleLine, 19);
}

// ---- Receiving ----------------------------------------------------------------

void frmDccFile::dataArrival()
{
    // Straight from the socket into the buffer and on to the file, while
    // the kernel has data and the turn's bound is not reached; then one
    // acknowledgement of the new total for the whole batch (the socket
    // reports the rest on the next turn).
    qint64 batch = 0;
    while (m_socket && batch < ReceiveTurn) {
        const qint64 want = std::min(ReadBlock, ReceiveTurn - batch);
        const qint64 got = m_socket->RecvBlock(m_readBuffer, want);
        if (got <= 0)
            break;
        batch += got;
        if (!takeData(m_readBuffer.constData(), got))
            return;
        // A short read emptied the socket: no need to ask again.
        if (got < want || m_fileComplete)
            break;
    }
    if (batch > 0)
        endBatch(batch);
}

void frmDccFile::ParseData(const QByteArray &data)
{
    if (takeData(data.constData(), data.size()))
        endBatch(data.size());
}

bool frmDccFile::takeData(const char *data, qint64 size)
{
    if (!m_file.isOpen() || m_fileComplete) {
        // Bytes past the offered size, or after the file was closed.
        LogError(FileModule, QStringLiteral("ParseData:2"), 52, QStringLiteral("Bad file name or number"));
        return false;
    }
    m_ticks = 0;
    // Nothing beyond the offered size reaches the disk.
    const qint64 part = std::min(size, std::max<qint64>(0, lngFileSize - lngTotalReceived));
    for (qint64 done = 0; done < part;) {
        const ssize_t n = ::write(m_file.handle(), data + done, size_t(part - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            lngTotalReceived += done;
            writeFailed(n < 0 ? errno : EIO);
            return false;
        }
        done += n;
    }
    lngTotalReceived += part;
    if (lngTotalReceived >= lngFileSize)
        m_fileComplete = true;
    return true;
}

void frmDccFile::writeFailed(int error)
{
    const QString text = QString::fromLocal8Bit(strerror(error));
    LogError(FileModule, QStringLiteral("ParseData:2"), 61, text);
    // The file holds what it took; nothing more is taken or acknowledged,
    // and the sender sees the connection close.
    tmrTimeOut->stop();
    m_connectedState = 0;
    dropSockets();
    m_file.close();
    UpdateInfo();
    setWindowTitle(QStringLiteral("DCC File Receive - Failed"));
    setStatus(QStringLiteral("DCC File Receive Failed") + CrLf + text);
}

void frmDccFile::endBatch(qint64 arrived)
{
    const bool complete = m_fileComplete;
    // The progress is shown a few times a second, not per batch.
    const bool show = complete || m_lastInfo.elapsed() >= 200;
    if (show)
        showIncoming(arrived);
    sendAck();
    if (complete) {
        completeReceive();
    } else if (show) {
        m_lastInfo.restart();
        UpdateInfo();
    } else {
        m_lastArrived = arrived;
        infoLater();
    }
}

void frmDccFile::sendAck()
{
    // What the sender sent without having seen this acknowledgement: one
    // that keeps that much ahead of the acknowledgements sends at least as
    // much again once it has it.
    const qint64 unacknowledged = lngTotalReceived - m_ackSent;
    m_ackSent = lngTotalReceived;
    if (strType == 0)
        setLowWater(unacknowledged);
    const QByteArray ack = EncodePosition(lngTotalReceived);
    if (strType == 2) {
        if (clsDccServer *server = clsDccServer::Current())
            server->SendRaw(ack, DCCServerSocket);
    } else if (m_socket) {
        m_socket->Send(ack);
    }
}

// The socket wakes the receiver only once a good part of a block waits, as
// a blocking read of a whole block would, instead of for every arrival: the
// reads are larger and the sender is interrupted by fewer acknowledgements.
// Never more than the sender will send without a further acknowledgement
// (what it sent ahead of the last one), never more than the rest of the
// file; a close or an error wakes it anyway. A sender that stops short of the
// mark all the same (it paces itself some other way) is caught by the watch,
// which puts the mark back to every arrival for the rest of the transfer.
qint64 frmDccFile::LowWaterFor(qint64 ahead, qint64 left)
{
    const qint64 mark = std::min({ReceiveLowWater, ahead, left});
    return mark < MinLowWater ? 1 : mark;
}

void frmDccFile::setLowWater(qint64 ahead)
{
    qint64 mark = m_lowWaterOff || m_fileComplete ? 1 : LowWaterFor(ahead, lngFileSize - lngTotalReceived);
    if (mark == m_lowWater || !m_socket)
        return;
    if (!m_socket->setReceiveLowWater(mark)) {
        m_lowWaterOff = true;
        mark = 1;
    }
    m_lowWater = mark;
    if (m_lowWater > 1) {
        m_watchMark = lngTotalReceived;
        if (!m_lowWaterWatch->isActive())
            m_lowWaterWatch->start();
    } else {
        m_lowWaterWatch->stop();
    }
}

void frmDccFile::watchLowWater()
{
    if (m_lowWater <= 1 || !m_socket) {
        m_lowWaterWatch->stop();
        return;
    }
    if (lngTotalReceived != m_watchMark) {
        m_watchMark = lngTotalReceived;
        return;
    }
    // A whole interval without a wake: whatever waits is taken now.
    m_lowWaterOff = true;
    setLowWater(1);
}

void frmDccFile::completeReceive()
{
    m_fileComplete = true;
    tmrTimeOut->stop();
    m_file.close();
    if (strType == 0)
        cmdScan->setText(QStringLiteral("&Virus Scan"));
    setStatus(QStringLiteral("DCC File Receive Complete") + CrLf);
    UpdateInfo();
    cmdOpen->show();
    cmdExplore->show();
    if (autoClose(true)) {
        console(QStringLiteral("* DCC File Receive Complete from ") + strNick, 11);
        unloadSoon();
    } else if (isHidden() && Silent) {
        // Hidden is silent here: a window opened in the background stays
        // unshown until the user looks at it, and must not vanish.
        unloadSoon();
    }
}

void frmDccFile::ServerConnectionClosed()
{
    if (strType != 2)
        return;
    // The DCC Server marks its window, as it marks a chat's: no close event
    // of a socket of its own, no script event, no auto-close. Nothing more
    // can arrive, so the file is closed now.
    tmrTimeOut->stop();
    m_connectedState = 0;
    m_file.close();
    // The figures of the last arrival, which the update interval may still
    // have held back.
    m_infoLater->stop();
    UpdateInfo();
    setWindowTitle(QStringLiteral("DCC File Receive - Closed"));
    setStatus(QStringLiteral("* DCC Chat - Disconnected"));
}

// ---- Closing ------------------------------------------------------------------

void frmDccFile::socketClosed()
{
    if (strType == 1) {
        // What the receiver acknowledged last still counts.
        if (m_socket && m_socket->BytesWaiting() > 0)
            ackArrival();
        if (m_closing || !m_socket)
            return;
        sendClosed();
    } else {
        // Everything that came before the close reaches the file.
        for (qint64 left = m_socket ? m_socket->BytesWaiting() : 0; left > 0;) {
            dataArrival();
            const qint64 now = m_socket ? m_socket->BytesWaiting() : 0;
            if (now >= left)
                break;
            left = now;
        }
        receiveClosed();
    }
}

void frmDccFile::receiveClosed()
{
    tmrTimeOut->stop();
    m_connectedState = 0;
    dropSockets();
    m_file.close();
    setWindowTitle(QStringLiteral("DCC File Receive - Closed"));
    cmdScan->setText(QStringLiteral("&Virus Scan"));
    const QPointer<frmDccFile> alive(this);
    if (lngTotalReceived < lngFileSize) {
        UpdateInfo();
        raiseEvent(QStringLiteral("ONFILECLOSE"), {QStringLiteral("INBOUND"), strNick, false});
        if (!alive)
            return;
        setStatus(QStringLiteral("DCC File Receive Incomplete ") + CrLf + QStringLiteral("Connection Closed"));
        cmdScan->hide();
    } else {
        raiseEvent(QStringLiteral("ONFILECLOSE"), {QStringLiteral("INBOUND"), strNick, true});
        if (!alive)
            return;
        lngTotalReceived = lngFileSize;
        setStatus(QStringLiteral("DCC File Receive Complete") + CrLf + QStringLiteral("Connection Closed"));
        cmdScan->hide();
        lblRemaining->setText(QStringLiteral("0 Seconds"));
        pBar->setValue(pBar->maximum());
    }
    if (autoClose(true) || Silent)
        unloadSoon();
}

void frmDccFile::sendClosed()
{
    tmrTimeOut->stop();
    m_connectedState = 0;
    dropSockets();
    m_file.close();
    setWindowTitle(QStringLiteral("DCC File Send - Closed"));
    console(QStringLiteral("* DCC File Send - Disconnected"), 19);
    const QPointer<frmDccFile> alive(this);
    // Complete only when the receiver said it holds the whole file: with a
    // send window, everything may be out long before it arrived.
    const bool complete = m_sendStarted && m_acked >= lngFileSize;
    if (!complete) {
        raiseEvent(QStringLiteral("ONFILECLOSE"), {QStringLiteral("OUTBOUND"), strNick, false});
        if (!alive)
            return;
        UpdateInfo();
        setStatus(QStringLiteral("DCC File Send Incomplete ") + CrLf + QStringLiteral("Connection Closed"));
        cmdScan->setText(QStringLiteral("&Re-send"));
    } else {
        raiseEvent(QStringLiteral("ONFILECLOSE"), {QStringLiteral("OUTBOUND"), strNick, true});
        if (!alive)
            return;
        lngTotalReceived = lngFileSize;
        setStatus(QStringLiteral("DCC File Send Complete") + CrLf + QStringLiteral("Connection Closed"));
        lblRemaining->setText(QStringLiteral("0 Seconds"));
        cmdScan->hide();
        pBar->setValue(pBar->maximum());
    }
    if (autoClose(false) || Silent)
        unloadSoon();
}

void frmDccFile::socketError(int number, const QString &description)
{
    setWindowTitle(QStringLiteral("DCC File Receive - Error"));
    setStatus(QStringLiteral("Error #") + QString::number(number) + QLatin1Char('-') + description);
    if (strType == 0 && m_connectedState == 0) {
        // A refused connect: the socket is gone, the time-out still counts.
        dropSockets();
        return;
    }
    // A connection lost with an error ends as a close does: left at the error
    // the transfer would stay "connected", its file open, and the scripts
    // never told.
    const bool wasConnected = m_connectedState == 2;
    if (wasConnected)
        socketClosed();
}

void frmDccFile::TimeOutTick()
{
    ++m_ticks;
    if (m_ticks < m_timeOutLimit)
        return;
    tmrTimeOut->stop();
    const QString status = Status();
    const QPointer<frmDccFile> alive(this);
    const int key = ServerKey();
    const QString nick = strNick;
    auto line = [&](const QString &text) {
        if (ChildWindow *c = OpenWindows().Console()) {
            c->AddTextForConnection(text, key, fileSlot(19));
            c->setEventTrigger(Activity::Message);
        }
    };
    if (m_connectedState == 2) {
        // A peer that went quiet mid-transfer.
        line(QStringLiteral("* DCC Transfer stalled - nothing from ") + nick + QStringLiteral(" for ") +
             QString::number(m_timeOutLimit) + QStringLiteral(" seconds"));
        if (strType == 1)
            sendClosed();
        else
            receiveClosed();
        if (alive && strType == 2)
            if (clsDccServer *server = clsDccServer::Current())
                server->CloseSocket(DCCServerSocket);
        return;
    }
    if (strType == 0 && (status.startsWith(QLatin1String("Waiting for Connection")) ||
                         status.startsWith(QLatin1String("Waiting for DCC ACCEPT")))) {
        m_waitingAccept = false;
        tmrResumeAccept->stop();
        dropSockets();
        receiveClosed();
        line(QStringLiteral("* DCC Receive Session Timed out from ") + nick);
        if (!alive || m_closing)
            return;
        setStatus(QStringLiteral("DCC Receive Session Timed out") + CrLf + QStringLiteral("Connection Closed"));
        setWindowTitle(QStringLiteral("DCC Session Timed Out from ") + nick);
        if (Silent)
            unloadSoon();
    } else if (strType == 1 && status.startsWith(QLatin1String("Sending DCC Send"))) {
        dropSockets();
        sendClosed();
        line(QStringLiteral("* DCC Send Session Timed out to ") + nick);
        if (!alive || m_closing)
            return;
        setStatus(QStringLiteral("DCC Send Session Timed out") + CrLf + QStringLiteral("Connection Closed"));
        cmdScan->setText(QStringLiteral("&Re-send"));
        setWindowTitle(QStringLiteral("DCC Session Timed Out to ") + nick);
        if (Silent)
            unloadSoon();
    }
}

bool frmDccFile::autoClose(bool receive) const
{
    return keyIsOne(receive ? Ini::Dcc::DCCGetAutoClose : Ini::Dcc::DCCSendAutoClose);
}

// ---- Progress -------------------------------------------------------------------

void frmDccFile::UpdateInfo()
{
    Guarded(FileModule, QStringLiteral("UpdateInfo:1"), [&] {
        lngTimeElapsed = m_started.isValid() ? m_started.elapsed() : 0;
        lblElapsed->setText(elapsedText(lngTimeElapsed));
        // What reached the peer: a send counts what the receiver acknowledged
        // (or, from one that acknowledges nothing, what the kernel took), not
        // what waits in the socket.
        const qint64 done = strType != 1 ? lngTotalReceived
                            : m_acked > lngFileStart ? m_acked
                                                     : std::max(lngFileStart, m_sent - QueuedBytes());
        const qint64 moved = done - lngFileStart;
        if (lngTimeElapsed > 0 && moved > 0)
            lngBps = roundEven(double(moved) / (double(lngTimeElapsed) / 1000.0));
        lblBytesSec->setText(FormatSize(lngBps) + QStringLiteral(" / Second"));
        if (lngBps > 0)
            lblRemaining->setText(FormatDuration(double((lngFileSize - done) / lngBps), true));
        if (strType == 1) {
            lblSentRecd->setText(FormatSize(lngTotalReceived));
            lblReceived->setText(FormatSize(m_acked));
        } else {
            lblReceived->setText(FormatSize(lngTotalReceived));
        }
        setProgress(lngTotalReceived);
        const qint64 percent = pBar->maximum() > 0 ? qint64(pBar->value()) * 100 / pBar->maximum() : 0;
        if (strType == 1)
            setWindowTitle(QStringLiteral("DCC File Send ") + strNick + QStringLiteral(" - ") + QString::number(percent) +
                           QStringLiteral("% {") + serverName() + QLatin1Char('}'));
        else
            setWindowTitle(QStringLiteral("DCC File Receive ") + strNick + QLatin1Char('@') + strIP + QStringLiteral(" - ") +
                           QString::number(percent) + QStringLiteral("% {") + serverName() + QLatin1Char('}'));
    });
}

// ---- Buttons ----------------------------------------------------------------------

void frmDccFile::cmdScan_Click()
{
    const QString caption = cmdScan->text();
    if (caption == QLatin1String("&Cancel")) {
        m_waitingAccept = false;
        tmrResumeAccept->stop();
        if (strType == 1) {
            stopSend(QStringLiteral("* DCC File Send - Stopped"));
            cmdScan->setText(QStringLiteral("&Re-send"));
        } else {
            dropSockets();
            // A cancelled DCC Server receive ends its connection too: its
            // data would otherwise go on into the file.
            if (strType == 2)
                if (clsDccServer *server = clsDccServer::Current())
                    server->CloseSocket(DCCServerSocket);
            m_connectedState = 0;
            tmrTimeOut->stop();
            setWindowTitle(QStringLiteral("DCC File Receive - Stopped"));
            setStatus(QStringLiteral("DCC File Receive Canceled") + CrLf + QStringLiteral("Connection Closed"));
            console(QStringLiteral("* DCC File Receive - Stopped"), 19);
        }
    } else if (caption == QLatin1String("&Virus Scan")) {
        const QString scanner = ReadKey(program().MainIniPath, Ini::Dcc::VirusScanner).trimmed();
        if (scanner.isEmpty()) {
            prompter().MessageBox(QStringLiteral("No virus scanner has been set in DCC Options/Folders"),
                                  Prompter::OkOnly, QStringLiteral("Virus Scan"));
            return;
        }
        // The program (quoted or the first word), then its arguments; the
        // file goes in as one argument, whatever its name holds.
        QStringList words = QProcess::splitCommand(scanner);
        if (words.isEmpty())
            return;
        const QString programPath = words.takeFirst();
        for (QString &w : words)
            w.replace(QStringLiteral("%file%"), strFullPath);
        StartProgram(programPath, words, QFileInfo(programPath).absolutePath());
    } else if (caption == QLatin1String("&Re-send")) {
        prompter().MessageBox(QStringLiteral("Not yet implemented"), Prompter::OkOnly, QStringLiteral("Re-send"));
    }
}

void frmDccFile::cmdOpen_Click()
{
    // A received file is never run: the desktop's handler for its type opens
    // it, after the user said so.
    const int answer = prompter().MessageBox(QStringLiteral("Open ") + strFullPath +
                                                 QStringLiteral(" with the program your desktop uses for it?"),
                                             int(Prompter::YesNo) + int(Prompter::Question), QStringLiteral("Open File"));
    if (answer != Prompter::Yes)
        return;
    OpenWithDesktop(QUrl::fromLocalFile(strFullPath));
}

void frmDccFile::cmdExplore_Click()
{
    OpenWithDesktop(QUrl::fromLocalFile(QFileInfo(strFullPath).absolutePath()));
}

void frmDccFile::cmdClose_Click()
{
    if (pBar->value() < pBar->maximum() && (strType == 0 || strType == 1)) {
        const int answer = prompter().MessageBox(QStringLiteral("Close DCC File ? (") + strFileName + QLatin1Char(')'),
                                                 Prompter::YesNo, QStringLiteral("End DCC Session"));
        if (answer != Prompter::Yes)
            return;
    }
    unloadSoon();
}

// ---- Unload -------------------------------------------------------------------------

void frmDccFile::Unload()
{
    unloadSoon();
}

void frmDccFile::dropSockets()
{
    DropDccSockets(this, m_socket, m_listener);
}

void frmDccFile::unloadSoon()
{
    m_closing = true;
    QTimer::singleShot(0, this, [this] { ChatSupport::FrameOf(this)->close(); });
}

void frmDccFile::closeEvent(QCloseEvent *event)
{
    queryUnload();
    event->accept();
}

void frmDccFile::queryUnload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_closing = true;
    Guarded(FileModule, QStringLiteral("QueryUnload:"), [&] {
        tmrTimeOut->stop();
        tmrResumeAccept->stop();
        m_infoLater->stop();
        dropSockets();
        m_file.close();
        if (strType == 2)
            if (clsDccServer *server = clsDccServer::Current())
                server->CloseSocket(DCCServerSocket);
        if (IsActive())
            SetActiveWindow(nullptr);
        Unregister();
        DrawBar();
    });
}

// ---- Small helpers --------------------------------------------------------------------

void frmDccFile::setStatus(const QString &text)
{
    lblStatus->setText(text);
}

QString frmDccFile::Status() const
{
    return lblStatus->text();
}

QString frmDccFile::ScanCaption() const
{
    return cmdScan->text();
}

bool frmDccFile::ScanVisible() const
{
    return !cmdScan->isHidden();
}

bool frmDccFile::OpenVisible() const
{
    return !cmdOpen->isHidden();
}

int frmDccFile::ProgressValue() const
{
    return pBar->value();
}

int frmDccFile::ProgressMaximum() const
{
    return pBar->maximum();
}

qint64 frmDccFile::QueuedBytes() const
{
    return m_socket ? m_socket->BytesQueued() : 0;
}

qint32 frmDccFile::ListeningPort() const
{
    return m_listener ? m_listener->ListenPort() : 0;
}

void frmDccFile::console(const QString &text, int colorSlot, bool activity)
{
    if (ChildWindow *c = OpenWindows().Console()) {
        c->AddTextForConnection(text, ServerKey(), fileSlot(colorSlot));
        if (activity)
            c->setEventTrigger(Activity::Message);
    }
}

void frmDccFile::raiseEvent(const QString &event, const QVariantList &args)
{
    ScriptArgs all = args;
    all << QVariant::fromValue(qint16(ServerKey()));
    RunScript(false, event, all);
}

WindowFacts frmDccFile::Facts() const
{
    WindowFacts f = ChildWindowBase::Facts();
    f.caption = windowTitle();
    f.name = strNick;
    f.fileName = strFileName;
    return f;
}

void frmDccFile::FormResize()
{
    Guarded(FileModule, QStringLiteral("FormResize"), [&] {
        const QWidget *frame = ChatSupport::FrameOf(this);
        if (frame->isMinimized() || width() == 0)
            return;
        const auto x = [this](double twips) { return TwipsToPixelsX(this, twips); };
        const auto y = [this](double twips) { return TwipsToPixelsY(this, twips); };
        int top = 0;
        int right = 0;
        if (MainWindow().UseSkins()) {
            // Inside the skin's frame.
            m_pic->setGeometry(20, 10, std::max(0, width() - 30), std::max(0, height() - 20 - y(800)));
            top = height() - y(600);
            right = m_pic->x() + m_pic->width();
        } else {
            // Measured from the frame's outer size, as the form's own were.
            m_pic->setGeometry(0, 0, frame->width(), std::max(0, frame->height() - y(1000)));
            top = m_pic->height() + y(50);
            right = frame->width();
        }
        // 1200 twips a button, the Close button rightmost.
        int left = right - x(1200);
        for (QPushButton *b : {cmdClose, cmdScan, cmdOpen, cmdExplore}) {
            b->setGeometry(left, top, x(1050), y(375));
            left -= x(1200);
        }
    });
}

void frmDccFile::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    PaintSkinFrame(this);
}

void frmDccFile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void InstallDccFileWindows()
{
    DccFileServices services;
    services.MakeWindow = []() -> IDccFileWindow * { return new frmDccFile; };
    services.Accept = [](const QString &sender, const QString &file, qint64 size, int key) {
        clsDCCAccept accept;
        accept.DCCAccept(sender, file, size, key);
        return DccAcceptAnswer{accept.FullPathname(), accept.ResumeFile()};
    };
    services.AcceptLater = [](const DccAcceptRequest &r, std::function<void(const DccAcceptAnswer &)> done,
                              QObject *context) -> QObject * {
        return frmDCCAccept::ShowLater(
            r.sender, r.file, r.size, r.key, r.address, r.port,
            [done = std::move(done)](const QString &path, bool resume) {
                if (done)
                    done(DccAcceptAnswer{path, resume});
            },
            context);
    };
    SetDccFileServices(std::move(services));
}
