/*
 * Loads the emoticon pictures named in a list file, makes their magenta transparent and finds
 * their trigger texts in chat text. LoadEmoticonList passes each row with a readable picture to
 * Add, which also fills the first-character tables that Match searches by. Match reports indexes
 * into the list it ran on; they stay valid because items are only appended. The program's shared
 * list is loaded when emoticons() first needs it, and LoadEmoticons replaces it as a whole.
 */
#include "core/Emoticons.h"

#include <QFileInfo>

#include "core/ChatText.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/PictureFiles.h"
#include "core/Program.h"

namespace {
// Letters and digits of any script count, but an underscore does not, so "XD" is found in "_XD".
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber();
}
} // namespace

QList<EmoticonEntry> ReadEmoticonListFile(const QString &path)
{
    QList<EmoticonEntry> entries;
    for (const QString &value : ReadINIList(path, QStringLiteral("Emoticons"))) {
        if (value == QLatin1String(";"))
            continue;
        // "smile.bmp :) :-)" gives the file "smile.bmp" and the trigger ":) :-)"; without a blank
        // the whole value is the file and the trigger stays empty.
        const qsizetype blank = value.indexOf(QLatin1Char(' '));
        EmoticonEntry e;
        e.file = blank < 0 ? value : value.left(blank);
        e.trigger = blank < 0 ? QString() : value.mid(blank + 1);
        entries.append(e);
    }
    return entries;
}

QImage TransparentEmoticon(const QImage &picture)
{
    // The loop reads each pixel as one QRgb, which needs a 32-bit format, and ARGB32 also has the
    // alpha to clear.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        // Alpha is forced to FF for the comparison, so 0x00FF00FF counts as magenta just as
        // 0xFFFF00FF does.
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] | 0xFF000000u) == EmoticonTransparentColor)
                line[x] = 0;
    }
    return out;
}

bool DrawTransparent(QImage &destination, int x, int y, int width, int height, const QImage &source,
                     QRgb transparent)
{
    if (destination.isNull() || source.isNull() || width <= 0 || height <= 0)
        return false;
    const int w = qMin(width, source.width());
    const int h = qMin(height, source.height());
    // The block is a copy taken before destination is written, so an image can be drawn onto
    // itself.
    const QImage block = source.copy(0, 0, w, h).convertToFormat(QImage::Format_ARGB32);
    // Other formats cannot be written as QRgb values, so the caller's image may come back in a
    // different format.
    if (destination.format() != QImage::Format_ARGB32 && destination.format() != QImage::Format_RGB32)
        destination = destination.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparent | 0xFF000000u;
    for (int row = 0; row < h; ++row) {
        const int dy = y + row;
        if (dy < 0 || dy >= destination.height())
            continue;
        const auto *from = reinterpret_cast<const QRgb *>(block.constScanLine(row));
        auto *to = reinterpret_cast<QRgb *>(destination.scanLine(dy));
        for (int col = 0; col < w; ++col) {
            // Clipping is done pixel by pixel: with x = -3, columns 0 to 2 are dropped and column
            // 3 lands at 0.
            const int dx = x + col;
            if (dx >= 0 && dx < destination.width() && (from[col] | 0xFF000000u) != key)
                to[dx] = from[col];
        }
    }
    return true;
}

quint64 EmoticonList::nextSerial()
{
    // The first serial is 1, so 0 never belongs to a list.
    static quint64 serial = 0;
    return ++serial;
}

void EmoticonList::Add(const QString &file, const QString &trigger, const QImage &picture)
{
    Item item;
    item.file = file;
    item.trigger = trigger;
    item.picture = TransparentEmoticon(picture);
    // Taken before the push_back at the end, so it is the slot this item will get; the texts below
    // refer to it.
    const int index = int(m_items.size());
    // A key of the quote and one character or less names no text.
    if (trigger.size() >= 2) {
        // ":) :-)" becomes two texts in the ':' bucket, both leading to this one item.
        for (const QString &word : trigger.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            item.texts.append(word);
            m_byFirst[word.at(0).unicode()].push_back(int(m_texts.size()));
            m_texts.push_back({word, index});
            m_first.set(word.at(0).unicode());
        }
    }
    m_items.push_back(std::move(item));
}

