#include "platform/IniFile.h"

#include "platform/GuardedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringConverter>
#include <QDir>
#include <algorithm>
#include <functional>
#include <type_traits>

#include <sys/stat.h>
#include <time.h>

namespace IniFile {
namespace {

struct Section {
    QString name;      // as first written
    int header = -1;   // line index of the header
    int end = 0;       // one past the last line that belongs to the section
};

// Keys of one section, built the first time the section is looked into: a
// write re-indexes only the section headers, so writing one key into a file
// of many sections costs no work for the sections nobody reads.
struct KeyIndex {
    QHash<QString, int> keys; // folded key -> line index (first occurrence)
    QStringList keyOrder;
};

// How the file's text is stored; a write keeps it.
enum class Encoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

struct Document {
    QStringList lines;
    bool crlf = false;
    Encoding encoding = Encoding::Utf8;
    // Lines of a UTF-8 file that were read as Windows-1252, by their text:
    // written back with their own bytes while they stay as they were.
    QHash<QString, QByteArray> legacy;
    bool exists = false;
    // The path is no regular file, too large or no text: read as empty,
    // never written.
    bool refused = false;
    // index
    QList<Section> sections;
    QHash<QString, int> byName; // folded section name -> index into sections (first)
    mutable QHash<int, KeyIndex> keyIndex; // by index into sections
};

struct Stamp {
    qint64 size = -1;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    bool regular = true;
    bool operator==(const Stamp &o) const
    {
        return size == o.size && mtimeNs == o.mtimeNs && inode == o.inode && regular == o.regular;
    }
};

struct CacheEntry {
    Stamp stamp;
    std::shared_ptr<Document> doc;
    qint64 cachedAtNs = 0;
    QByteArray bytes; // the file's bytes the document was made from
};

qint64 wallClockNs()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// File times tick coarsely: a file changed in the same tick as it was cached
// (by another program, in place, to the same size) would look unchanged. An
// entry cached that close to the file's time is not trusted: the file is read
// again and compared with the bytes the entry was made from, until the file's
// time lies safely in the past.
constexpr qint64 kRacyNs = 100'000'000;

bool trusted(const CacheEntry &e, const Stamp &now)
{
    return e.stamp == now && e.cachedAtNs - e.stamp.mtimeNs > kRacyNs;
}

QHash<QString, CacheEntry> &cache()
{
    static QHash<QString, CacheEntry> c;
    return c;
}

Stamp stampOf(const QString &path)
{
    struct stat st {};
    Stamp s;
    if (::stat(GuardedFile::nativePath(path).constData(), &st) == 0) {
        s.size = st.st_size;
        s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        s.inode = st.st_ino;
        s.regular = S_ISREG(st.st_mode);
    }
    return s;
}

std::function<bool(const QString &)> &privateRule()
{
    static std::function<bool(const QString &)> rule;
    return rule;
}

std::function<void(const QString &)> &reporter()
{
    static std::function<void(const QString &)> r = [](const QString &line) { qWarning("%s", qPrintable(line)); };
    return r;
}

// A refused path reads as an empty document that no write may replace.
std::shared_ptr<Document> refuse(const QString &path, const QString &why)
{
    reporter()(GuardedFile::refusalLine(path, why));
    auto doc = std::make_shared<Document>();
    doc->exists = true;
    doc->refused = true;
    return doc;
}

QString fold(const QString &s)
{
    return s.trimmed().toCaseFolded();
}

// Section name of a header line, or a null string when the line is not one.
QString headerName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return QString();
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return QString();
    QString name = t.mid(1, close - 1).trimmed();
    return name.isNull() ? QStringLiteral("") : name;
}

bool isComment(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';'));
}

bool mayBeHeader(const QString &line)
{
    for (const QChar c : line) {
        if (c == QLatin1Char('['))
            return true;
        if (!c.isSpace())
            return false;
    }
    return false;
}

