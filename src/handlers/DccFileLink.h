#pragma once
// The DCC file window and the accept dialog as the offer handler sees them.
// Both live in the DCC folder above this one, which installs them with
// SetDccFileServices() at start-up. Without them no transfer starts and one
// console line says so.

#include <QString>
#include <functional>
#include <memory>

class ChildWindow;
class QObject;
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

// An offer put to the user: the sender's nick!user@host (empty for the DCC
// Server), the proposed target path or bare name, the size, the connection
// key, and the address and port the file would come from.
struct DccAcceptRequest {
    QString sender;
    QString file;
    qint64 size = 0;
    int key = 0;
    QString address;
    qint32 port = 0;
};

struct DccFileServices {
    std::function<IDccFileWindow *()> MakeWindow;
    // Asks the user about an offer: the sender's nick!user@host (empty for
    // the DCC Server), the proposed target path or bare name, the size and
    // the connection key.
    std::function<DccAcceptAnswer(const QString &sender, const QString &file, qint64 size, int key)> Accept;
    // The same question without waiting: shown, and `done` gets the answer
    // when the user gives it. With a context the question closes unanswered
    // once the context is destroyed. Returns the question's window.
    std::function<QObject *(const DccAcceptRequest &request, std::function<void(const DccAcceptAnswer &)> done,
                            QObject *context)>
        AcceptLater;
};

// What a received offer becomes once it is accepted.
struct DccReceivePlan {
    QString nick, file, address, target;
    qint32 port = 0;
    qint64 size = 0;
    int key = 0;
    bool resume = false;
    // Held while the window lives: the offer was accepted without asking.
    std::shared_ptr<void> place;
};

void SetDccFileServices(DccFileServices services);
// A new file window, or null when none can be made.
IDccFileWindow *MakeDccFileWindow();
// The user's answer; declined (with one console line for the connection)
// when no dialog is installed.
DccAcceptAnswer AskDccAccept(const QString &sender, const QString &file, qint64 size, int key);
// Without waiting (AcceptLater, else Accept answering at once, else declined).
QObject *AskDccAcceptLater(const DccAcceptRequest &request, std::function<void(const DccAcceptAnswer &)> done,
                           QObject *context = nullptr);
// The file window behind a child window, or null.
IDccFileWindow *AsDccFile(ChildWindow *window);
