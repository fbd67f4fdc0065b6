// The tag reader against a small reference model: the 8,191-byte limit, the
// last tag of a name winning, values unescaped as the model does, "time"
// read only from a tag of exactly that name, and so are msgid, account,
// label and batch (their values as sent). Then the input as a value:
// escaped by the model's rules and read back, it must come back unchanged.
#include "connection/protocol/MessageTags.h"

#include "FuzzSupport.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>

namespace {

QByteArray modelUnescape(const QByteArray &v)
{
    QByteArray out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            out += v[i];
            continue;
        }
        if (++i == v.size())
            break;
        const char c = v[i];
        out += c == ':' ? ';' : c == 's' ? ' ' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

QByteArray modelEscape(const QByteArray &v)
{
    QByteArray out;
    for (const char c : v) {
        switch (c) {
        case ';': out += "\\:"; break;
        case ' ': out += "\\s"; break;
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Longer inputs than usual: the limit itself must be reachable.
    size = std::min<size_t>(size, 3 * 8192);
    QByteArray line = "@" + QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    MessageTags tags;
    const qsizetype body = ReadMessageTags(line.constData(), line.size(), tags);

    const qsizetype blank = line.indexOf(' ');
    const qsizetype tagsEnd = blank < 0 ? line.size() : blank;
    qsizetype modelBody = tagsEnd;
    while (modelBody < line.size() && line[modelBody] == ' ')
        ++modelBody;
    fuzzCheck(body == modelBody);
    fuzzCheck(tags.present);
    if (tagsEnd + 1 > MessageTags::MaxTagBytes) {
        fuzzCheck(tags.raw.isEmpty() && tags.timeMs == -1);
        fuzzCheck(tags.msgid.isNull() && tags.account.isNull() && tags.label.isNull() && tags.batch.isNull());
        fuzzCheck(!tags.value(QLatin1StringView("time")).size());
    } else {
        // The model: the last tag of each name.
        QHash<QByteArray, QByteArray> last;
        QHash<QByteArray, bool> hasValue;
        for (const QByteArray &tag : line.mid(1, tagsEnd - 1).split(';')) {
            const qsizetype eq = tag.indexOf('=');
            const QByteArray key = eq < 0 ? tag : tag.left(eq);
            // An empty name ("@;", "a;") is no tag the program asks for.
            if (key.isEmpty())
                continue;
            last[key] = eq < 0 ? QByteArray() : tag.mid(eq + 1);
            hasValue[key] = eq >= 0;
        }
        qint64 modelTime = -1;
        if (last.contains("time") && hasValue.value("time"))
            modelTime = ParseServerTime(last["time"].constData(), last["time"].size());
        fuzzCheck(tags.timeMs == modelTime);
        // The tags found in the same pass: the last one's value as sent.
        const auto sameView = [&](QByteArrayView found, const QByteArray &name) {
            return last.contains(name) ? !found.isNull() && found.toByteArray() == last.value(name) : found.isNull();
        };
        fuzzCheck(sameView(tags.msgid, "msgid"));
        fuzzCheck(sameView(tags.account, "account"));
        fuzzCheck(sameView(tags.label, "label"));
        fuzzCheck(sameView(tags.batch, "batch"));
        int asked = 0;
        for (auto it = last.cbegin(); it != last.cend() && asked < 32; ++it, ++asked) {
            bool found = false;
            const QString value = tags.value(QLatin1StringView(it.key()), &found);
            fuzzCheck(found);
            fuzzCheck(value == QString::fromUtf8(modelUnescape(it.value())));
        }
        bool found = true;
        tags.value(QLatin1StringView("velmora-never-sent"), &found);
        fuzzCheck(!found || last.contains("velmora-never-sent"));
    }

    // Escapes round-trip.
    const QByteArray original(reinterpret_cast<const char *>(data), qsizetype(std::min<size_t>(size, 2000)));
    const QByteArray tagged = "@k=" + modelEscape(original) + " PRIVMSG #c :x";
    MessageTags back;
    ReadMessageTags(tagged.constData(), tagged.size(), back);
    if (tagged.indexOf(' ') + 1 <= MessageTags::MaxTagBytes) {
        bool found = false;
        fuzzCheck(back.value(QLatin1StringView("k"), &found) == QString::fromUtf8(original));
        fuzzCheck(found);
    }
    return 0;
}
