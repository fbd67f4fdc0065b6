// Fuzz target for the INI reader and writer: any bytes as a settings file.
// Reading must not crash, and writing one key must read back as written
// while every other section keeps its lines.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "platform/IniFile.h"

#include "FuzzSupport.h"

namespace {
QString scratchFile()
{
    static const QString path = fuzzScratchFolder() + QStringLiteral("/fuzz.ini");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = scratchFile();
    if (!writeSettledFile(path, QByteArrayView(data, qsizetype(size))))
        return 0;
    IniFile::clearCache();

    const QStringList sections = IniFile::sectionNames(path);
    QList<QStringList> before;
    for (const QString &s : sections) {
        before.append(IniFile::sectionLines(path, s));
        for (const QString &k : IniFile::keyNames(path, s))
            fuzzCheck(IniFile::value(path, s, k).has_value());
    }

    // The first line of the input (bounded) as a value, so odd text gets written too.
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(qMin<size_t>(size, 200)));
    QString value = IniFile::decodeLine(raw.left(raw.indexOf('\n') < 0 ? raw.size() : raw.indexOf('\n')));
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QChar(0), QLatin1Char(' '));
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = QStringLiteral("x") + value;

    if (IniFile::write(path, QStringLiteral("FuzzSection"), QStringLiteral("FuzzKey"), value)) {
        fuzzCheck(IniFile::value(path, QStringLiteral("fuzzsection"), QStringLiteral("FUZZKEY")) == value);
        for (qsizetype i = 0; i < sections.size(); ++i)
            if (sections[i].compare(QStringLiteral("FuzzSection"), Qt::CaseInsensitive) != 0)
                fuzzCheck(IniFile::sectionLines(path, sections[i]) == before[i]);
        // Reading the file afresh gives the same as the cache.
        IniFile::clearCache();
        fuzzCheck(IniFile::value(path, QStringLiteral("FuzzSection"), QStringLiteral("FuzzKey")) == value);
    }
    return 0;
}
