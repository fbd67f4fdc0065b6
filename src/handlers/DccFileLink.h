#pragma once
// The DCC file window and the accept dialog as the offer handler sees them.
// Both live in the DCC folder above this one, which installs them with
// SetDccFileServices() at start-up. Without them no transfer starts and one
// console line says so.

#include <QString>
#include <functional>

class ChildWindow;
class clsServer;

class IDccFileWindow {
public:
    virtual ~IDccFileWindow() = default;

    virtual ChildWindow *Window() = 0;
    // 0 receive, 1 send, 2 receive over the DCC Server.
    virtual qint32 Type() const = 0;
    virtual clsServer *FileServer() const = 0;
    virtual QString Nick() const = 0;
    virtual qint32 Port() const = 0;
    virtual qint64 FileSize() const = 0;
    // True while an own offer still waits for its receiver or its first
    // block (a resume request may still move the start).
    virtual bool OfferOpen() const = 0;

    // Receive (type 0): the peer's dotted address and port, the target path,
    // the offered size and whether the existing file is continued.
    virtual void SetReceive(const QString &nick, const QString &dottedAddress, qint32 port, clsServer *server,
                            const QString &fullPath, qint64 size, bool resume) = 0;
    // Send (type 1): the file to offer on the port.
    virtual void SetSend(const QString &nick, qint32 port, clsServer *server, const QString &fullPath,
                         const QString &offeredName, qint64 size, bool silent) = 0;
    virtual void setRandomKey(qint64 key) = 0;
    // Starts the transfer once (the first activation does the same).
    virtual void Begin() = 0;
    // Closes the window (used when an own file turns out to be empty).
    virtual void Unload() = 0;

    // The receiver asked to continue at the position (sender side).
    virtual void StartResume(qint64 position) = 0;
    // The sender accepted our resume request at the position (receiver side).
    virtual void ResumeAccepted(qint64 position) = 0;
};

// The accept dialog's answer: an empty path declines.
struct DccAcceptAnswer {
    QString FullPathname;
    bool ResumeFile = false;
};

struct DccFileServices {
    std::function<IDccFileWindow *()> MakeWindow;
    // Asks the user about an offer: the sender's nick!user@host (empty for
    // the DCC Server), the proposed target path or bare name, the size and
    // the connection key.
    std::function<DccAcceptAnswer(const QString &sender, const QString &file, qint64 size, int key)> Accept;
};

void SetDccFileServices(DccFileServices services);
// A new file window, or null when none can be made.
IDccFileWindow *MakeDccFileWindow();
// The user's answer; declined (with one console line for the connection)
// when no dialog is installed.
DccAcceptAnswer AskDccAccept(const QString &sender, const QString &file, qint64 size, int key);
// The file window behind a child window, or null.
IDccFileWindow *AsDccFile(ChildWindow *window);