void EmoticonList::Match(const QString &text, qsizetype from, qsizetype length, QList<ChatPicture> &out) const
{
    if (m_texts.empty())
        return;
    const qsizetype end = from + length;
    const QChar *data = text.constData();
    qsizetype i = from;
    while (i < end) {
        // Add sets the bit and fills the bucket together, so a set bit means there are candidates
        // to compare.
        if (!m_first.test(data[i].unicode())) {
            ++i;
            continue;
        }
        const Text *found = nullptr;
        const auto bucket = m_byFirst.constFind(data[i].unicode());
        const std::vector<int> none;
        // List order decides, not length: if ":)" is listed before ":))", the text ":))" yields
        // ":)" and a leftover ")".
        for (const int candidate : bucket == m_byFirst.constEnd() ? none : *bucket) {
            const Text &t = m_texts[size_t(candidate)];
            const qsizetype n = t.text.size();
            // The length is checked first, so the comparison never reads past the end of the
            // requested range.
            if (n > end - i || QStringView(data + i, n) != t.text)
                continue;
            // The neighbours are looked up in the whole text, not just the range, so a word that
            // continues outside the range still blocks a match.
            if (isWordChar(t.text.front()) && i > 0 && isWordChar(data[i - 1]))
                continue;
            if (isWordChar(t.text.back()) && i + n < text.size() && isWordChar(data[i + n]))
                continue;
            found = &t;
            break;
        }
        if (!found) {
            ++i;
            continue;
        }
        ChatPicture p;
        p.start = i;
        p.length = found->text.size();
        p.index = found->item;
        out.append(p);
        // Jumping past the match keeps results from overlapping: ":):)" gives pictures at 0 and 2.
        i += p.length;
    }
}

std::shared_ptr<EmoticonList> LoadEmoticonList(const QString &programFolder)
{
    auto list = std::make_shared<EmoticonList>();
    // An empty folder would make the path below relative to the working directory; the caller gets
    // an empty list, not null.
    if (programFolder.isEmpty())
        return list;
    const QString folder = programFolder + QStringLiteral("icons/");
    for (const EmoticonEntry &e : ReadEmoticonListFile(folder + QStringLiteral("icons.ini"))) {
        // A bare file name of the icons folder, nothing else.
        if (e.file.isEmpty() || e.file.contains(QLatin1Char('/')) || e.file.contains(QLatin1Char('\\'))
            || e.file == QLatin1String("..") || e.file == QLatin1String("."))
            continue;
        const QString path = folder + e.file;
        // A missing file is passed over silently, while one that exists but cannot be read as a
        // picture is logged.
        if (!QFileInfo(path).isFile())
            continue;
        const QImage picture = ReadPicture(path);
        if (picture.isNull()) {
            // One bad line costs only itself: ending the load here would take
            // every emoticon after it out of chat text and the picker.
            LogError(QStringLiteral("frmEmoticon"), QStringLiteral("LoadEmoticons:0"), 481,
                     QStringLiteral("Invalid picture: ") + e.file);
            continue;
        }
        list->Add(e.file, e.trigger, picture);
    }
    return list;
}

void LoadEmoticons()
{
    Program &p = program();
    p.EmoticonPictures = LoadEmoticonList(p.ProgramFolder);
}

const EmoticonList &emoticons()
{
    Program &p = program();
    if (!p.EmoticonPictures)
        LoadEmoticons();
    // LoadEmoticonList never returns null, so this is set by now. Don't keep the reference across
    // a LoadEmoticons call, which puts another list in its place.
    return *p.EmoticonPictures;
}
