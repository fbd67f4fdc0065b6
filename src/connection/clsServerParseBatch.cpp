// BATCH lines and the lines that wait in a held batch (BatchCollector.h).
#include "connection/BatchCollector.h"
#include "connection/clsServer.h"
#include "connection/clsServerParse.h"

// "BATCH +ref type [params...]" and "BATCH -ref": protocol lines, never shown.
void ServerParser::batchLine(clsServer &s, ParsedLine &p)
{
    // Servers may send either word as the trailing parameter ("BATCH :-1").
    const auto noColon = [](QStringView w) { return w.startsWith(u':') ? w.mid(1) : w; };
    // "BATCH" alone names no batch: a protocol line with nothing in it.
    if (!p.hasWord(2))
        return;
    const QStringView word = noColon(p.wordView(2));
    if (word.size() < 2)
        return;
    const QStringView ref = word.mid(1);
    if (word[0] == u'-') {
        s.m_batches->Close(ref);
        return;
    }
    if (word[0] != u'+' || !p.hasWord(3))
        return;
    const QString parent = s.m_lineTags.present ? s.m_lineTags.value(QLatin1StringView("batch")) : QString();
    // A labelled batch holds the replies to one of the program's own
    // commands; its label (read with the line) gave the route.
    s.m_batches->Open(ref, noColon(p.wordView(3)), p.hasWord(4) ? p.wordsFromNoColonView(4) : QStringView(), parent,
                      s.m_lineRoute);
}

bool ServerParser::heldForBatch(clsServer &s, ParsedLine &p)
{
    if (p.command() == u"BATCH")
        return false;
    const QString ref = s.m_lineTags.value(QLatin1StringView("batch"));
    if (ref.isEmpty())
        return false;
    const QString line = QLatin1Char('@') + QString::fromUtf8(s.m_lineTags.raw) + QLatin1Char(' ') + p.raw();
    return s.m_batches->Hold(ref, line);
}
