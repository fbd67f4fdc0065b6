// The entry of the spelling module (velmora5-spell.so).
#include <hunspell/hunspell.hxx>

#include <QFile>
#include <memory>

#include "platform/SpellEngine.h"

namespace {

// Words are turned into the dictionary's own encoding on the way in, and suggestions back into
// QString on the way out. The two flags set by the constructor choose the conversion.
class HunspellEngine : public SpellEngine {
public:
    HunspellEngine(const QByteArray &aff, const QByteArray &dic) : m_dict(aff.constData(), dic.constData())
    {
        // Dictionaries are UTF-8 or ISO 8859-1 in practice; words another
        // encoding cannot hold are taken as known.
        const QByteArray encoding = QByteArray::fromStdString(m_dict.get_dict_encoding()).toUpper();
        m_utf8 = encoding == "UTF-8" || encoding == "UTF8";
        m_latin1 = encoding == "ISO8859-1" || encoding == "ISO-8859-1";
    }

    bool Correct(const QString &word) override
    {
        std::string w;
        if (!encode(word, w))
            return true;
        return m_dict.spell(w);
    }

    QStringList Suggest(const QString &word, int max) override
    {
        QStringList out;
        std::string w;
        if (!encode(word, w))
            return out;
        // Hunspell builds its whole list first; max only limits how many entries are handed on.
        for (const std::string &s : m_dict.suggest(w)) {
            if (out.size() >= max)
                break;
            out.append(decode(s));
        }
        return out;
    }

    void Add(const QString &word) override
    {
        std::string w;
        // Goes into the dictionary in memory, so the word is known for the life of this engine;
        // the files stay as they are.
        if (encode(word, w))
            m_dict.add(w);
    }

    // The constructor cannot return a failure, so the entry function asks here after building the
    // engine.
    bool usable() const { return m_utf8 || m_latin1; }

private:
    bool encode(const QString &word, std::string &out) const
    {
        if (m_utf8) {
            out = word.toStdString();
            return true;
        }
        // Checked first because toLatin1() would replace what it cannot hold: é (233) passes, œ
        // (339) is refused.
        for (const QChar c : word)
            if (c.unicode() > 0xff)
                return false;
        out = word.toLatin1().toStdString();
        return true;
    }
    QString decode(const std::string &s) const
    {
        return m_utf8 ? QString::fromStdString(s) : QString::fromLatin1(s.data(), qsizetype(s.size()));
    }

    Hunspell m_dict;
    bool m_utf8 = false;
    bool m_latin1 = false;
};

} // namespace

// Returns null for a missing file or an encoding other than the two handled; otherwise the caller
// owns the engine.
extern "C" __attribute__((visibility("default"))) SpellEngine *velmora5_spell_engine(const QString &affPath,
                                                                                      const QString &dicPath)
{
    if (!QFile::exists(affPath) || !QFile::exists(dicPath))
        return nullptr;
    auto engine = std::make_unique<HunspellEngine>(QFile::encodeName(affPath), QFile::encodeName(dicPath));
    if (!engine->usable())
        return nullptr;
    return engine.release();
}
