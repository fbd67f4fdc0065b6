#pragma once
// Emoticon pictures: the list file icons/icons.ini (keys n1, n2, ... of
// [Emoticons], each "file.bmp trigger texts"), the pictures loaded once with
// magenta (FF00FF) made transparent, and one matcher over all trigger texts
// that the renderer runs on each text run of a line.

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <bitset>
#include <memory>
#include <vector>

struct ChatPicture;

// One row of the list file.
struct EmoticonEntry {
    QString file;    // bare file name in icons/
    QString trigger; // the trigger text: blank-separated alternatives
};

// Reads the [Emoticons] rows of a list file: n1, n2, ... up to the first
// empty or missing key; a value of exactly ";" is passed over. A value is
// split at its first blank into file name and trigger text.
QList<EmoticonEntry> ReadEmoticonListFile(const QString &path);

// The transparent colour of emoticon pictures.
inline constexpr QRgb EmoticonTransparentColor = 0xFFFF00FF;

// The picture with every magenta pixel made transparent.
QImage TransparentEmoticon(const QImage &picture);

// Copies the width-by-height block at the top-left of source onto destination
// at (x, y), leaving destination as it is wherever source has the transparent
// colour; no wider or higher than source. False when nothing could be drawn.
bool DrawTransparent(QImage &destination, int x, int y, int width, int height, const QImage &source,
                     QRgb transparent);

class EmoticonList {
public:
    struct Item {
        QString file;
        QString trigger;
        QStringList texts; // the trigger's words
        QImage picture;    // transparent where the file is magenta
    };

    // Adds a picture with its trigger text; an empty trigger adds a picture
    // that nothing in chat text turns into.
    void Add(const QString &file, const QString &trigger, const QImage &picture);

    int Count() const { return int(m_items.size()); }
    // Tells lists apart: a reloaded list has a new serial, so views do not
    // reuse pictures of the list before.
    quint64 Serial() const { return m_serial; }
    const Item &At(int index) const { return m_items.at(size_t(index)); }

    // Finds emoticon texts in text[from, from + length) and appends them to
    // `out` (in text order, never overlapping). At each position the first
    // matching text in list order wins. A text that begins (ends) with a
    // letter or digit matches only where no letter or digit stands right
    // before (after) it, so "XD" is not found in "XDCC": a picture in the
    // middle of a word left the word unreadable. Case-sensitive.
    void Match(const QString &text, qsizetype from, qsizetype length, QList<ChatPicture> &out) const;

private:
    struct Text {
        QString text;
        int item;
    };
    quint64 m_serial = nextSerial();
    static quint64 nextSerial();
    std::vector<Item> m_items;
    std::vector<Text> m_texts; // list order
    // Indexes into m_texts by first character, in list order.
    QHash<char16_t, std::vector<int>> m_byFirst;
    // Which characters start some text: most characters are ruled out with
    // one bit test.
    std::bitset<65536> m_first;
};

// Loads icons/icons.ini of the folder with its pictures (files that are
// missing or not pictures are passed over).
std::shared_ptr<EmoticonList> LoadEmoticonList(const QString &programFolder);

// (Re)loads program().EmoticonPictures from program().ProgramFolder.
void LoadEmoticons();

// program().EmoticonPictures, loaded on first use.
const EmoticonList &emoticons();
