#pragma once
// The window of one DCC file transfer. Type 0 receives a file a peer
// offered (it connects to the peer), type 1 sends one of the user's files
// (it offers it and listens), type 2 receives a file that a peer offered
// through the DCC Server (the DCC Server hands the data over).
//
// Sizes and positions are 64-bit. The sender starts as soon as the receiver
// connects (a resume is settled before that: a resuming receiver connects only
// once the sender has accepted it), reads the receiver's 4-byte
// acknowledgements as a stream, widens them modulo 2^32 and keeps a bounded
// window of unacknowledged data in flight. A receiver reads its connection
// straight into the file's buffer and acknowledges the total it holds once
// per batch of reads (the acknowledgement is of the total, so one per batch
// tells the sender all it needs); while the sender keeps enough ahead of the
// acknowledgements, its socket wakes it only once a good part of a block
// waits. The rate and the elapsed time run from the connection; a send's
// rate counts what the receiver acknowledged.

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "dcc/DccFileProtocol.h"
#include "handlers/DccFileLink.h"
#include "windows/ChildWindowBase.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class SecondTicks;
class QUrl;
class clsConnection;
class clsGenericServer;

class frmDccFile : public ChildWindowBase, public IDccFileWindow {
    Q_OBJECT
public:
    explicit frmDccFile(QWidget *parent = nullptr);
    ~frmDccFile() override;

    // Bytes the sender keeps in flight beyond the last acknowledgement.
    // Loopback and LAN sockets hold several MiB in flight; a smaller window
    // idles the sender between acknowledgements.
    static constexpr qint64 SendWindow = 8 * 1024 * 1024;
    // The sender reads the file in blocks of this size (or of the packet
    // size when that is larger) ...
    static constexpr qint64 FileBlock = 1024 * 1024;
    // ... and queues at most this much in the socket beyond what the kernel
    // took, so one event-loop turn never does more than that much work.
    static constexpr qint64 SocketQueue = 2 * 1024 * 1024;
    // A receiver takes at most this much per event-loop turn ...
    static constexpr qint64 ReceiveTurn = 1024 * 1024;
    // ... in reads of at most this much.
    static constexpr qint64 ReadBlock = 1024 * 1024;
    // A receiver is woken once this much waits (less near the end, or when
    // the sender sends less ahead of the acknowledgements) ...
    static constexpr qint64 ReceiveLowWater = 512 * 1024;
    // ... and for every arrival when that would be less than this.
    static constexpr qint64 MinLowWater = 64 * 1024;
    // A receive with a low-water mark that sees nothing for this long takes
    // every arrival again.
    static constexpr int LowWaterWatchMs = 20;
    // A resuming receiver waits this long for the sender's acceptance.
    static constexpr int ResumeAcceptMs = 30000;

    // ---- Public state, set by the opener -----------------------------------
    qint32 DCCServerSocket = 0;
    qint64 RandomKey = 0;
    QString strNick;
    QString strIP;
    qint32 lngPort = 0;
    qint32 strType = 0;
    QString strFileName;
    QString strFullPath;
    qint64 lngFileSize = 0;
    qint64 lngTimeElapsed = 0;
    qint64 lngBps = 0;
    qint64 lngFileStart = 0;
    bool ResumeFile = false;
    // Receive: bytes of the file held; send: bytes sent so far.
    qint64 lngTotalReceived = 0;
    bool Silent = false;

    // How Open and Explore reach the desktop, and how Virus Scan starts a
    // program; tests replace them.
    std::function<void(const QUrl &)> OpenWithDesktop;
    std::function<bool(const QString &program, const QStringList &args, const QString &folder)> StartProgram;

    // ---- The handler's view (handlers/DccFileLink.h) -----------------------
    ChildWindow *Window() override { return this; }
    qint32 Type() const override { return strType; }
    clsServer *FileServer() const override { return Server(); }
    QString Nick() const override { return strNick; }
    qint32 Port() const override { return lngPort; }
    qint64 FileSize() const override { return lngFileSize; }
    bool OfferOpen() const override;
    void SetReceive(const QString &nick, const QString &dottedAddress, qint32 port, clsServer *server,
                    const QString &fullPath, qint64 size, bool resume) override;
    void SetSend(const QString &nick, qint32 port, clsServer *server, const QString &fullPath,
                 const QString &offeredName, qint64 size, bool silent) override;
    void setRandomKey(qint64 key) override { RandomKey = key; }
    void Begin() override;
    void Unload() override;
    void StartResume(qint64 position) override;
    void ResumeAccepted(qint64 position) override;

    // A DCC Server transfer (type 2): bound to the server's connection.
    void SetServerReceive(const QString &nick, const QString &address, qint32 port, clsServer *server,
                          qint32 socket, const QString &fullPath, qint64 size, bool resume);
    // The DCC Server's connection of a type 2 window closed.
    void ServerConnectionClosed();