void buildIndex(Document &doc)
{
    doc.sections.clear();
    doc.byName.clear();
    doc.keyIndex.clear();
    for (int i = 0; i < doc.lines.size(); ++i) {
        const QString &line = doc.lines.at(i);
        if (!mayBeHeader(line))
            continue;
        const QString name = headerName(line);
        if (name.isNull())
            continue;
        if (!doc.sections.isEmpty())
            doc.sections.last().end = i;
        Section s;
        s.name = name;
        s.header = i;
        doc.sections.append(s);
        const QString f = fold(name);
        if (!doc.byName.contains(f))
            doc.byName.insert(f, int(doc.sections.size()) - 1);
    }
    if (!doc.sections.isEmpty())
        doc.sections.last().end = int(doc.lines.size());
}

const KeyIndex &keysOf(const Document &doc, int section)
{
    auto it = doc.keyIndex.find(section);
    if (it != doc.keyIndex.end())
        return *it;
    KeyIndex k;
    const Section &s = doc.sections.at(section);
    for (int i = s.header + 1; i < s.end; ++i) {
        const QString &line = doc.lines.at(i);
        if (isComment(line))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = fold(line.left(eq));
        if (!k.keys.contains(key)) {
            k.keys.insert(key, i);
            k.keyOrder.append(line.left(eq).trimmed());
        }
    }
    return *doc.keyIndex.insert(section, std::move(k));
}

// Calls piece(start, length) for each line; a line ends at LF, CR or CR LF.
// The ends are found with the library's vectorised search, each text
// position looked at once: settings files run to megabytes.
template <class Text, class Piece>
void splitLines(const Text &data, Piece piece)
{
    const qsizetype n = data.size();
    const auto next = [&](char c, qsizetype from) {
        qsizetype at;
        if constexpr (std::is_same_v<Text, QString>)
            at = data.indexOf(QLatin1Char(c), from);
        else
            at = data.indexOf(c, from);
        return at < 0 ? n : at;
    };
    qsizetype lf = -1, cr = -1;
    qsizetype start = 0;
    while (start < n) {
        if (lf < start)
            lf = next('\n', start);
        if (cr < start)
            cr = next('\r', start);
        qsizetype end = std::min(lf, cr);
        piece(start, end - start);
        if (end == cr && end + 1 == lf)
            end += 2;
        else
            end += 1;
        start = end;
    }
}

// Why the bytes are no settings text, or a null string.
QString notText(QStringView text)
{
    if (text.contains(QChar(0)))
        return QStringLiteral("holds NUL characters (it is no text file)");
    return QString();
}

// The document of the bytes, or a null pointer (and why) when they are no text.
std::shared_ptr<Document> parse(const QByteArray &bytes, QString *whyNot)
{
    auto doc = std::make_shared<Document>();
    doc->exists = true;
    QByteArrayView data(bytes);
    // UTF-16 with its byte order mark is read, and written back, as such.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        const bool le = data.startsWith("\xFF\xFE");
        doc->encoding = le ? Encoding::Utf16LE : Encoding::Utf16BE;
        QStringDecoder utf16(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                             QStringConverter::Flag::Stateless);
        const QString text = utf16.decode(data.sliced(2));
        if (utf16.hasError() || data.size() % 2 != 0) {
            *whyNot = QStringLiteral("is no valid UTF-16 text");
            return nullptr;
        }
        if (const QString why = notText(text); !why.isNull()) {
            *whyNot = why;
            return nullptr;
        }
        doc->crlf = text.contains(QLatin1String("\r\n"));
        splitLines(text, [&](qsizetype at, qsizetype len) { doc->lines.append(text.mid(at, len)); });
        buildIndex(*doc);
        return doc;
    }
    if (data.startsWith("\xEF\xBB\xBF")) {
        data = data.sliced(3);
        doc->encoding = Encoding::Utf8Bom;
    }
    if (data.contains('\0')) {
        *whyNot = QStringLiteral("holds NUL characters (it is no text file)");
        return nullptr;
    }
    doc->crlf = data.contains("\r\n");
    // A file that is valid UTF-8 as a whole is valid line by line: decode it
    // in one go. Otherwise each line is decoded on its own, so one line in
    // Windows-1252 does not spoil the others, and remembered, so an
    // unchanged line is written back as it was.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(data);
    if (!utf8.hasError()) {
        splitLines(text, [&](qsizetype at, qsizetype len) { doc->lines.append(text.mid(at, len)); });
    } else {
        // A text that also stands in the file as UTF-8 cannot tell its two
        // lines apart: it is written as UTF-8.
        QSet<QString> alsoUtf8;
        splitLines(data, [&](qsizetype at, qsizetype len) {
            const QByteArrayView raw = data.sliced(at, len);
            QString line = decodeLine(raw.toByteArray());
            if (QStringView(line).toUtf8() != raw)
                doc->legacy.insert(line, raw.toByteArray());
            else if (!raw.isEmpty() && std::any_of(raw.begin(), raw.end(), [](char c) { return c & 0x80; }))
                alsoUtf8.insert(line);
            doc->lines.append(std::move(line));
        });
        for (const QString &line : std::as_const(alsoUtf8))
            doc->legacy.remove(line);
    }
    buildIndex(*doc);
    return doc;
}

