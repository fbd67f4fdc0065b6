// Values of the main settings file and time-stamp formats: nothing crashes,
// a highlight survives its own written form, and the colour-argument test
// agrees with its shapes.
#include <QDateTime>
#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

#include "core/Settings.h"
#include "core/TextHelpers.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    ParseHighlight(text);
    ColorSlotArray colorSlots{};
    ParseColorList(text, colorSlots);
    TimeStamp(true, text, QDateTime(QDate(2026, 6, 1), QTime(23, 59, 58)));
    WordsFrom(text, qint64(size % 7));
    WordAtIndex(text, qint64(size / 2), size % 2 == 0);

    // Any text and sound file (a settings value holds no line breaks) reads
    // back as written.
    QString clean = text;
    clean.remove(QLatin1Char('\r'));
    clean.remove(QLatin1Char('\n'));
    const qsizetype cut = clean.indexOf(QLatin1Char('|'));
    const TextHighlight h{cut < 0 ? clean : clean.left(cut), qint16(size), size % 3 == 0,
                          cut < 0 ? QString() : clean.mid(cut + 1)};
    const TextHighlight back = ParseHighlight(HighlightValue(h));
    fuzzCheck(back.Text == h.Text && back.Color == h.Color && back.Flash == h.Flash && back.WavFile == h.WavFile);

    static const QRegularExpression shapes(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2}(,[0-9]{0,2})?|,[0-9]{1,2})?")));
    fuzzCheck(IsColorArg(text) == shapes.match(text).hasMatch());
    qsizetype walked = 0;
    while (walked < text.size() && IsColorArg(text.left(walked + 1)))
        ++walked;
    fuzzCheck(ColorArgLength(text) == walked);
    return 0;
}