    // ---- Window contract ---------------------------------------------------
    WindowFacts Facts() const override;
    void FormResize() override;
    void Activated() override;

    // ---- The transfer ------------------------------------------------------
    // One arrival of file data (receive windows).
    void ParseData(const QByteArray &data);
    void UpdateInfo();
    qint32 ConnectedState() const { return m_connectedState; }
    QString Status() const;
    QString ScanCaption() const;
    bool ScanVisible() const;
    bool OpenVisible() const;
    int ProgressValue() const;
    int ProgressMaximum() const;
    // Bytes the receiver acknowledged (send windows).
    qint64 Acknowledged() const { return m_acked; }
    // Bytes handed to the socket that the kernel has not taken yet.
    qint64 QueuedBytes() const;
    // The port an own offer listens on; 0 when not listening.
    qint32 ListeningPort() const;
    int TimeOutLimit() const { return m_timeOutLimit; }
    // The low-water mark for a sender that sent `ahead` bytes beyond the
    // last acknowledgement, with `left` bytes of the file to come.
    static qint64 LowWaterFor(qint64 ahead, qint64 left);
    // Receive: whether the watch had to put the low-water mark back to
    // every arrival for this transfer.
    bool LowWaterGaveUp() const { return m_lowWaterOff; }

    // ---- Buttons and timers (public so tests can press them) ---------------
    void cmdScan_Click();
    void cmdOpen_Click();
    void cmdExplore_Click();
    void cmdClose_Click();
    void TimeOutTick();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The skin's frame around the panel (with skins on).
    void paintEvent(QPaintEvent *event) override;

private:
    void buildForm();
    // The listener of an own send is up (or could not be): the offer goes
    // out, or the error is shown.
    void offer(bool listening);
    void setStatus(const QString &text);
    void console(const QString &text, int slot, bool activity = true);
    void raiseEvent(const QString &event, const QVariantList &args);
    void setScale(qint64 divisor);
    void setProgress(qint64 value);

    void connectToPeer();
    void connected();
    bool openTarget();
    void connectionRequest(qint32 listener);
    void startSending(qint64 offset);
    void fillWindow();
    void progressSoon();
    // Shows the last progress a skipped update left unshown, once the
    // update interval is over.
    void infoLater();
    void showIncoming(qint64 arrived);
    void ackArrival();
    void dataArrival();
    void socketClosed();
    void socketError(int number, const QString &description);
    void receiveClosed();
    void sendClosed();
    void completeReceive();
    void completeSend();
    void stopSend(const QString &consoleLine);
    bool takeData(const char *data, qint64 size);
    void writeFailed(int error);
    void endBatch(qint64 arrived);
    void sendAck();
    void setLowWater(qint64 ahead);
    void watchLowWater();
    void dropSockets();
    void unloadSoon();
    void queryUnload();
    bool autoClose(bool receive) const;
    QString serverName() const;
    void adoptSocket(clsConnection *socket);

    // Form
    QWidget *m_pic = nullptr;
    QLabel *m_caption[10] = {};
    QLabel *lblFile, *lblFolder, *lblSize, *lblNick, *lblBytesSec, *lblSentRecd, *lblReceived, *lblElapsed,
        *lblRemaining, *lblStatus;
    QProgressBar *pBar;
    QPushButton *cmdExplore, *cmdOpen, *cmdScan, *cmdClose;
    // Counts the seconds an offer or transfer has waited.
    SecondTicks *tmrTimeOut;
    QTimer *tmrResumeAccept;

    // Transfer
    QPointer<clsConnection> m_socket;
    QPointer<clsGenericServer> m_listener;
    QFile m_file;
    // The receive side's read buffer, kept between reads.
    QByteArray m_readBuffer;
    DccAckReader m_acks;
    QElapsedTimer m_started;
    QElapsedTimer m_lastInfo;
    QTimer *m_infoLater = nullptr;
    qint64 m_lastArrived = 0;
    qint64 m_sent = 0;
    qint64 m_sendEnd = 0;
    qint64 m_acked = 0;
    qint64 m_chunk = FileBlock;
    qint64 m_scale = 1;
    // Receive: the socket's low-water mark, the last acknowledgement sent,
    // and what had arrived at the watch's last tick.
    qint64 m_lowWater = 1;
    qint64 m_ackSent = 0;
    qint64 m_watchMark = 0;
    bool m_lowWaterOff = false;
    QTimer *m_lowWaterWatch;
    qint32 m_connectedState = 0;
    int m_ticks = 0;
    int m_timeOutLimit = 120;
    bool m_activated = false;
    bool m_sendStarted = false;
    bool m_waitingAccept = false;
    bool m_fileComplete = false;
    bool m_closing = false;
    bool m_unloaded = false;
};

// Installs the file window and the accept dialog for the offer handler.
void InstallDccFileWindows();