// The file's bytes for the document's lines, in the document's encoding.
QByteArray serialize(const Document &doc)
{
    const QLatin1StringView eol(doc.crlf ? "\r\n" : "\n");
    if (doc.encoding == Encoding::Utf16LE || doc.encoding == Encoding::Utf16BE) {
        QString text = doc.lines.join(eol);
        if (!doc.lines.isEmpty())
            text += eol;
        QStringEncoder utf16(doc.encoding == Encoding::Utf16LE ? QStringConverter::Utf16LE
                                                                : QStringConverter::Utf16BE,
                             QStringConverter::Flag::WriteBom);
        return utf16.encode(text);
    }
    QByteArray out;
    if (doc.encoding == Encoding::Utf8Bom)
        out = "\xEF\xBB\xBF";
    if (doc.legacy.isEmpty()) {
        qsizetype length = 0;
        for (const QString &line : std::as_const(doc.lines))
            length += line.size() + eol.size();
        QString text;
        text.reserve(length);
        for (const QString &line : std::as_const(doc.lines)) {
            text += line;
            text += eol;
        }
        out += text.toUtf8();
        return out;
    }
    for (const QString &line : std::as_const(doc.lines)) {
        const auto raw = doc.legacy.constFind(line);
        out += raw != doc.legacy.constEnd() ? *raw : line.toUtf8();
        out += eol;
    }
    return out;
}

std::shared_ptr<Document> load(const QString &path)
{
    const Stamp st = stampOf(path);
    auto &c = cache();
    auto it = c.find(path);
    if (it != c.end() && trusted(*it, st))
        return it->doc;
    if (st.size < 0) {
        auto doc = std::make_shared<Document>();
        c.insert(path, CacheEntry{st, doc, wallClockNs(), {}});
        return doc;
    }
    // A device, a FIFO or a link to one would block or never end; a huge
    // file would fill memory. Each is reported once (the refusal is cached
    // until the path changes).
    if (!st.regular || st.size > MaxFileSize) {
        if (it != c.end() && it->stamp == st && it->doc->refused)
            return it->doc;
        auto doc = refuse(path, st.regular ? QStringLiteral("is larger than its cap of %1 (%2 bytes)")
                                                  .arg(GuardedFile::capText(MaxFileSize))
                                                  .arg(st.size)
                                            : QStringLiteral("is not a regular file"));
        c.insert(path, CacheEntry{st, doc, wallClockNs(), {}});
        return doc;
    }
    const qint64 readAt = wallClockNs();
    GuardedFile::Result got = GuardedFile::read(path, MaxFileSize);
    if (got.status == GuardedFile::Status::Missing) {
        c.remove(path);
        return std::make_shared<Document>();
    }
    if (got.status == GuardedFile::Status::Refused) {
        // Changed between the look and the read.
        if (it != c.end() && it->stamp == st && it->doc->refused)
            return it->doc;
        reporter()(got.problem);
        auto doc = std::make_shared<Document>();
        doc->exists = doc->refused = true;
        c.insert(path, CacheEntry{st, doc, readAt, {}});
        return doc;
    }
    QByteArray bytes = std::move(got.bytes);
    // Unchanged bytes (a file this program has just written, or one changed
    // within the last tick but not in content) keep their parsed document.
    if (it != c.end() && it->stamp == st && it->doc->exists && it->bytes == bytes) {
        it->cachedAtNs = readAt;
        return it->doc;
    }
    QString whyNot;
    auto doc = parse(bytes, &whyNot);
    if (!doc)
        doc = refuse(path, whyNot);
    c.insert(path, CacheEntry{st, doc, readAt, std::move(bytes)});
    return doc;
}

