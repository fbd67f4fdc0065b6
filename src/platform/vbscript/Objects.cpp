// Built-in objects: Err, Scripting.Dictionary, RegExp with its match
// collections, and procedure references made by GetRef.
#include "platform/vbscript/Interp.h"

#include <QRegularExpression>

#include <cstring>

namespace vbs {

namespace {

// Returns the position of the name in the table, or -1. That position is the member's id in
// invoke(), so the order of a table and the case numbers must change together.
int memberIndex(const char *const *names, int count, const QString &lower)
{
    for (int i = 0; i < count; ++i)
        if (lower == QLatin1String(names[i]))
            return i;
    return -1;
}

// A skipped argument counts in size() but is refused among the first min. A later one may be
// skipped: Err.Raise 5, , "text" passes with min 1 and max 5.
void needArgs(const std::vector<Variant> &args, size_t min, size_t max)
{
    if (args.size() < min || args.size() > max)
        raise(ErrWrongArgs);
    for (size_t i = 0; i < min; ++i)
        if (args[i].isMissing())
            raise(ErrWrongArgs);
}

} // namespace

// ---------------------------------------------------------------- Err

namespace {
// Ids 0 to 4 are the values that can be written, 5 and 6 the methods; invoke() relies on that
// split when it handles an assignment.
const char *const kErrMembers[] = {"number", "description", "source", "helpfile", "helpcontext", "raise", "clear"};

// Err.Raise numbers: HRESULTs of the script engine's own range and the
// common system and automation ones become the error numbers scripts know;
// other positive numbers must fit in 16 bits.
int32_t raisedNumber(int32_t n)
{
    const uint32_t u = uint32_t(n);
    // 0x800A000D gives 13. 0x800A0000 gives 0, which Err.Raise refuses.
    if ((u & 0xFFFF0000u) == 0x800A0000u)
        return int32_t(u & 0xFFFFu);
    static const struct { uint32_t hr; int32_t number; } known[] = {
        {0x8007000Eu, 7},   {0x80070002u, 53},  {0x80070003u, 76},  {0x80070005u, 70},  {0x80070057u, 5},
        {0x80070006u, 52},  {0x80004001u, 445}, {0x80004002u, 430}, {0x8002000Au, 6},   {0x80020005u, 13},
        {0x8002000Bu, 9},   {0x80020012u, 11},  {0x8002000Fu, 449}, {0x80020006u, 438}, {0x80020003u, 438},
        {0x8002000Eu, 450}, {0x80020007u, 446}, {0x80020004u, 448},
    };
    for (const auto &k : known)
        if (k.hr == u)
            return k.number;
    // Zero means not accepted. 65535 still passes and 65536 does not; a negative number that the
    // table lacks is kept as it is.
    if (n > 65535)
        return 0;
    return n;
}
} // namespace

int ErrObject::findMember(const QString &lower) const { return memberIndex(kErrMembers, 7, lower); }

// Takes over the whole error except its position, which Err has no member for. A source is filled
// in when the exception has none; one from compileError already carries its own.
void ErrObject::set(const ScriptException &e)
{
    number = e.number;
    description = e.description;
    source = e.source.isEmpty() ? QStringLiteral("Microsoft VBScript runtime error") : e.source;
    helpFile = e.helpFile;
    helpContext = e.helpContext;
}

Variant ErrObject::invoke(Interp &, int id, Call kind, std::vector<Variant> &args)
{
    bool put = kind == Call::Let || kind == Call::Set;
    if (put && id <= 4) {
        needArgs(args, 1, 1);
        const Variant &v = args[0];
        switch (id) {
        // A text that is already there stays: with an empty description, Number = 13 and then
        // Number = 11 leave the text of 13. Raise's mapping is not applied.
        case 0: number = v.toLong(); if (description.isEmpty()) description = errorText(number); break;
        case 1: description = v.toString(); break;
        case 2: source = v.toString(); break;
        case 3: helpFile = v.toString(); break;
        case 4: helpContext = v.toLong(); break;
        }
        return Variant();
    }
    switch (id) {
    case 0: needArgs(args, 0, 0); return Variant::lng(number);
    case 1: needArgs(args, 0, 0); return Variant(description);
    case 2: needArgs(args, 0, 0); return Variant(source);
    case 3: needArgs(args, 0, 0); return Variant(helpFile);
    case 4: needArgs(args, 0, 0); return Variant::lng(helpContext);
    case 5: {
        needArgs(args, 1, 5);
        const int32_t raw = args[0].toLong();
        int32_t n = raisedNumber(raw);
        if (n == 0)
            raise(ErrInvalidCall);
        // What is not given comes from Err as it stands; a default text is
        // that of the number as raised (a system HRESULT mapped onto an
        // engine number has none), but the engine's own range has its texts.
        auto given = [&args](size_t i) { return args.size() > i && !args[i].isMissing(); };
        QString src = given(1) ? args[1].toString()
                      : !source.isEmpty() ? source
                                          : QStringLiteral("Microsoft VBScript runtime error");
        // For 0x800A000D and for 0x80020005, n is 13 alike; the first looks up the text of 13, the
        // second the text of 0x80020005 itself.
        QString desc = given(2) ? args[2].toString()
                       : !description.isEmpty() ? description
                                                : errorText((uint32_t(raw) & 0xFFFF0000u) == 0x800A0000u ? n : raw);
        ScriptException e(n, desc, src);
        e.helpFile = given(3) ? args[3].toString() : helpFile;
        e.helpContext = given(4) ? args[4].toLong() : helpContext;
        throw e;
    }
    case 6: needArgs(args, 0, 0); clear(); return Variant();
    default: raise(ErrNoMember);
    }
}

// ---------------------------------------------------------------- Dictionary

namespace {

// Dictionary keys hash with a cheap function of their own; text keys are
// shared with the item, not copied.
struct DictKey {
    // Tells apart values whose other fields agree: Empty, Null and the number 0 all have zero bits
    // and no text.
    char kind = 0;
    quint64 bits = 0;
    QString text;
    bool operator==(const DictKey &o) const { return kind == o.kind && bits == o.bits && text == o.text; }
};

// Must use no more than operator== compares, or equal keys could hash differently and a lookup
// would miss them.
size_t qHash(const DictKey &k, size_t seed = 0) noexcept
{
    uint64_t h = 1469598103934665603ull ^ seed ^ uint64_t(uchar(k.kind));
    h = (h ^ k.bits) * 1099511628211ull;
    const char16_t *p = reinterpret_cast<const char16_t *>(k.text.constData());
    for (qsizetype i = 0, n = k.text.size(); i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    // Multiplying carries bits upward only, and small whole numbers as doubles differ just in
    // their high bits: 1 and 2 have the same low 32. The shift brings the high bits down into the
    // low ones.
    return size_t(h ^ (h >> 29));
}

const char *const kDictMembers[] = {"item", "add", "exists", "keys", "items", "remove", "removeall", "count", "key", "comparemode"};

// Keeps entries in the order they were added. items[i] and keys[i] belong together and must change
// in step; index is empty up to kLinear items and holds every key beyond that. addNew(), rebuild()
// and find() must agree on that limit.
class Dictionary : public Object {
public:
    std::vector<std::pair<Variant, Variant>> items;
    std::vector<DictKey> keys;     // the key of each item, as compared
    QHash<DictKey, int> index;     // only past kLinear items
    int compareMode = 0;
    // Small dictionaries (most of them) are searched in order: no hash
    // table to build, allocate and free.
    static constexpr size_t kLinear = 8;

    QString typeName() const override { return QStringLiteral("Dictionary"); }
    int findMember(const QString &lower) const override { return memberIndex(kDictMembers, 10, lower); }
    const void *dispatchKey() const override { return kDictMembers; }
    int defaultId() const override { return 0; }
    // The entries are swapped out first and die at the end of the function, when the dictionary is
    // already empty; code that runs as they are released finds it in a consistent state.
    void dropContents() override
    {
        std::vector<std::pair<Variant, Variant>> old;
        old.swap(items);
        keys.clear();
        index.clear();
    }
    bool enumerate(std::vector<Variant> &out) override
    {
        for (auto &kv : items)
            out.push_back(kv.first);
        return true;
    }

    // Builds what find() compares. Numbers of different subtypes go through double, so 1 and 1.0
    // are one key; objects compare by address, so two objects with like contents are two keys. An
    // array cannot be a key.
    DictKey keyOf(const Variant &k) const
    {
        DictKey key;
        switch (k.type()) {
        case VT::String:
            key.kind = 's';
            key.text = compareMode ? k.rawString().toLower() : k.rawString();
            break;
        case VT::Object: key.kind = 'o'; key.bits = quint64(quintptr(k.object())); break;
        case VT::Empty: key.kind = 'e'; break;
        case VT::Null: key.kind = 'z'; break;
        case VT::Array: raise(ErrTypeMismatch);
        default: {
            key.kind = 'n';
            double d = k.toDouble();
            if (d == 0)
                d = 0; // -0 and 0 are one key
            static_assert(sizeof d == sizeof key.bits);
            std::memcpy(&key.bits, &d, sizeof d);
        }
        }
        return key;
    }
    int find(const Variant &k) const
    {
        DictKey key = keyOf(k);
        if (items.size() > kLinear)
            return index.value(key, -1);
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                return int(i);
        return -1;
    }
    // Needed after a removal, since the positions behind it move down by one, and after a key is
    // replaced. Going from 9 items to 8 leaves index empty.
    void rebuild()
    {
        index.clear();
        keys.clear();
        keys.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            keys.push_back(keyOf(items[i].first));
            if (items.size() > kLinear)
                index.insert(keys.back(), int(i));
        }
    }
    // Does not look for the key itself: the caller must know from find() that it is absent, or two
    // entries would share it.
    int addNew(const Variant &k, Variant v)
    {
        DictKey key = keyOf(k);
        items.emplace_back(k, std::move(v));
        keys.push_back(key);
        int at = int(items.size()) - 1;
        // The ninth item is the point where searches move to the table, so the eight before it are
        // entered together with it; later ones are entered singly.
        if (items.size() == kLinear + 1) {
            for (size_t i = 0; i < keys.size(); ++i)
                index.insert(keys[i], int(i));
        } else if (items.size() > kLinear) {
            index.insert(key, at);
        }
        return at;
    }

    Variant invoke(Interp &in, int id, Call kind, std::vector<Variant> &args) override
    {
        bool put = kind == Call::Let || kind == Call::Set;
        switch (id) {
        case 0: // Item
            if (put) {
                needArgs(args, 2, 2);
                Variant v = args[1];
                // Let stores an object's default value, Set the object. This comes before find()
                // because getting a default value can run script, which could change the
                // dictionary and make a position found earlier wrong.
                if (kind == Call::Let && v.isObject())
                    v = in.valueOf(v);
                int i = find(args[0]);
                if (i < 0)
                    addNew(args[0], std::move(v));
                else
                    items[size_t(i)].second = std::move(v);
                return Variant();
            } else {
                needArgs(args, 1, 1);
                int i = find(args[0]);
                // Reading a key that is absent adds it with a default Variant, so a mere read can
                // raise Count; Exists does not.
                if (i < 0)
                    i = addNew(args[0], Variant());
                return items[size_t(i)].second;
            }
        case 1:
            needArgs(args, 2, 2);
            if (find(args[0]) >= 0)
                raise(ErrKeyExists);
            addNew(args[0], args[1]);
            return Variant();
        case 2: needArgs(args, 1, 1); return Variant(find(args[0]) >= 0);
        case 3: {
            needArgs(args, 0, 0);
            std::vector<Variant> out;
            for (auto &kv : items)
                out.push_back(kv.first);
            return Variant::array(ArrayData::make(std::move(out)));
        }
        case 4: {
            needArgs(args, 0, 0);
            std::vector<Variant> out;
            for (auto &kv : items)
                out.push_back(kv.second);
            return Variant::array(ArrayData::make(std::move(out)));
        }
        case 5: {
            needArgs(args, 1, 1);
            int i = find(args[0]);
            if (i < 0)
                raise(ErrNotFound);
            // Moved out so that it is released on return, after erase() and rebuild(): code run by
            // that release meets keys and items that match again.
            std::pair<Variant, Variant> removed = std::move(items[size_t(i)]);
            items.erase(items.begin() + i);
            rebuild();
            return Variant();
        }
        case 6: {
            needArgs(args, 0, 0);
            // Items may release objects whose Class_Terminate uses this dictionary.
            std::vector<std::pair<Variant, Variant>> old;
            old.swap(items);
            keys.clear();
            index.clear();
            return Variant();
        }
        case 7: needArgs(args, 0, 0); return Variant::lng(int32_t(items.size()));
        case 8: {
            if (!put)
                raise(ErrNoMember);
            needArgs(args, 2, 2);
            int i = find(args[0]);
            if (i < 0)
                raise(ErrNotFound);
            // This also finds the entry itself, so giving a key its own name again raises, as does
            // a change of case alone when compareMode is not 0.
            if (find(args[1]) >= 0)
                raise(ErrKeyExists);
            items[size_t(i)].first = args[1];
            rebuild();
            return Variant();
        }
        case 9:
            if (put) {
                needArgs(args, 1, 1);
                // The stored keys were made under the old mode, so it can change only while there
                // are no items. Any value but 0 ignores case.
                if (!items.empty())
                    raise(ErrInvalidCall);
                compareMode = args[0].toLong();
                return Variant();
            }
            return Variant::lng(compareMode);
        default: raise(ErrNoMember);
        }
    }
};

// ---------------------------------------------------------------- RegExp

class SubMatches : public Object {
public:
    std::vector<Variant> values;
    QString typeName() const override { return QStringLiteral("ISubMatches"); }
    int findMember(const QString &lower) const override
    {
        return lower == QLatin1String("item") ? 0 : lower == QLatin1String("count") ? 1 : -1;
    }
    const void *dispatchKey() const override { return &typeid(SubMatches); }
    int defaultId() const override { return 0; }
    bool enumerate(std::vector<Variant> &out) override
    {
        out = values;
        return true;
    }
    Variant invoke(Interp &, int id, Call, std::vector<Variant> &args) override
    {
        if (id == 1) {
            needArgs(args, 0, 0);
            return Variant::lng(int32_t(values.size()));
        }
        needArgs(args, 1, 1);
        int32_t i = args[0].toLong();
        if (i < 0 || size_t(i) >= values.size())
            raise(ErrInvalidCall);
        return values[size_t(i)];
    }
};

// Holds the text and position copied out of the match, so it does not change when its RegExp gets
// another pattern or runs again.
class Match : public Object {
public:
    QString value;
    int32_t firstIndex = 0;
    std::shared_ptr<SubMatches> subs = std::make_shared<SubMatches>();
    QString typeName() const override { return QStringLiteral("IMatch2"); }
    int findMember(const QString &lower) const override
    {
        static const char *const names[] = {"value", "firstindex", "length", "submatches"};
        return memberIndex(names, 4, lower);
    }
    const void *dispatchKey() const override { return &typeid(Match); }
    int defaultId() const override { return 0; }
    Variant invoke(Interp &in, int id, Call kind, std::vector<Variant> &args) override
    {
        if (kind == Call::Let || kind == Call::Set)
            raise(ErrNoMember);
        // SubMatches(0) arrives here as one call with an argument, so the argument is handed on to
        // the collection; the other members take none.
        if (id == 3 && !args.empty())
            return in.indexInto(Variant(ObjectPtr(subs)), args);
        needArgs(args, 0, 0);
        switch (id) {
        case 0: return Variant(value);
        case 1: return Variant::lng(firstIndex);
        case 2: return Variant::lng(int32_t(value.size()));
        default: return Variant(ObjectPtr(subs));
        }
    }
};

// Execute returns one of these even when nothing matched, with a count of 0. Positions start at 0.
class Matches : public Object {
public:
    std::vector<Variant> list;
    QString typeName() const override { return QStringLiteral("IMatchCollection2"); }
    int findMember(const QString &lower) const override
    {
        return lower == QLatin1String("item") ? 0 : lower == QLatin1String("count") ? 1 : -1;
    }
    const void *dispatchKey() const override { return &typeid(Matches); }
    int defaultId() const override { return 0; }
    bool enumerate(std::vector<Variant> &out) override
    {
        out = list;
        return true;
    }
    Variant invoke(Interp &, int id, Call, std::vector<Variant> &args) override
    {
        if (id == 1) {
            needArgs(args, 0, 0);
            return Variant::lng(int32_t(list.size()));
        }
        needArgs(args, 1, 1);
        int32_t i = args[0].toLong();
        if (i < 0 || size_t(i) >= list.size())
            raise(ErrInvalidCall);
        return list[size_t(i)];
    }
};

const char *const kRegExpMembers[] = {"pattern", "ignorecase", "global", "multiline", "test", "execute", "replace"};

// Assignments only store the settings and set dirty; compiled() builds the expression at the next
// use. A bad pattern therefore raises there, not where it is assigned.
class RegExp : public Object {
public:
    QString pattern;
    bool ignoreCase = false, global = false, multiline = false;
    QRegularExpression re;
    bool dirty = true;

