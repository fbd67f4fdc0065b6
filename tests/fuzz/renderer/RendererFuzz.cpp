// The renderer's code parser, the code stripper, link finding and the
// emoticon matcher on random lines: nothing crashes, the runs cover the
// visible text exactly, colours stay palette indexes, and nothing that could
// start a second line survives.
#include <QImage>
#include <cstdint>
#include <cstdlib>

#include "core/ChatText.h"
#include "core/Emoticons.h"

#include "FuzzSupport.h"

namespace {

// Takes a palette index from 0 to 31, or one of the two defaults given as a and b, because a
// default colour may itself lie outside the palette and reach a run unchanged.
bool paletteOr(int v, int a, int b)
{
    return (v >= 0 && v <= 31) || v == a || v == b;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The option byte data[0] must exist; an input of one byte is still run, with an empty line.
    if (size == 0)
        return 0;
    // The first byte chooses the options; the rest is the line.
    ChatParseOptions o;
    // The bit ranges overlap, so the options are not independent: a first byte of 0x51 gives
    // extraFonts on, colour 40 and background 10.
    o.extraFonts = data[0] & 1;
    o.color = (data[0] >> 1) & 63;      // may lie outside the palette
    o.background = (data[0] >> 3) & 31;
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const ChatLine parsed = ParseChatLine(line, o);
    qsizetype at = 0;
    for (const ChatRun &r : parsed.runs) {
        // Each run must start where the one before ended, so a gap, an overlap or an empty run
        // fails here.
        fuzzCheck(r.start == at && r.length > 0);
        fuzzCheck(paletteOr(r.fg, o.color, o.background) && paletteOr(r.bg, o.color, o.background));
        at += r.length;
    }
    fuzzCheck(at == parsed.text.size());
    for (const QChar c : parsed.text) {
        const ushort u = c.unicode();
        fuzzCheck(u != '\r' && u != '\n' && u != 0x2028 && u != 0x2029 && u != 0xFDD0 && u != 0xFDD1);
        fuzzCheck(u != 2 && u != 3 && u != 15 && u != 22 && u != 31);
    }
    // Size 0 stands outside the allowed range and is accepted as no size set.
    fuzzCheck(parsed.fontSize == 0 || (parsed.fontSize >= MinChatFontSize && parsed.fontSize <= MaxChatFontSize));
    fuzzCheck(o.extraFonts || (parsed.fontName.isEmpty() && parsed.fontSize == 0));

    const QString stripped = ParseRTFData(line);
    fuzzCheck(stripped.size() <= line.size());
    for (const QChar c : stripped)
        fuzzCheck(c.unicode() != 2 && c.unicode() != 3 && c.unicode() != 22 && c.unicode() != 31);

    qsizetype end = 0;
    for (const ChatLink &l : FindLinks(parsed.text)) {
        fuzzCheck(l.start >= end && l.length > 0 && l.start + l.length <= parsed.text.size());
        const QString scheme = l.href.section(QStringLiteral("://"), 0, 0).toLower();
        fuzzCheck(scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")
                  || scheme == QLatin1String("irc") || scheme == QLatin1String("ircs"));
        end = l.start + l.length;
    }

    // Built once and shared by all later inputs, so matching must not depend on earlier lines.
    static const EmoticonList list = [] {
        EmoticonList l;
        QImage p(2, 2, QImage::Format_RGB32);
        p.fill(0xFF00FF);
        l.Add(QStringLiteral("a.bmp"), QStringLiteral(":) :-) XD"), p);
        l.Add(QStringLiteral("b.bmp"), QStringLiteral("\\o/ {x}"), p);
        return l;
    }();
    // One list is passed for all runs, so the order check below also covers pictures from
    // neighbouring runs.
    QList<ChatPicture> pictures;
    for (const ChatRun &r : parsed.runs)
        list.Match(parsed.text, r.start, r.length, pictures);
    end = 0;
    for (const ChatPicture &p : pictures) {
        fuzzCheck(p.start >= end && p.length > 0 && p.start + p.length <= parsed.text.size());
        fuzzCheck(p.index >= 0 && p.index < list.Count());
        end = p.start + p.length;
    }
    return 0;
}
