// The stored sts policies against a model. Each 4 bytes of input are one
// offer: a host (from a few names, hostile texts among them, or one of many
// generated ones), a port, a duration (from 0 to far past any number) and
// how much time passed. Properties: what Find answers is what the model
// holds; the section never holds a key with "=", a blank or a line break;
// the count stays within MaxPolicies, and a host pushed out was one that
// ran out first.
//
// Each offer costs the store a few reads and a write of the whole file (and
// a sanitizer build many times that, about 30 ms at the bound): an input
// makes at most MaxOffers, enough to fill the store and push policies out 64
// times (four times as many only repeated that, at 30 s an input). The checks
// beside it read the file only where the model cannot tell.
#include "connection/stores/StsPolicies.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "platform/IniFile.h"

#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

struct Kept {
    quint16 port;
    qint64 expiry;
    qint64 duration; // as stored
};

const QString Section = QStringLiteral("STS Policies");
constexpr size_t MaxOffers = StsPolicies::MaxPolicies + 64;

QString hostFor(uint8_t a, uint8_t b)
{
    static const QStringList fixed{
        QStringLiteral("irc.example.net"), QStringLiteral("IRC.Example.NET"), QStringLiteral("a=b"),
        QStringLiteral("line\nbreak"),     QStringLiteral("[section]"),       QStringLiteral("blank host"),
        QStringLiteral("::1"),             QStringLiteral(""),                QStringLiteral("x;y"),
        QStringLiteral("\u00e9.example"),
    };
    if (a < 40)
        return fixed.at(a % fixed.size());
    return QStringLiteral("h%1-%2.example").arg(a).arg(b);
}

bool keyOk(const QString &key)
{
    for (const QChar c : key)
        if (c == u'=' || c == u' ' || c == u'\r' || c == u'\n' || c == u'[' || c == u']' || c == u';')
            return false;
    return !key.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = false;
    if (!std::exchange(started, true)) {
        fuzzApplication();
        keepErrorLogInMemory();
    }
    program().MainIniPath = fuzzScratchFolder() + QStringLiteral("/sts.ini");
    QFile::remove(program().MainIniPath);
    size = std::min(size, 4 * MaxOffers);

    QHash<QString, Kept> model; // lower-case host -> policy
    qint64 now = 1700000000;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const QString host = hostFor(data[i], data[i + 1]);
        const quint16 port = quint16(data[i + 2] % 4 == 0 ? 0 : 6690 + data[i + 2] % 8);
        const uint8_t d = data[i + 3];
        const qint64 duration = d < 16    ? 0
                                : d < 32  ? std::numeric_limits<qint64>::max()
                                : d < 48  ? StsPolicies::MaxDuration + d
                                          : qint64(d) * 10;
        now += d % 3 == 0 ? 0 : qint64(d) * 7;

        // What the store reads before the offer: run out policies go.
        const QString key = host.trimmed().toLower();
        const bool validKey = keyOk(key) && !key.contains(QChar(0xe9));
        const auto found = StsPolicies::Find(host, now);
        if (validKey) {
            const auto m = model.constFind(key);
            const bool live = m != model.constEnd() && m->expiry > now;
            fuzzCheck(found.has_value() == live);
            if (live)
                fuzzCheck(found->port == m->port && found->expiresAt == m->expiry && found->duration == m->duration);
            if (!live)
                model.remove(key);
        } else {
            fuzzCheck(!found);
        }

        StsPolicies::Store(host, port, duration, now, d % 5 == 0);
        if (!validKey)
            continue;
        if (duration <= 0 || port == 0) {
            model.remove(key);
        } else {
            const qint64 kept = std::min(duration, StsPolicies::MaxDuration);
            if (!model.contains(key) && model.size() >= StsPolicies::MaxPolicies) {
                // Whichever the store dropped must have had the earliest expiry.
                qint64 earliest = std::numeric_limits<qint64>::max();
                for (const Kept &k : model)
                    earliest = std::min(earliest, k.expiry);
                QSet<QString> stored;
                const QString section = ReadINISection(program().MainIniPath, Section);
                for (const QString &l : section.split(QChar(0), Qt::SkipEmptyParts))
                    stored.insert(l.section(u'=', 0, 0));
                for (auto it = model.begin(); it != model.end();) {
                    if (it->expiry == earliest && !stored.contains(it.key()))
                        it = model.erase(it);
                    else
                        ++it;
                }
            }
            // What the file held before the offer decides whether it changes.
            const auto old = model.constFind(key);
            const bool same = old != model.constEnd() && old->port == port && old->duration == kept;
            if (!same || d % 5 == 0)
                model[key] = Kept{port, now + kept, kept};
        }
        fuzzCheck(model.size() <= StsPolicies::MaxPolicies);
        // Reading the whole section is the slow part: every 32nd offer.
        if (i % 128 == 0)
            fuzzCheck(StsPolicies::Count() == model.size());
    }
    fuzzCheck(StsPolicies::Count() == model.size());
    // Every key of the section is a host name, never a way into another line.
    const QString section = ReadINISection(program().MainIniPath, Section);
    for (const QString &l : section.split(QChar(0), Qt::SkipEmptyParts))
        fuzzCheck(keyOk(l.section(u'=', 0, 0)));
    // Nothing of this input is kept into the next (a run that ends holding
    // more allocations than it freed is run again under a leak scan).
    QFile::remove(program().MainIniPath);
    IniFile::clearCache();
    forgetRepeatedErrors();
    return 0;
}