    QString typeName() const override { return QStringLiteral("IRegExp2"); }
    int findMember(const QString &lower) const override { return memberIndex(kRegExpMembers, 7, lower); }
    const void *dispatchKey() const override { return kRegExpMembers; }

    // Script anchors differ from PCRE's: without Multiline, $ is the very end
    // of the text (not also before a final line end); with it, ^ and $ also
    // match next to a CR as well as an LF.
    static QString anchorsTranslated(const QString &p, bool multi)
    {
        QString out;
        out.reserve(p.size() + 16);
        // Within a class ^ and $ are not anchors to translate, so [$] must pass through unchanged.
        bool inClass = false;
        for (qsizetype i = 0; i < p.size(); ++i) {
            QChar c = p[i];
            // An escape is copied with the character after it, so \$ stays a literal dollar and \[
            // opens no class. A backslash at the very end is copied as it is.
            if (c == QLatin1Char('\\') && i + 1 < p.size()) {
                out += c;
                out += p[++i];
                continue;
            }
            if (inClass) {
                if (c == QLatin1Char(']'))
                    inClass = false;
                out += c;
            } else if (c == QLatin1Char('[')) {
                inClass = true;
                out += c;
                // A ']' first in the class is a literal to PCRE.
                if (i + 1 < p.size() && p[i + 1] == QLatin1Char('^'))
                    out += p[++i];
                // Copied here, or the loop would take it for the end of the class: in []$] the $
                // would then be turned into an anchor.
                if (i + 1 < p.size() && p[i + 1] == QLatin1Char(']'))
                    out += p[++i];
            } else if (c == QLatin1Char('$')) {
                // a$ becomes a\z, or a(?=[\n\r]|\z) with multi. None of the replacements captures,
                // so group numbers stay as the script wrote them.
                out += multi ? QStringLiteral("(?=[\\n\\r]|\\z)") : QStringLiteral("\\z");
            } else if (c == QLatin1Char('^') && multi) {
                // compiled() does not set Qt's multiline option, so a plain ^ matches at the start
                // of the text only and the lookbehind adds the line starts.
                out += QStringLiteral("(?:^|(?<=[\\n\\r]))");
            } else {
                out += c;
            }
        }
        return out;
    }