// A write that changes nothing leaves the file's bytes alone; a password
// file is still made owner-only.
bool unchanged(const QString &path)
{
    if (privateRule() && privateRule()(path) && GuardedFile::isRegularFile(path))
        ::chmod(GuardedFile::nativePath(path).constData(), S_IRUSR | S_IWUSR);
    return true;
}

enum class Saved { Yes, Failed, Refused };

Saved save(const QString &path, Document &doc, QString *why = nullptr)
{
    if (doc.refused)
        return Saved::Refused;
    QByteArray out = serialize(doc);
    // A file grown past the cap would be refused at the next read.
    if (out.size() > MaxFileSize) {
        reporter()(QStringLiteral("Settings file %1 would grow beyond its cap of %2; the change is not written")
                       .arg(path, GuardedFile::capText(MaxFileSize)));
        return Saved::Refused;
    }
    // Rewriting a file with the bytes it already holds would only cost a
    // rename and an fsync (and wake whoever watches the file). The document
    // came from load(), which has just checked the entry against the file.
    {
        const auto it = cache().constFind(path);
        if (it != cache().constEnd() && it->stamp.size == out.size() && it->stamp == stampOf(path) &&
            it->bytes == out)
            return unchanged(path), Saved::Yes;
    }
    // Taken before the write: the file's time is later, so the entry stays
    // untrusted (and is checked against the bytes) until a later read, even
    // if this thread is held up between the write and the clock read.
    const qint64 writtenFrom = wallClockNs();
    const bool existed = stampOf(path).size >= 0;
    std::optional<QFileDevice::Permissions> mode;
    if (!existed || (privateRule() && privateRule()(path)))
        mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Never where a FIFO or a device is; a crash never leaves half a file.
    const GuardedFile::WriteResult w = GuardedFile::replaceWhole(path, out, mode);
    if (!w) {
        if (why)
            *why = w.problem;
        return w.refused ? Saved::Refused : Saved::Failed;
    }
    doc.exists = true;
    buildIndex(doc);
    cache().insert(path, CacheEntry{stampOf(path), std::make_shared<Document>(std::move(doc)), writtenFrom,
                                    std::move(out)});
    return Saved::Yes;
}

// A change to a document; false when it leaves the document as it was.
using Edit = std::function<bool(Document &)>;

// Changes a write could not put into their file (the disk was full): kept,
// in order, with the document of the file they were made on and the result.
// Reads see the result; the next write of any settings file, and
// savePending(), try again.
struct Pending {
    std::vector<Edit> edits;
    std::shared_ptr<Document> base;
    std::shared_ptr<Document> result;
};

QHash<QString, Pending> &pendingWrites()
{
    static QHash<QString, Pending> p;
    return p;
}

std::function<void(const QString &, const QString &)> &saveReporter()
{
    static std::function<void(const QString &, const QString &)> r = warnNotSaved;
    return r;
}

// The file's document with the changes still waiting for it. A file changed
// meanwhile by someone else gets the waiting changes on top of what it holds.
std::shared_ptr<Document> current(const QString &path)
{
    auto doc = load(path);
    const auto it = pendingWrites().find(path);
    if (it == pendingWrites().end())
        return doc;
    if (doc->refused) {
        // Never written now: nothing waits for it.
        pendingWrites().erase(it);
        return doc;
    }
    if (it->base != doc) {
        auto result = std::make_shared<Document>(*doc);
        for (const Edit &edit : it->edits) {
            edit(*result);
            buildIndex(*result);
        }
        it->base = std::move(doc);
        it->result = std::move(result);
    }
    return it->result;
}

