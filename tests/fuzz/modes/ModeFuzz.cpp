// Mode texts against server tables: the input's first line is a PREFIX
// value, the second a CHANMODES value, every further line a mode text. The
// parse must never take a parameter word twice or out of order, must mark a
// parameter missing only when the words ran out, and must give every letter
// the class its tables name.
#include "connection/protocol/ServerTables.h"
#include "handlers/ChannelModeParse.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QString &text)
{
    std::fprintf(stderr, "mode parse: %s: %s\n", what, qPrintable(text));
    std::abort();
}

void check(const QString &text, const ModeSyntax &syntax)
{
    const QList<ModeChange> changes = ParseModeText(text, syntax);
    const QList<QStringView> words = QStringView(text).split(u' ', Qt::SkipEmptyParts);
    qsizetype letters = 0;
    if (!words.isEmpty())
        for (QChar c : words[0])
            if (c != u'+' && c != u'-')
                ++letters;
    if (changes.size() != letters)
        fail("one change per letter", text);
    qsizetype next = 1;
    bool ranOut = false;
    for (const ModeChange &c : changes) {
        if (c.kind != syntax.classOf(c.letter))
            fail("class", text);
        if (c.missing) {
            if (next < words.size())
                fail("missing while words were left", text);
            ranOut = true;
            continue;
        }
        if (c.param.isEmpty())
            continue;
        if (ranOut || next >= words.size() || c.param != words[next].toString())
            fail("parameter out of order", text);
        if (c.kind == ModeClass::Flag || c.kind == ModeClass::Unknown || (c.kind == ModeClass::SetOnly && !c.set))
            fail("parameter for a letter that takes none", text);
        ++next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = input.split(QLatin1Char('\n'));
    ServerTables tables;
    if (!lines.isEmpty() && !lines[0].isEmpty())
        tables.setPrefixes(lines[0]);
    if (lines.size() > 1 && !lines[1].isEmpty())
        tables.setChannelModeGroups(lines[1]);
    const ModeSyntax syntax = ModeSyntax::FromTables(tables);
    for (qsizetype i = 2; i < lines.size(); ++i)
        check(lines[i], syntax);
    return 0;
}
