// The windows a connection's received lines are shown in, or none.
#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"

namespace {
// A connection without a handler (a bare connection object) has no windows
// at all: nothing shows a ban list, so its end goes nowhere.
class NoWindows : public ParserWindows {
public:
    void BanListEnd(const clsServer &, const QString &) override {}
    // Nor a file window that waits for a resume.
    void DccResumeAccepted(clsServer &, const QString &, qint32, qint64) override {}
    // Nor member lists or channels to tell of other users.
    void MemberAway(clsServer &, const QString &, bool, const QString &) override {}
    void MemberAccount(clsServer &, const QString &, const QString &) override {}
    void MemberRealName(clsServer &, const QString &, const QString &) override {}
    void MemberHost(clsServer &, const QString &, const QString &, const QString &) override {}
    void InviteNotice(clsServer &, const QString &, const QString &, const QString &) override {}
    // Nor windows to sum a split or a history up in, nor a buddy list.
    void SplitBatch(clsServer &, bool, bool, const QString &) override {}
    void HistoryBatch(clsServer &, bool, const QString &, int) override {}
    void HistorySlice(clsServer &, bool) override {}
    void BuddyPresence(clsServer &, const QStringList &, bool) override {}
    // Nor a window to show who is typing in.
    void Typing(clsServer &, const QString &, const QString &, TypingState) override {}
};
} // namespace

ParserWindows &ParserWindows::Of(clsServer &s)
{
    static NoWindows none;
    ParserWindows *w = s.parserWindows();
    return w ? *w : none;
}