// Writes what waits for the path; true when it is written (or nothing waits).
bool retry(const QString &path)
{
    if (!pendingWrites().contains(path))
        return true;
    Document doc = *current(path);
    const auto it = pendingWrites().find(path);
    if (it == pendingWrites().end())
        return true;
    const Saved saved = save(path, doc);
    if (saved == Saved::Failed)
        return false;
    // Written, or refused for good (and said so).
    pendingWrites().remove(path);
    return saved == Saved::Yes;
}

bool commit(const QString &path, const Edit &edit)
{
    const std::shared_ptr<Document> before = current(path);
    if (before->refused)
        return false;
    const bool waiting = pendingWrites().contains(path);
    Document doc = *before;
    if (!edit(doc) && !waiting)
        return unchanged(path);
    buildIndex(doc);
    const std::shared_ptr<Document> base = waiting ? pendingWrites().value(path).base : before;
    QString why;
    const Saved saved = save(path, doc, &why);
    if (saved == Saved::Yes) {
        pendingWrites().remove(path);
        // Room again: what waits for other files goes too.
        for (const QString &other : pendingWrites().keys())
            retry(other);
        return true;
    }
    if (saved == Saved::Refused)
        return false;
    Pending &p = pendingWrites()[path];
    p.edits.push_back(edit);
    p.base = base;
    // A failed save leaves the document as it was made.
    p.result = std::make_shared<Document>(std::move(doc));
    saveReporter()(path, why);
    return false;
}

QString unquote(QString v)
{
    v = v.trimmed();
    if (v.size() >= 2) {
        const QChar a = v.front(), b = v.back();
        if ((a == QLatin1Char('"') && b == QLatin1Char('"')) || (a == QLatin1Char('\'') && b == QLatin1Char('\'')))
            v = v.mid(1, v.size() - 2);
    }
    return v;
}

// A line break or NUL inside a name or value would start a new line (a new
// key or section) in the file; such characters are stored as blanks.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    return text;
}

QString headerLine(const QString &section)
{
    return QLatin1Char('[') + oneLine(section).trimmed() + QLatin1Char(']');
}

// Index into doc.sections, or -1.
int findSection(const Document &doc, const QString &section)
{
    return doc.byName.value(fold(section), -1);
}

} // namespace

QString decodeLine(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError())
        return s;
    // Windows-1252: Latin-1 plus the 0x80-0x9F block.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *p = out.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = (b >= 0x80 && b < 0xA0) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return out;
}

QStringList decodeLines(const QByteArray &bytes)
{
    QStringList lines;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        splitLines(text, [&](qsizetype at, qsizetype len) { lines.append(text.mid(at, len)); });
        return lines;
    }
    const QByteArrayView data(bytes);
    splitLines(data, [&](qsizetype at, qsizetype len) { lines.append(decodeLine(data.sliced(at, len).toByteArray())); });
    return lines;
}

std::optional<QString> value(const QString &path, const QString &section, const QString &key)
{
    auto doc = current(path);
    const int s = findSection(*doc, section);
    if (s < 0)
        return std::nullopt;
    const KeyIndex &k = keysOf(*doc, s);
    auto it = k.keys.constFind(fold(key));
    if (it == k.keys.constEnd())
        return std::nullopt;
    const QString &line = doc->lines.at(*it);
    return unquote(line.mid(line.indexOf(QLatin1Char('=')) + 1));
}

QString read(const QString &path, const QString &section, const QString &key, const QString &defaultValue)
{
    return value(path, section, key).value_or(defaultValue);
}

struct Snapshot::Data {
    std::shared_ptr<Document> doc;
};

Snapshot::Snapshot() : m_data(std::make_shared<Data>(Data{std::make_shared<Document>()})) {}
Snapshot::~Snapshot() = default;
Snapshot::Snapshot(const Snapshot &) = default;
Snapshot &Snapshot::operator=(const Snapshot &) = default;

Snapshot snapshot(const QString &path)
{
    Snapshot s;
    s.m_data = std::make_shared<Snapshot::Data>(Snapshot::Data{current(path)});
    return s;
}