    const QRegularExpression &compiled()
    {
        if (dirty) {
            QRegularExpression::PatternOptions o = QRegularExpression::NoPatternOption;
            if (ignoreCase)
                o |= QRegularExpression::CaseInsensitiveOption;
            re = QRegularExpression(anchorsTranslated(pattern, multiline), o);
            dirty = false;
        }
        if (!re.isValid())
            raise(5017);
        return re;
    }

    // Reads the group count from re, so compiled() must have run first. A $ that starts no known
    // code is kept, and the character after it is handled next.
    QString expand(const QString &repl, const QRegularExpressionMatch &m, const QString &subject)
    {
        QString out;
        for (int i = 0; i < repl.size(); ++i) {
            QChar c = repl[i];
            if (c != QLatin1Char('$') || i + 1 >= repl.size()) {
                out += c;
                continue;
            }
            QChar n = repl[i + 1];
            // For the match b in abc, $& gives b, $` gives a and $' gives c.
            if (n == QLatin1Char('$')) { out += QLatin1Char('$'); ++i; }
            else if (n == QLatin1Char('&')) { out += m.captured(0); ++i; }
            else if (n == QLatin1Char('`')) { out += subject.left(m.capturedStart(0)); ++i; }
            else if (n == QLatin1Char('\'')) { out += subject.mid(m.capturedEnd(0)); ++i; }
            else if (n.isDigit()) {
                int g = n.digitValue();
                int used = 1;
                // Two digits are one group only when it exists: $12 is group 12 if the pattern has
                // twelve, with fewer it is group 1 followed by a 2. $0 stays as it stands.
                if (i + 2 < repl.size() && repl[i + 2].isDigit() && g * 10 + repl[i + 2].digitValue() <= re.captureCount()) {
                    g = g * 10 + repl[i + 2].digitValue();
                    used = 2;
                }
                if (g >= 1 && g <= re.captureCount()) {
                    out += m.captured(g);
                    i += used;
                } else {
                    out += c;
                }
            } else {
                out += c;
            }
        }
        return out;
    }

