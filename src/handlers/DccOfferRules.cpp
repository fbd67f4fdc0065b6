/*
 * Judges DCC offers and prepares the target of a received file. DccOfferNumber parses the address,
 * CheckedDccOfferNumber turns its failures into errors, and the two auto-target checks share one
 * table of non-public IPv4 blocks. For a file, SafeReceivedName cleans the offered name,
 * PathInsideFolder joins a cleaned name to the resolved folder, and NextFreeName looks for an
 * unused variant. No call leaves state behind for the next; MakeReceiveFolder alone changes the
 * disk.
 */
#include "handlers/DccOfferRules.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include "connection/stores/IgnoreMasks.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "servers/clsServerSetting.h"

namespace {
// Looks only at the text before the first dot, so "con.txt" and "NUL.tar.gz" count as devices;
// trimming also catches "aux .txt". COM and LPT need exactly one digit after them: "COM1" is a
// device, "COM10" is not.
bool deviceName(const QString &name)
{
    // Names that are devices on the systems the files may travel on.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL"), QStringLiteral("CLOCK$")};
    if (fixed.contains(stem))
        return true;
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
        stem[3] >= u'0' && stem[3] <= u'9')
        return true;
    return false;
}
} // namespace

std::optional<quint32> DccOfferNumber(const QString &strIP)
{
    const QString text = strIP.trimmed();
    // Eleven characters are enough for the longest valid text, "-2147483648".
    if (text.isEmpty() || text.size() > 11)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // isDigit() also accepts digits of other scripts, hence the ASCII test. A minus may stand
        // only in front and a plus is refused; a lone "-" gets through here and fails in the
        // conversion.
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && c == QLatin1Char('-')))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < -2147483648LL || n > 4294967295LL)
        return std::nullopt;
    // Adding 2^32 restores the unsigned reading: -1062731775 becomes 3232235521, which is
    // 192.168.0.1.
    return quint32(n < 0 ? n + 4294967296LL : n);
}

quint32 CheckedDccOfferNumber(const QString &strIP, qint32 port)
{
    const std::optional<quint32> number = DccOfferNumber(strIP);
    // The address is checked before the port, so an offer with both wrong raises error 13.
    if (!number)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    if (port < 1 || port > 65535)
        throw RuntimeError(6, QStringLiteral("Overflow"));
    return *number;
}

namespace {
bool publicV4(quint32 a)
{
    struct Block {
        quint32 net;
        int bits;
    };
    // Everything that is not a public unicast host on the internet.
    static constexpr Block local[] = {
        {0x00000000u, 8},  // "this network"
        {0x0A000000u, 8},  // private
        {0x64400000u, 10}, // shared address space (carrier-grade NAT)
        {0x7F000000u, 8},  // loopback
        {0xA9FE0000u, 16}, // link-local
        {0xAC100000u, 12}, // private
        {0xC0000000u, 24}, // IETF protocol assignments
        {0xC0A80000u, 16}, // private
        {0xC6120000u, 15}, // benchmarking
        {0xE0000000u, 4},  // multicast
        {0xF0000000u, 4},  // reserved, broadcast
    };
    for (const Block &b : local)
        if ((a >> (32 - b.bits)) == (b.net >> (32 - b.bits)))
            return false;
    return true;
}
} // namespace

bool DccAutoTargetAllowed(quint32 address, qint32 port)
{
    if (port < 1024 || port > 65535)
        return false;
    return publicV4(address);
}

bool DccAutoAddressAllowed(const IpAddress &address, qint32 port)
{
    if (port < 1024 || port > 65535 || address.isNull())
        return false;
    quint32 mapped = 0;
    if (address.toIPv4(&mapped))
        return publicV4(mapped);
    // Only the global unicast block 2000::/3 reaches hosts on the internet;
    // loopback, link-, site- and unique-local and multicast lie outside it.
    return (address.v6Bytes()[0] & 0xE0) == 0x20;
}