std::optional<QString> Snapshot::value(const QString &section, const QString &key) const
{
    const Document &doc = *m_data->doc;
    const int s = findSection(doc, section);
    if (s < 0)
        return std::nullopt;
    const KeyIndex &k = keysOf(doc, s);
    auto it = k.keys.constFind(fold(key));
    if (it == k.keys.constEnd())
        return std::nullopt;
    const QString &line = doc.lines.at(*it);
    return unquote(line.mid(line.indexOf(QLatin1Char('=')) + 1));
}

QString Snapshot::read(const QString &section, const QString &key, const QString &defaultValue) const
{
    return value(section, key).value_or(defaultValue);
}

namespace {
QStringList linesOfSection(const Document &doc, const QString &section)
{
    const int si = findSection(doc, section);
    QStringList out;
    if (si < 0)
        return out;
    const Section &s = doc.sections.at(si);
    for (int i = s.header + 1; i < s.end; ++i) {
        const QString &line = doc.lines.at(i);
        if (line.trimmed().isEmpty() || isComment(line))
            continue;
        // Whole-section reads hand lines back as stored (quotes included), so
        // a section read and written back again is unchanged.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            out.append(line.trimmed());
        else
            out.append(line.left(eq).trimmed() + QLatin1Char('=') + line.mid(eq + 1).trimmed());
    }
    return out;
}

QStringList namesOfSections(const Document &doc)
{
    QStringList out;
    QSet<QString> seen;
    for (const Section &s : std::as_const(doc.sections)) {
        const QString f = fold(s.name);
        if (!seen.contains(f)) {
            seen.insert(f);
            out.append(s.name);
        }
    }
    return out;
}
} // namespace

QStringList sectionLines(const QString &path, const QString &section)
{
    return linesOfSection(*current(path), section);
}

bool hasSection(const QString &path, const QString &section)
{
    return findSection(*current(path), section) >= 0;
}

QStringList sectionNames(const QString &path)
{
    return namesOfSections(*current(path));
}

QStringList Snapshot::sectionLines(const QString &section) const
{
    return linesOfSection(*m_data->doc, section);
}

bool Snapshot::hasSection(const QString &section) const
{
    return findSection(*m_data->doc, section) >= 0;
}

QStringList Snapshot::sectionNames() const
{
    return namesOfSections(*m_data->doc);
}

QStringList keyNames(const QString &path, const QString &section)
{
    auto doc = current(path);
    const int s = findSection(*doc, section);
    return s < 0 ? QStringList() : keysOf(*doc, s).keyOrder;
}

bool write(const QString &path, const QString &section, const QString &key, const std::optional<QString> &value)
{
    const QString k = oneLine(key).trimmed();
    const std::optional<QString> v = value ? std::optional<QString>(oneLine(*value)) : std::nullopt;
    return commit(path, [section, k, v](Document &doc) {
        const int si = findSection(doc, section);
        if (!v) {
            if (si < 0)
                return false;
            const KeyIndex &keys = keysOf(doc, si);
            auto it = keys.keys.constFind(fold(k));
            if (it == keys.keys.constEnd())
                return false;
            doc.lines.removeAt(*it);
            return true;
        }
        const QString line = k + QLatin1Char('=') + *v;
        if (si < 0) {
            if (!doc.lines.isEmpty() && !doc.lines.last().trimmed().isEmpty())
                doc.lines.append(QString());
            doc.lines.append(headerLine(section));
            doc.lines.append(line);
            return true;
        }
        const KeyIndex &keys = keysOf(doc, si);
        auto it = keys.keys.constFind(fold(k));
        if (it != keys.keys.constEnd()) {
            // The key keeps the spelling it has in the file.
            const QString &old = doc.lines.at(*it);
            QString replaced = old.left(old.indexOf(QLatin1Char('='))) + QLatin1Char('=') + *v;
            if (replaced == old)
                return false;
            doc.lines[*it] = std::move(replaced);
            return true;
        }
        // After the section's last non-blank line.
        const Section &s = doc.sections.at(si);
        int at = s.end;
        while (at > s.header + 1 && doc.lines.at(at - 1).trimmed().isEmpty())
            --at;
        doc.lines.insert(at, line);
        return true;
    });
}

