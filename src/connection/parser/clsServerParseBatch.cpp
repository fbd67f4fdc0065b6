// BATCH lines and the lines that wait in a held batch (BatchCollector.h).
#include "connection/server/BatchCollector.h"
#include "connection/server/clsServer.h"
#include "connection/parser/clsServerParse.h"
#include "connection/protocol/ViewConcat.h"

// "BATCH +ref type [params...]" and "BATCH -ref": protocol lines, never shown.
void ServerParser::batchLine(clsServer &s, ParsedLine &p)
{
    batchLineAt(s, p, 1);
}

// at: the word "BATCH" (0 on a line without a source).
void ServerParser::batchLineAt(clsServer &s, ParsedLine &p, int at)
{
    // Servers may send either word as the trailing parameter ("BATCH :-1").
    const auto noColon = [](QStringView w) { return w.startsWith(u':') ? w.mid(1) : w; };
    // "BATCH" alone names no batch: a protocol line with nothing in it.
    if (!p.hasWord(at + 1))
        return;
    const QStringView word = noColon(p.wordView(at + 1));
    if (word.size() < 2)
        return;
    const QStringView ref = word.mid(1);
    if (word[0] == u'-') {
        s.Batches().Close(ref);
        return;
    }
    if (word[0] != u'+' || !p.hasWord(at + 2))
        return;
    const MessageTags &tags = s.LineTags();
    const QString parent = tags.present ? tags.value(QLatin1StringView("batch")) : QString();
    // A labelled batch holds the replies to one of the program's own
    // commands; its label (read with the line) gave the route.
    s.Batches().Open(ref, noColon(p.wordView(at + 2)),
                     p.hasWord(at + 3) ? p.wordsFromNoColonView(at + 3) : QStringView(), parent, s.LineRoute());
}

bool ServerParser::sourcelessBatchLine(ParsedLine &p)
{
    return !p.raw().startsWith(u':') && p.wordView(0) == u"BATCH";
}

bool ServerParser::heldForBatch(clsServer &s, ParsedLine &p)
{
    if (p.command() == u"BATCH" || sourcelessBatchLine(p))
        return false;
    const MessageTags &tags = s.LineTags();
    const QString ref = tags.value(QLatin1StringView("batch"));
    if (ref.isEmpty())
        return false;
    const QString line = QLatin1Char('@') + QString::fromUtf8(tags.raw) + QLatin1Char(' ') + p.raw();
    return s.Batches().Hold(ref, line);
}