    Variant invoke(Interp &, int id, Call kind, std::vector<Variant> &args) override
    {
        bool put = kind == Call::Let || kind == Call::Set;
        if (put) {
            needArgs(args, 1, 1);
            switch (id) {
            case 0: pattern = args[0].toString(); break;
            case 1: ignoreCase = args[0].toBool(); break;
            case 2: global = args[0].toBool(); break;
            case 3: multiline = args[0].toBool(); break;
            default: raise(ErrNoMember);
            }
            dirty = true;
            return Variant();
        }
        switch (id) {
        case 0: needArgs(args, 0, 0); return Variant(pattern);
        case 1: needArgs(args, 0, 0); return Variant(ignoreCase);
        case 2: needArgs(args, 0, 0); return Variant(global);
        case 3: needArgs(args, 0, 0); return Variant(multiline);
        case 4: {
            needArgs(args, 1, 1);
            QString s = args[0].isNull() ? QString() : args[0].toString();
            return Variant(compiled().match(s).hasMatch());
        }
        case 5: {
            needArgs(args, 1, 1);
            QString s = args[0].toString();
            auto result = std::make_shared<Matches>();
            const QRegularExpression &r = compiled();
            // globalMatch() serves both modes; leaving the loop after the first match is what
            // limits the result when global is off.
            auto it = r.globalMatch(s);
            while (it.hasNext()) {
                QRegularExpressionMatch m = it.next();
                auto mo = std::make_shared<Match>();
                mo->value = m.captured(0);
                mo->firstIndex = int32_t(m.capturedStart(0));
                // capturedStart() is -1 for a group that took no part: for (a)|(b) on "b", the
                // first value is a default Variant and the second "b". A group that matched no
                // characters gives empty text.
                for (int g = 1; g <= r.captureCount(); ++g)
                    mo->subs->values.push_back(m.capturedStart(g) < 0 ? Variant() : Variant(m.captured(g)));
                result->list.emplace_back(ObjectPtr(mo));
                if (!global)
                    break;
            }
            return Variant(ObjectPtr(result));
        }
        case 6: {
            needArgs(args, 2, 2);
            QString s = args[0].toString();
            // The replacement is converted as text without names: True is "-1".
            const Variant &rv = args[1];
            QString repl = rv.type() == VT::Boolean ? QString::number(rv.rawInt()) : rv.toString();
            const QRegularExpression &r = compiled();
            QString out;
            // End of the last match replaced. For a1b2 with \d and #, the loop writes a, #, b, #
            // when global is on; when off it stops after a# and the tail b2 is added.
            qsizetype last = 0;
            auto it = r.globalMatch(s);
            while (it.hasNext()) {
                QRegularExpressionMatch m = it.next();
                out += s.mid(last, m.capturedStart(0) - last);
                out += expand(repl, m, s);
                last = m.capturedEnd(0);
                if (!global)
                    break;
            }
            out += s.mid(last);
            return Variant(out);
        }
        default: raise(ErrNoMember);
        }
    }
};

// Refers to a procedure without keeping its code alive: gen is weak, and proc may be used only
// while gen can be locked. It has no named members, just the default one that calls the procedure.
class ProcRef : public Object {
public:
    Procedure *proc;
    std::weak_ptr<Generation> gen;
    ProcRef(Procedure *p, std::shared_ptr<Generation> g) : proc(p), gen(g) {}
    QString typeName() const override { return QStringLiteral("Object"); }
    int findMember(const QString &) const override { return -1; }
    int defaultId() const override { return 0; }
    Variant invoke(Interp &in, int id, Call kind, std::vector<Variant> &args) override
    {
        if (id != 0 || kind == Call::Let || kind == Call::Set)
            raise(ErrNoMember);
        // Held to the end of the call, so that the generation cannot be freed while its procedure
        // runs, even if other owners let go of it meanwhile.
        std::shared_ptr<Generation> alive = gen.lock();
        if (!alive)
            raise(ErrObjectRequired);
        return in.callValues(proc, nullptr, args);
    }
};

} // namespace

ObjectPtr makeDictionary() { return std::make_shared<Dictionary>(); }
ObjectPtr makeRegExp() { return std::make_shared<RegExp>(); }
ObjectPtr makeProcRef(Procedure *p, std::shared_ptr<Generation> gen) { return std::make_shared<ProcRef>(p, std::move(gen)); }

} // namespace vbs