namespace {
// Every block of that name goes: a later duplicate block would otherwise
// surface with the stale keys of an older list.
void removeSection(Document &doc, const QString &section)
{
    const QString f = fold(section);
    for (qsizetype i = doc.sections.size() - 1; i >= 0; --i) {
        const Section &d = doc.sections.at(i);
        if (fold(d.name) == f)
            doc.lines.erase(doc.lines.begin() + d.header, doc.lines.begin() + d.end);
    }
}

QStringList bodyLines(const QStringList &lines)
{
    QStringList body;
    for (const QString &l : lines)
        if (!l.isEmpty())
            body.append(oneLine(l));
    return body;
}

void appendSection(Document &doc, const QString &section, const QStringList &body)
{
    if (!doc.lines.isEmpty() && !doc.lines.last().trimmed().isEmpty())
        doc.lines.append(QString());
    doc.lines.append(headerLine(section));
    doc.lines.append(body);
}
} // namespace

namespace {
// Another block of the same name after this one (a hand-edited file).
bool laterBlock(const Document &doc, int si)
{
    const QString f = fold(doc.sections.at(si).name);
    for (qsizetype i = si + 1; i < doc.sections.size(); ++i)
        if (fold(doc.sections.at(i).name) == f)
            return true;
    return false;
}
} // namespace

bool writeSection(const QString &path, const QString &section, const std::optional<QStringList> &lines)
{
    const std::optional<QStringList> body = lines ? std::optional<QStringList>(bodyLines(*lines)) : std::nullopt;
    return commit(path, [section, body](Document &doc) {
        const int si = findSection(doc, section);
        if (!body) {
            if (si < 0)
                return false;
            removeSection(doc, section);
            return true;
        }
        if (si < 0) {
            appendSection(doc, section, *body);
            return true;
        }
        // Keep the blank lines that separate this section from the next.
        const Section &s = doc.sections.at(si);
        int end = s.end;
        while (end > s.header + 1 && doc.lines.at(end - 1).trimmed().isEmpty())
            --end;
        if (end - s.header - 1 == body->size() &&
            std::equal(body->cbegin(), body->cend(), doc.lines.cbegin() + s.header + 1) && !laterBlock(doc, si))
            return false;
        QStringList rebuilt;
        rebuilt.reserve(doc.lines.size() - (end - s.header - 1) + body->size());
        rebuilt.append(doc.lines.mid(0, s.header + 1));
        rebuilt.append(*body);
        rebuilt.append(doc.lines.mid(end));
        doc.lines = std::move(rebuilt);
        return true;
    });
}

bool replaceSectionAtEnd(const QString &path, const QString &section, const QStringList &lines)
{
    const QStringList body = bodyLines(lines);
    return commit(path, [section, body](Document &doc) {
        const bool had = findSection(doc, section) >= 0;
        if (!had && body.isEmpty())
            return false;
        removeSection(doc, section);
        if (!body.isEmpty())
            appendSection(doc, section, body);
        return true;
    });
}

bool savePending()
{
    bool all = true;
    for (const QString &path : pendingWrites().keys())
        all = retry(path) && all;
    return all;
}

void discardPending()
{
    pendingWrites().clear();
}

bool hasPending(const QString &path)
{
    return path.isEmpty() ? !pendingWrites().isEmpty() : pendingWrites().contains(path);
}

void warnNotSaved(const QString &path, const QString &why)
{
    qWarning("Settings file %s could not be written (%s); the change is kept", qPrintable(path), qPrintable(why));
}

std::function<void(const QString &, const QString &)>
setSaveReporter(std::function<void(const QString &path, const QString &why)> report)
{
    auto previous = std::move(saveReporter());
    saveReporter() = report ? std::move(report) : warnNotSaved;
    return previous;
}

void clearCache()
{
    cache().clear();
}

std::function<bool(const QString &)> setPrivateFileRule(std::function<bool(const QString &)> rule)
{
    auto previous = std::move(privateRule());
    privateRule() = std::move(rule);
    return previous;
}

std::function<void(const QString &)> setProblemReporter(std::function<void(const QString &)> report)
{
    auto previous = std::move(reporter());
    reporter() = report ? std::move(report) : [](const QString &line) { qWarning("%s", qPrintable(line)); };
    return previous;
}

} // namespace IniFile