bool DccAutoListAccepts(const clsServerSetting &entry, const QString &nick, const QString &fullAddress, int *count,
                        bool *lastIsNick)
{
    int matches = 0;
    bool nickItem = false;
    const QString foldedNick = IrcFold(nick);
    const std::u16string full = IrcFold(fullAddress).toStdU16String();
    // The count serves as the last index, so the loop includes it and a value of -1 means no
    // items. It does not stop at the first match, because the number of matches and the kind of
    // the last one are both reported.
    for (int i = 0; i <= entry.AutoDCCListCount(); ++i) {
        if (!entry.AutoDCCListEnabled(i))
            continue;
        const QString item = entry.AutoDCCListItem(i).trimmed();
        if (item.isEmpty())
            continue;
        // A "!" or "@" alone is enough to make a mask: "ann!a@host" is compared with the full
        // address, not with the nick.
        const bool mask = item.contains(QLatin1Char('*')) || item.contains(QLatin1Char('?')) ||
                          item.contains(QLatin1Char('!')) || item.contains(QLatin1Char('@'));
        const QString folded = IrcFold(item);
        if (mask ? IgnoreMasks::wildcardMatch(folded.toStdU16String(), full) : folded == foldedNick) {
            ++matches;
            nickItem = !mask;
        }
    }
    if (count)
        *count = matches;
    if (lastIsNick)
        *lastIsNick = nickItem;
    return matches > 0;
}

bool DccTypeRefused(const QString &extension, const QString &list, const QString &mode)
{
    bool listed = false;
    // Empty pieces are skipped, so an empty list refuses nothing in mode "All" and everything in
    // any other mode.
    for (const QString &piece : list.split(QLatin1Char(','))) {
        const QString type = piece.trimmed();
        if (!type.isEmpty() && type.compare(extension, Qt::CaseInsensitive) == 0)
            listed = true;
    }
    // Unlike the types, the mode is compared with regard to case.
    return mode == QLatin1String("All") ? listed : !listed;
}

DccExisting DccExistingRule(qint64 localLength, qint64 offered, int policy)
{
    // Comes before the policy, so a missing or empty file never leads to a question or a cancel.
    if (localLength <= 0)
        return DccExisting::Fresh;
    switch (policy) {
    case 1:
        // Against an offer of 1000 bytes, a local file of 400 is resumed, one of 1000 stops the
        // receive and one of 1200 leads to a new name.
        if (localLength == offered)
            return DccExisting::SameSize;
        return localLength < offered ? DccExisting::Resume : DccExisting::NewName;
    case 2:
        return DccExisting::Ask;
    case 3:
        return DccExisting::Cancel;
    default:
        return DccExisting::NewName;
    }
}

std::optional<QString> SafeReceivedName(const QString &offered)
{
    QString name = offered;
    // Both separators count whatever the local system uses: "..\dir/a.txt" becomes "a.txt".
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    // Quoted names ("my file.txt") arrive with their quotes.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    name = name.trimmed();
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // U+202D and U+202E override the text direction and could make a name look as if it had
        // another extension. Refusing surrogates also refuses each character beyond U+FFFF, such
        // as most emoji.
        if (u < 32 || u == 127 || (u >= 0x80 && u < 0xA0) || c.isSurrogate() || u == 0x202E || u == 0x202D)
            return std::nullopt;
    }
    // Tested after the trimming, so " .. " is caught as well.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || deviceName(name))
        return std::nullopt;
    // Counts bytes, not characters: 200 letters of two bytes each make 400 and are refused.
    if (name.toUtf8().size() > 255)
        return std::nullopt;
    // No hidden files and nothing a program could read as an option.
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-')))
        name[0] = QLatin1Char('_');
    return name;
}

QString PathInsideFolder(const QString &folder, const QString &name)
{
    // Empty for a folder that does not exist, so the folder has to be made before this call.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return QString();
    const QString path = QDir::cleanPath(canonical + QLatin1Char('/') + name);
    // The closing slash keeps "/home/dl2/x" from passing as inside "/home/dl". The root folder
    // already ends in one.
    const QString prefix = canonical.endsWith(QLatin1Char('/')) ? canonical : canonical + QLatin1Char('/');
    return path.startsWith(prefix) ? path : QString();
}

QString NextFreeName(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.path() + QLatin1Char('/');
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place does not start an extension: ".profile" becomes ".profile (1)", while
    // "a.tar.gz" becomes "a.tar (1).gz".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = folder + stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + ext;
        // exists() follows links and is false for one whose target is missing, so links are tested
        // separately; otherwise such a name would count as free.
        if (!QFileInfo(candidate).exists() && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

bool MakeReceiveFolder(const QString &folder)
{
    // A folder that is already there keeps its mode.
    if (QFileInfo(folder).isDir())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return true;
}

