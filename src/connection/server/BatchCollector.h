#pragma once
// Batches (the batch capability): "BATCH +ref type params" opens one,
// "BATCH -ref" closes it, and lines tagged "batch=ref" belong to it.
//
// Only netsplit, netjoin and history (chathistory, znc.in/playback) batches
// are held: their lines wait until the end and are then handled together, so
// the windows say the split or the join in one line each
// (ParserWindows::SplitBatch) and a history is shown as the past it is
// (ParserWindows::HistoryBatch). So is a labeled-response batch whose label
// the program issued: its lines are handled with the label's route
// (LabelledReplies.h). Every other type (and a batch over a bound) is handled
// line by line as its lines come. A batch opened inside a held one joins it.
//
// The server is hostile until bounded: a held batch keeps at most MaxLines
// lines and MaxBytes bytes, at most MaxOpen batches are held at once, and
// one left open for longer than DeadlineMs is let go. A batch let go hands its
// lines on one by one, in order, and the rest of it follows as it comes.
//
// Whatever a bound does to a batch, a line of a history (or of a batch opened
// inside one) stays the past: a history that is not held is followed by its
// reference until it closes. A line whose batch is not open on this
// connection (never opened, closed already, past every bound, or opened
// before a reconnect) is the past too: only what the client knows to be live
// is handled as live.
//
// Closing or letting go never hands on more than a slice of lines in a turn:
// the lines go to the connection's received-line work (SlicedWork.h) before
// everything received after them, and are handed on over as many turns as
// they take; the summary, or the history's separator, follows the last.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

#include "connection/protocol/LabelledReplies.h"

class clsServer;
class QTimer;
class SliceBudget;

class BatchCollector : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxLines = 20000;
    static constexpr qsizetype MaxBytes = 4 * 1024 * 1024;
    static constexpr int MaxOpen = 16;
    static constexpr int DeadlineMs = 30000;
    // Batches opened inside held ones that are followed; one past this lets
    // the held batch go (its lines handed on line by line).
    static constexpr int MaxNested = 256;
    // Open batches followed while their lines are handled as they come:
    // histories, and the others.
    static constexpr int MaxPast = MaxNested + 4 * MaxOpen;
    static constexpr int MaxLive = 1024;

    explicit BatchCollector(clsServer &server);
    ~BatchCollector() override;
    // Another deadline (tests); batches held now are measured by it too.
    void setDeadline(int ms)
    {
        m_deadlineMs = ms;
        armDeadline();
    }

    // True while some batch is held; the received-line path asks this
    // before it looks at a line's batch tag.
    bool Holding() const { return !m_held.isEmpty() && !m_replaying; }
    // True while a line of a held batch is handed on.
    bool Replaying() const { return m_replaying; }
    // True while a line of a history batch (the past, played back) is handed
    // on: it is shown, never answered.
    bool ReplayingHistory() const { return m_replaying && m_replayingHistory; }
    // The target a history batch being handed on plays back (a channel, or
    // the nick of a private conversation).
    const QString &ReplayTarget() const { return m_replayTarget; }
    // Keeps the line (tags included) when its batch is held.
    bool Hold(QStringView batchRef, const QString &line);

    // "BATCH +ref type params..." (parent: the line's own batch tag; route:
    // the route of the line's label).
    void Open(QStringView ref, QStringView type, QStringView params, QStringView parent,
              const ReplyRoute &route = {});
    // "BATCH -ref".
    void Close(QStringView ref);
    // The connection is closing: every batch still held ends as if it closed
    // now, in the order they were opened, its lines handed on (and summed up)
    // before anything queued later.
    void EndAll();
    // The connection closed: what was held goes with it, and a batch being
    // handed on says its summary of the lines it handed on.
    void Reset();

    int HeldCount() const { return int(m_held.size()); }
    // A history batch that is not held (let go, or never held) hands on its
    // lines as they come: the past all the same. True for a line tagged with
    // such a batch, or with one not open on this connection.
    bool IsPast(const QString &batchRef) const;
    // While it lives, the line being handled is one of those.
    class PastLine {
    public:
        PastLine(BatchCollector &batches, const QString &batchRef);
        ~PastLine();
        PastLine(const PastLine &) = delete;
        PastLine &operator=(const PastLine &) = delete;

    private:
        QPointer<BatchCollector> m_batches;
    };
    // Batches closed or let go whose lines are still being handed on.
    int ReplaysWaiting() const { return int(m_replays.size()); }

private:
    struct Held {
        QString type; // "netsplit", "netjoin", "labeled-response" or a history type, in lower case
        QString servers; // the parameters: the two servers, or the history's target
        ReplyRoute route; // labeled-response: where its lines go
        QStringList lines;
        // Lines of a history opened inside a batch that is none: their
        // index in lines and the history's target, in order.
        QList<QPair<qsizetype, QString>> pastLines;
        qsizetype bytes = 0;
        QElapsedTimer opened;
        // The order of the opens: two opened in the same millisecond still
        // end in the order they were opened.
        quint64 order = 0;
    };

    // A batch opened inside a held one.
    struct Child {
        QString root; // the held batch its lines join
        bool history = false; // it, or a batch it is opened in, is a history
        QString target; // the history's target
    };

    // A batch whose lines are being handed on.
    struct Replay {
        Held held;
        bool summarise = false;
        bool history = false;
        bool join = false;
        QString target;
        qsizetype next = 0;
        qsizetype nextPast = 0; // the next of held.pastLines
        bool begun = false;
        bool ended = false;
        bool dropped = false;
    };

    // Queues the lines before everything else; summarised as the batch's
    // type, or one by one.
    void replay(Held held, bool summarise);
    // One slice of a replay's lines; false once it is done.
    bool replayStep(const std::shared_ptr<Replay> &r, SliceBudget &budget);
    void sayEnd(Replay &r);
    void letGo(const QString &ref);
    // Removes a held batch; the batches opened inside it are followed on
    // their own (their lines come as they come).
    std::optional<Held> take(const QString &ref);
    // Follows a batch that is not held: the past, or live.
    void followPast(const QString &ref, const QString &target);
    void followLive(const QString &ref);
    bool isHistory(const Held &held) const;
    void onDeadline();
    void armDeadline();

    clsServer &m_server;
    QTimer *m_deadline = nullptr;
    int m_deadlineMs = DeadlineMs;
    bool m_replaying = false;
    bool m_replayingHistory = false;
    QString m_replayTarget;
    QHash<QString, Held> m_held;     // by reference
    QList<std::shared_ptr<Replay>> m_replays; // queued, oldest first
    // History batches not held and not closed yet -> their targets.
    QHash<QString, QString> m_past;
    // Other batches not held and not closed yet: their lines are live (one
    // past MaxLive is not followed, and its lines are the past).
    QSet<QString> m_live;
    quint64 m_opens = 0;
    QHash<QString, Child> m_child; // a batch opened in a held one
};
