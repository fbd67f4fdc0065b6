/*
 * Loads the favourite servers from an INI file into the program's shared list, and writes edits,
 * moves and deletions back to it. ReadServerCount gives the number of entries, and ReadServerINI
 * turns the sections named 1, 2 and so on into records keyed from 0, so a section's number is its
 * record's key plus one. SaveServer checks the editor's fields, replaces one whole section and
 * only then updates the record, while the smaller savers write single keys through writeKey.
 * Moving and deleting rebuild the file text in memory and reload the list, after which record
 * pointers taken earlier no longer belong to it.
 */
#include "servers/ServersFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>


#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Settings.h"
#include "core/SettingsSchema.h"
#include "platform/GuardedFile.h"
#include "platform/IniFile.h"
#include "servers/colServerSetting.h"

namespace {

// Section and key that hold the number of entries. The count and the numbered sections have to
// agree: SaveServer raises it after adding a section, and rewrite sets it together with the new
// numbering.
const QString kServerList = QStringLiteral("ServerList");
const QString kList = QStringLiteral("List");
// Port for an entry that names its server but no port, and for a blank port or bouncer port in the
// editor. An entry without a server name takes DefaultServerTlsPort instead.
const QString kDefaultPort = QStringLiteral("6667");
const QString kDefaultIdent = QStringLiteral("velmora5");
const QString kDefaultQuit = QStringLiteral("$randquit");

QString sectionOf(int position)
{
    return QString::number(position);
}

QString flagText(bool v)
{
    // IniFlag has to understand these two texts, because SectionReader::flag passes its own
    // default through them when a key is absent.
    return v ? QStringLiteral("1") : QStringLiteral("0");
}

// "EXTERNAL" in any letter case, else PLAIN.
QString saslMechanismOf(const QString &text)
{
    return text.trimmed().compare(clsServerSetting::SaslExternal(), Qt::CaseInsensitive) == 0
               ? clsServerSetting::SaslExternal()
               : clsServerSetting::SaslPlain();
}

// The Login page's keys, which the editor's save owns as well.
const QSet<QString> &saslKeys()
{
    // Built once, on first use. The names are case-folded because they are compared with the
    // result of lineKey, which folds too; an unfolded name here would never match.
    static const QSet<QString> keys = [] {
        QSet<QString> s;
        for (const char *k : {"SaslAccount", "SaslPassword", "SaslMechanism", "SaslRequired", "SaslPlainText"})
            s.insert(QString::fromLatin1(k).toCaseFolded());
        return s;
    }();
    return keys;
}

// The servers file may have been created by another program, or before it held
// a password: tighten it to owner-only access before each write (a replaced
// file keeps the old file's mode) and after it (a file made by the write).
void keepPrivate(const QString &path)
{
    // If group or others hold even one of these bits, the mode is reset to owner read and write. A
    // file that is already private is left alone, as is a path where nothing exists yet.
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFile::exists(path) && (QFile::permissions(path) & others))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// One key, stored so that it reads back as given. WriteINI would turn a
// nickname or quit message "True" into "1", so the layer below is used.
bool writeKey(const QString &section, const QString &key, const std::optional<QString> &value)
{
    const QString path = ServersFilePath();
    keepPrivate(path);
    // No value removes the key, while an empty string is stored as an empty value.
    // ServersFileValue is applied here, so callers pass the plain text; protecting it beforehand
    // would store the protection as part of the value.
    const bool ok = IniFile::write(path, section, key, value ? std::optional<QString>(ServersFileValue(*value)) : std::nullopt);
    keepPrivate(path);
    return ok;
}

QString lineKey(const QString &line)
{
    // "Port = 6667" gives "port", and a line without "=" counts as a key in full. Folding lets
    // stored lines match the key sets whatever letter case the file uses.
    const int eq = line.indexOf(QLatin1Char('='));
    return (eq < 0 ? line : line.left(eq)).trimmed().toCaseFolded();
}

// A piece of a list with disabled marks -> (enabled, text).
std::pair<bool, QString> decodeMarked(const QString &piece)
{
    // The mark is tested on the still escaped piece and only that one character is cut off before
    // unescaping, so a semicolon belonging to the text survives. The pair has the flag first, the
    // reverse of SettingListEntry, so it can't be passed on as it is.
    if (piece.startsWith(QLatin1Char(';')))
        return {false, UnescapeINIListItem(piece.mid(1))};
    return {true, UnescapeINIListItem(piece)};
}

void logRead(qint16 count, int step, qint32 number, const QString &text)
{
    LogError(QStringLiteral("frmMain"), QStringLiteral("ReadServerINI:%1:%2").arg(count).arg(step), number, text);
}

// Reads the keys of one section in turn and counts them, so that a log entry can tell which read
// went wrong. It holds the snapshot by reference, so the snapshot must outlive the reader.
struct SectionReader {
    const IniFile::Snapshot &file;
    QString section;
    qint16 count;
    // Raised by each read, flags included, before the value is fetched. The number logged
    // therefore depends on the order of the reads in ReadServerINI: a key inserted there shifts
    // the numbers of those after it.
    int step = 0;

    QString text(const QString &key, const QString &def)
    {
        ++step;
        return file.read(section, key, def);
    }
    bool flag(const QString &key, bool def)
    {
        // An absent key comes back as the default's own text and converts without a log entry;
        // only a value that is present but not a flag reaches the log below.
        const QString v = text(key, flagText(def));
        if (auto f = IniFlag(v))
            return *f;
        logRead(count, step, 13, QStringLiteral("Type mismatch: key %1 of section [%2]; default used").arg(key, section));
        return def;
    }
};

// The list rows of the editor -> record list, through the record's own setters.
template <class SetItem, class SetEnabled>
void fillList(const QStringList &texts, const QList<bool> &flags, SetItem setItem, SetEnabled setEnabled)
{
    // Needs a flag for each text, since both lists are indexed by the same i. Rows past
    // MaxListEntries are not handed to the record.
    for (int i = 0; i < texts.size() && i < clsServerSetting::MaxListEntries; ++i) {
        setItem(i, texts.at(i));
        setEnabled(i, flags.at(i));
    }
}

QList<SettingListEntry> entriesOf(const QStringList &texts, const QList<bool> &flags)
{
    // Pairs texts with flags by index, so flags must be at least as long as texts. The row helpers
    // below build both from the same rows, which keeps them in step.
    QList<SettingListEntry> out;
    for (int i = 0; i < texts.size(); ++i)
        out.append({texts.at(i), flags.at(i)});
    return out;
}

QStringList rowTexts(const QList<ServerListRow> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out.append(r.Text);
    return out;
}

QList<bool> rowFlags(const QList<ServerListRow> &rows)
{
    QList<bool> out;
    for (const auto &r : rows)
        out.append(r.Checked);
    return out;
}

QStringList autoJoinTexts(const QList<AutoJoinRow> &rows)
{
    QStringList out;
    // Channel and password share one list item: channel "#den" with password "k1" becomes
    // "#den:k1", and without a password the item is just "#den", with no trailing colon.
    for (const auto &r : rows)
        out.append(r.Password.isEmpty() ? r.Channel : r.Channel + QLatin1Char(':') + r.Password);
    return out;
}

QList<bool> autoJoinFlags(const QList<AutoJoinRow> &rows)
{
    QList<bool> out;
    for (const auto &r : rows)
        out.append(r.Checked);
    return out;
}

void fillIgnore(clsServerSetting &rec, const QStringList &t, const QList<bool> &f)
{
    // Cleared first because fillList only sets the rows it is given: going from five rows to two
    // would otherwise leave the last three in place. The other fill functions do the same, and
    // share one signature so that saveList can take any of them as a plain function pointer.
    rec.ClearIgnoreList();
    fillList(t, f, [&](int i, const QString &v) { rec.setIgnoreListItem(i, v); },
             [&](int i, bool v) { rec.setIgnoreListEnabled(i, v); });
}

void fillBuddy(clsServerSetting &rec, const QStringList &t, const QList<bool> &f)
{
    rec.ClearBuddyList();
    fillList(t, f, [&](int i, const QString &v) { rec.setBuddyListNick(i, v); },
             [&](int i, bool v) { rec.setBuddyListEnabled(i, v); });
}

void fillAutoJoin(clsServerSetting &rec, const QStringList &t, const QList<bool> &f)
{
    rec.ClearAutoJoinList();
    fillList(t, f, [&](int i, const QString &v) { rec.setAutoJoinListItem(i, v); },
             [&](int i, bool v) { rec.setAutoJoinListEnabled(i, v); });
}

void fillAutoDCC(clsServerSetting &rec, const QStringList &t, const QList<bool> &f)
{
    rec.ClearAutoDCCList();
    fillList(t, f, [&](int i, const QString &v) { rec.setAutoDCCListItem(i, v); },
             [&](int i, bool v) { rec.setAutoDCCListEnabled(i, v); });
}

std::optional<QString> listValue(const QString &encoded, bool empty)
{
    // An empty list is stored as no key at all. writeKey takes the missing value as a removal, and
    // SaveServer's put writes no line for it.
    return empty ? std::nullopt : std::optional<QString>(encoded);
}

void logSave(const QString &procedure, qint32 number, const QString &text)
{
    LogError(QStringLiteral("frmServerEdit"), procedure, number, text);
}

// One list saver: refill the record's list and write (or remove) its key.
bool saveList(const QString &procedure, int position, const QString &key, const QStringList &texts,
              const QList<bool> &flags, void (*fill)(clsServerSetting &, const QStringList &, const QList<bool> &))
{
    auto fav = program().FavoriteServers;
    // position is the section number and starts at 1, while the collection is keyed from 0:
    // position 1 means record 0 and section [1]. The range is checked before the cast to qint16.
    if (!fav || position < 1 || position > MaxFavoriteServers)
        return false;
    auto rec = fav->Item(qint16(position - 1));
    if (!rec)
        return false;
    fill(*rec, texts, flags);
    // Only this one key is written, so the other settings in the section stay as the file has
    // them, including any the open editor has not saved yet.
    const bool ok = writeKey(sectionOf(position), key,
                             listValue(EncodeSettingList(entriesOf(texts, flags)), texts.isEmpty()));
    if (!ok)
        logSave(procedure, 75, QStringLiteral("Could not write %1").arg(ServersFilePath()));
    return ok;
}

QString trimmedOrDefault(const QString &v, const QString &def)
{
    // Blank text counts as missing, but other text comes back untrimmed. Callers that want it
    // trimmed do so afterwards, as ApplyServerEditorDefaults does for five of its fields.
    return v.trimmed().isEmpty() ? def : v;
}

} // namespace

QString DefaultServerHost()
{
    return QStringLiteral("irc.libera.chat");
}

QString DefaultServerTlsPort()
{
    return QStringLiteral("6697");
}

QString DefaultFullName()
{
    // One text with the main settings' default full name.
    return QString::fromLatin1(Ini::Main::DefaultFullName.defaultValue);
}

QString ServerEntryDefault(const QString &key)
{
    // Folding lets callers use either spelling: "AltNickname" and "AltNickName" both find the same
    // default.
    const QString k = key.toCaseFolded();
    // The default nick is the user's to choose; the alternative follows it
    // as it does for /server. Fixed ten-character defaults were refused by
    // servers that allow nine.
    if (k == QLatin1String("nickname"))
        return DefaultNick();
    if (k == QLatin1String("altnickname"))
        return DefaultNick() + u'_';
    // Built once, so only values that stay fixed during a run belong here; the two nicknames are
    // worked out on each call above for that reason. A key that is not listed gives an empty
    // string.
    static const QHash<QString, QString> defaults = {
        {QStringLiteral("servername"), DefaultServerHost()},
        {QStringLiteral("port"), kDefaultPort},
        {QStringLiteral("awaynick"), QStringLiteral("Vel5_[A]")},
        {QStringLiteral("ident"), kDefaultIdent},
        {QStringLiteral("fullname"), DefaultFullName()},
        {QStringLiteral("quitmessage"), kDefaultQuit},
    };
    return defaults.value(k);
}

std::optional<qint32> ServerEntryPort(const QString &text)
{
    // Used for ports read from the file. Text that is no number and numbers outside 1 to 65535
    // both give no value, which leaves the choice of a default to the caller: "0" and "70000" are
    // refused, "65535" is accepted.
    const auto port = IniLong(text);
    if (port && *port >= 1 && *port <= 65535)
        return *port;
    return std::nullopt;
}

QString ServersFilePath()
{
    const Program &p = program();
    // ProgramFolder is joined without a separator, so it has to end in one. A path set in
    // ServersIniPath wins over the default place.
    return p.ServersIniPath.isEmpty() ? p.ProgramFolder + QStringLiteral("servers.ini") : p.ServersIniPath;
}

QString ServersFileValue(const QString &value)
{
    QString v = value;
    // An INI value is one line, and SaveServer joins a section's lines with NUL. Any of these
    // three characters inside a value would end it early and turn the rest into a line of its own,
    // so each becomes a space.
    v.replace(QChar(0), QLatin1Char(' '));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Exactly these two spellings are put in quotes so that they stay text, as when a nickname is
    // "True". Other values, "true" among them, go through ProtectINIValue.
    if (v == QLatin1String("True") || v == QLatin1String("False"))
        return QLatin1Char('"') + v + QLatin1Char('"');
    return ProtectINIValue(v);
}

QString EncodeSettingList(const QList<SettingListEntry> &entries)
{
    QStringList pieces;
    // A disabled item gets its mark in front of the escaped text, where decodeMarked looks for it.
    // The escape's second argument is true only for enabled items, the ones without a mark, whose
    // own first character stands where the mark would.
    for (const auto &e : entries)
        pieces.append(e.Enabled ? EscapeINIListItem(e.Item, true) : QLatin1Char(';') + EscapeINIListItem(e.Item, false));
    return JoinINIListRaw(pieces);
}

QList<SettingListEntry> DecodeSettingList(const QString &value)
{
    QList<SettingListEntry> out;
    for (const QString &piece : SplitINIListRaw(value)) {
        auto [enabled, text] = decodeMarked(piece);
        // The fields are swapped back here, since SettingListEntry takes the text first. Pieces
        // are split before they are unescaped, so an escaped separator inside an item does not
        // split it.
        out.append({text, enabled});
    }
    return out;
}

QString EncodeBuddyList(const QList<BuddyEntry> &entries)
{
    QList<SettingListEntry> plain;
    // Only the nickname and the enabled flag go into the file; the other fields of a buddy are
    // dropped.
    for (const auto &b : entries)
        plain.append({b.Nick, b.Enabled});
    return EncodeSettingList(plain);
}

QList<BuddyEntry> DecodeBuddyList(const QString &value)
{
    QList<BuddyEntry> out;
    // The two last fields have no counterpart in the stored list, so a buddy that was just read
    // starts with both false.
    for (const auto &e : DecodeSettingList(value))
        out.append({e.Item, e.Enabled, false, false});
    return out;
}

QString EncodeCommandList(const QStringList &commands)
{
    QStringList pieces;
    // Commands have no enabled mark, so a leading semicolon is part of the command.
    // DecodeCommandList unescapes the pieces directly for the same reason; going through
    // decodeMarked would cut that semicolon off.
    for (const QString &c : commands)
        pieces.append(EscapeINIListItem(c, false));
    return JoinINIListRaw(pieces);
}

QStringList DecodeCommandList(const QString &value)
{
    QStringList out;
    for (const QString &piece : SplitINIListRaw(value))
        out.append(UnescapeINIListItem(piece));
    return out;
}

std::pair<QString, QString> SplitHostPort(const QString &value)
{
    // Splits at the first colon: "localhost:1080" gives "localhost" and "1080", and "localhost:"
    // gives the host with an empty port. That second form is what SaveServer writes for a proxy
    // without a port. Text with no colon gives two empty strings.
    const int colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {QString(), QString()};
    return {value.left(colon), value.mid(colon + 1)};
}

bool IsValidPortText(const QString &text)
{
    // Five digits at most keep the number below 100000, so toInt can't overflow. Only the digits 0
    // to 9 pass, so a sign or a blank is refused and callers trim first. Leading zeros are
    // allowed: "00080" counts as 80.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

qint16 ReadServerCount()
{
    // A missing file or key reads as "0", which is a valid count and is not logged. Only text that
    // is no number, or a negative one, reaches the log entry below.
    const QString v = ReadINI(ServersFilePath(), kServerList, kList, QStringLiteral("0"));
    const auto n = IniInteger(v);
    if (n && *n >= 0)
        return *n;
    // Logged: a count of 0 sends the user to the first-start wizard.
    LogError(QStringLiteral("frmMain"), QStringLiteral("ReadServerINI"), 13,
             QStringLiteral("Bad [ServerList] List value; no favourites read"));
    return 0;
}

int ReadServerINI(qint16 count)
{
    auto fav = program().FavoriteServers;
    if (!fav)
        return 0;
    // One look at the file for the whole list, not one per key.
    const IniFile::Snapshot file = IniFile::snapshot(ServersFilePath());
    // The count is the file's word; favourites past its last numbered
    // section would be made of defaults only, by the thousand. (A list of
    // one without its section still gives the one default favourite.)
    int last = count > 0 ? 1 : 0;
    // Raises last to the highest section number within the count. With List=5 and sections 1, 2
    // and 4 it ends at 4; the gap at 3 still becomes a favourite made of defaults, which keeps
    // entry 4 at its own position. Names that are not numbers fail toInt and are passed over.
    for (const QString &name : file.sectionNames()) {
        bool ok = false;
        const int n = name.trimmed().toInt(&ok);
        if (ok && n > last && n <= count)
            last = n;
    }
    // last is 0, 1 or a section number no larger than the count passed in, so narrowing it loses
    // nothing. From here on count is this lowered value, also in the log entries.
    count = qint16(last);
    int added = 0;
    for (int i = 1; i <= count; ++i) {
        std::shared_ptr<clsServerSetting> rec;
        try {
            // The key is the section number less one. When the collection refuses the entry, this
            // section alone is skipped and the loop goes on, so the result can be smaller than
            // count.
            rec = fav->Add(qint16(i - 1));
        } catch (const RuntimeError &e) {
            logRead(count, 10, e.number(), e.text() + QStringLiteral(" (section [%1] skipped)").arg(i));
            continue;
        }
        // A new reader for each section restarts the step number, so the same key has the same
        // step in each favourite.
        SectionReader r{file, sectionOf(i), count};
        rec->setNick_Name(r.text(QStringLiteral("NickName"), ServerEntryDefault(QStringLiteral("NickName"))));
        rec->setAltNick_Name(r.text(QStringLiteral("AltNickname"), ServerEntryDefault(QStringLiteral("AltNickName"))));
        rec->setAwayNick_Name(r.text(QStringLiteral("AwayNick"), ServerEntryDefault(QStringLiteral("AwayNick"))));
        rec->setNickServ_Pass(r.text(QStringLiteral("NickServPass"), QString()));
        rec->setNickServMask(r.text(QStringLiteral("NickServMask"), clsServerSetting::DefaultNickServMask()));
        rec->setEnableAutoJoin(r.flag(QStringLiteral("AutoJoinListEnable"), false));
        rec->setEnableAutoPerform(r.flag(QStringLiteral("AutoPerformEnable"), false));
        rec->setEnableIgnore(r.flag(QStringLiteral("IgnoreListEnable"), false));
        rec->setEnableBuddyList(r.flag(QStringLiteral("BuddyListEnable"), false));
        rec->setEnableAutoDCC(r.flag(QStringLiteral("AutoDCCAcceptEnable"), false));
        rec->setFull_Name(r.text(QStringLiteral("FullName"), ServerEntryDefault(QStringLiteral("FullName"))));
        rec->setIdent_Name(r.text(QStringLiteral("Ident"), ServerEntryDefault(QStringLiteral("Ident"))));
        rec->setSetModeI(r.flag(QStringLiteral("AutoModeI"), true));
        // An entry that names no server gets the default one, reached the way
        // that network is: over TLS on its TLS port.
        const bool defaultServer = !file.value(sectionOf(i), QStringLiteral("ServerName"));
        // A bad value takes its default and the read goes on: one broken
        // entry must not hide the favourites after it. A port outside
        // 1-65535 can never be connected to, so it counts as bad.
        {
            // The default depends on whether the section names a server: a named one gets 6667, an
            // unnamed one gets 6697. UseSSL further down defaults to the same defaultServer flag,
            // so the default host's port and its TLS setting go together.
            const QString v = r.text(QStringLiteral("Port"), defaultServer ? DefaultServerTlsPort() : kDefaultPort);
            if (const auto port = ServerEntryPort(v)) {
                rec->setServerPort(*port);
            } else {
                const QString fallBack = defaultServer ? DefaultServerTlsPort() : kDefaultPort;
                logRead(count, r.step, 13,
                        QStringLiteral("Bad port in section [%1]; default %2 used").arg(i).arg(fallBack));
                rec->setServerPort(fallBack.toInt());
            }
        }
        rec->setQuit_Message(r.text(QStringLiteral("QuitMessage"), ServerEntryDefault(QStringLiteral("QuitMessage"))));
        rec->setServer_Password(r.text(QStringLiteral("ServerPassword"), QString()));
        rec->setServer_Name(r.text(QStringLiteral("ServerName"), ServerEntryDefault(QStringLiteral("ServerName"))));
        rec->setShowMOTD(r.flag(QStringLiteral("ShowMOTD"), false));
        rec->setShowServerLag(r.flag(QStringLiteral("ShowServerLag"), true));
        rec->setPopupChannels(r.flag(QStringLiteral("PopupChannels"), false));
        rec->setAutoRejoin(r.flag(QStringLiteral("RejoinChannels"), true));
        rec->setAutoStart(r.flag(QStringLiteral("AutoStartup"), false));
        rec->setUseSSL(r.flag(QStringLiteral("UseSSL"), defaultServer));
        rec->setSSLFingerprint(r.text(QStringLiteral("SSLFingerprint"), QString()));
        rec->setSSLClientCert(r.text(QStringLiteral("SSLClientCert"), QString()));
        rec->setUseBNC(r.flag(QStringLiteral("UseBNC"), false));
        rec->setBNCPassword(r.text(QStringLiteral("BNCPassword"), QString()));
        {
            // Host and port share one key. When it is absent or has no colon, both parts are empty
            // and the record holds no bouncer address; the proxy address below is read the same
            // way.
            const auto [host, port] = SplitHostPort(r.text(QStringLiteral("BNCServer"), QString()));
            rec->setBNCServer(host);
            rec->setBNCPort(port);
        }
        rec->setBNCUser(r.text(QStringLiteral("BNCUser"), QString()));
        rec->setUseProxy(r.flag(QStringLiteral("UseProxy"), false));
        {
            const QString v = r.text(QStringLiteral("ProxyType"), QStringLiteral("0"));
            const auto type = IniInteger(v);
            // Types past 3 name no proxy the connection knows.
            if (type && *type >= 0 && *type <= 3) {
                rec->setProxyType(*type);
            } else {
                logRead(count, r.step, 13, QStringLiteral("Bad proxy type in section [%1]; none used").arg(i));
                rec->setProxyType(0);
            }
        }
        rec->setProxyUserName(r.text(QStringLiteral("ProxyUserName"), QString()));
        rec->setProxyPassword(r.text(QStringLiteral("ProxyPassword"), QString()));
        {
            const auto [host, port] = SplitHostPort(r.text(QStringLiteral("ProxyServer"), QString()));
            rec->setProxyServer(host);
            rec->setProxyPort(port);
        }
        rec->setSaslAccount(r.text(QStringLiteral("SaslAccount"), QString()));
        rec->setSaslPassword(r.text(QStringLiteral("SaslPassword"), QString()));
        // Normalised on the way in, so the record holds one of the two known mechanisms whatever
        // the file says; an unknown name becomes PLAIN without a log entry.
        rec->setSaslMechanism(saslMechanismOf(r.text(QStringLiteral("SaslMechanism"), clsServerSetting::SaslPlain())));
        rec->setSaslRequired(r.flag(QStringLiteral("SaslRequired"), false));
        rec->setSaslPlainText(r.flag(QStringLiteral("SaslPlainText"), false));
        const auto ignore = DecodeSettingList(r.text(QStringLiteral("IgnoreList"), QString()));
        const auto buddies = DecodeBuddyList(r.text(QStringLiteral("BuddyList"), QString()));
        const auto autoJoin = DecodeSettingList(r.text(QStringLiteral("AutoJoinList"), QString()));
        const auto perform = DecodeCommandList(r.text(QStringLiteral("AutoPerformList"), QString()));
        const auto autoDcc = DecodeSettingList(r.text(QStringLiteral("AutoAcceptList"), QString()));
        // Here and in the loops below, items past MaxListEntries are left out of the record. The
        // index is kept, so the order in the file is the order in the record.
        for (int k = 0; k < ignore.size() && k < clsServerSetting::MaxListEntries; ++k) {
            rec->setIgnoreListItem(k, ignore.at(k).Item);
            rec->setIgnoreListEnabled(k, ignore.at(k).Enabled);
        }
        for (int k = 0; k < buddies.size() && k < clsServerSetting::MaxListEntries; ++k) {
            rec->setBuddyListNick(k, buddies.at(k).Nick);
            rec->setBuddyListEnabled(k, buddies.at(k).Enabled);
        }
        for (int k = 0; k < autoJoin.size() && k < clsServerSetting::MaxListEntries; ++k) {
            rec->setAutoJoinListItem(k, autoJoin.at(k).Item);
            rec->setAutoJoinListEnabled(k, autoJoin.at(k).Enabled);
        }
        for (int k = 0; k < perform.size() && k < clsServerSetting::MaxListEntries; ++k)
            rec->setAutoPerformListItem(k, perform.at(k));
        for (int k = 0; k < autoDcc.size() && k < clsServerSetting::MaxListEntries; ++k) {
            rec->setAutoDCCListItem(k, autoDcc.at(k).Item);
            rec->setAutoDCCListEnabled(k, autoDcc.at(k).Enabled);
        }
        // Counted last, so sections skipped because Add failed are not part of the result.
        ++added;
    }
    return added;
}

int ReloadFavoriteServers(qint16 count)
{
    // A new collection, not a cleared one: code still holding the old pointer keeps the old
    // records alive and intact. SaveServer notices such a stale record by comparing pointers.
    // ReadServerINI needs the collection to exist already, so this comes first.
    program().FavoriteServers = std::make_shared<colServerSetting>();
    return ReadServerINI(count);
}

void ApplyServerEditorDefaults(ServerEditorFields &f)
{
    // Defaults, then trimming, as the editor shows them afterwards.
    f.txtPort = trimmedOrDefault(f.txtPort, kDefaultPort);
    // Ident, full name and quit message are not in the trimming loop below, so blanks around typed
    // text stay; only an entirely blank field is replaced.
    f.txtIdentUser = trimmedOrDefault(f.txtIdentUser, kDefaultIdent);
    f.txtFullName = trimmedOrDefault(f.txtFullName, DefaultFullName());
    // Built from the trimmed nickname: "bob " must not give the unusable "bob _".
    f.txtAltNick = trimmedOrDefault(f.txtAltNick, f.txtNickname.trimmed() + QLatin1Char('_'));
    // With the nickname "bob" the blank fields become "bob_" and "bob[A]". These follow the typed
    // nickname, unlike ServerEntryDefault, which has fixed text for the away nick and builds the
    // alternative from DefaultNick.
    f.txtAwayNick = trimmedOrDefault(f.txtAwayNick, f.txtNickname.trimmed() + QStringLiteral("[A]"));
    f.txtQuitMessage = trimmedOrDefault(f.txtQuitMessage, kDefaultQuit);
    for (QString *t : {&f.txtPort, &f.txtServerName, &f.txtNickname, &f.txtAltNick, &f.txtAwayNick})
        *t = t->trimmed();

    // A port is filled in only when there is a bouncer host to go with it. A proxy host without a
    // port gets none: its field is emptied of blanks, and SaveServer accepts the empty port.
    if (!f.txtBNCServer.trimmed().isEmpty() && f.txtBNCPort.trimmed().isEmpty())
        f.txtBNCPort = kDefaultPort;
    if (!f.txtProxyServer.trimmed().isEmpty() && f.txtProxyPort.trimmed().isEmpty())
        f.txtProxyPort.clear();
}

SaveServerResult SaveServer(ServerEditorFields &f, const SaveServerTarget &target)
{
    SaveServerResult result;
    // Tested before the defaults are applied, as the alternative and away nicknames are built from
    // the nickname. Nothing in the fields has been changed when this returns.
    if (f.txtNickname.trimmed().isEmpty() || f.txtServerName.trimmed().isEmpty()) {
        result.Status = SaveServerStatus::MissingRequired;
        return result;
    }

    // Changes the caller's fields, so the editor shows the filled-in defaults even when a later
    // check refuses the save.
    ApplyServerEditorDefaults(f);
    const QString bncHost = f.txtBNCServer.trimmed();
    const QString bncPort = f.txtBNCPort.trimmed();
    const QString proxyHost = f.txtProxyServer.trimmed();
    const QString proxyPort = f.txtProxyPort.trimmed();

    // A port that does not convert used to be saved as typed and then stopped
    // the next start-up's reading of every later favourite.
    auto invalid = [&](const QString &what) {
        result.Status = SaveServerStatus::InvalidField;
        result.Error = QStringLiteral("The %1 must be a whole number from 1 to 65535.").arg(what);
        return result;
    };
    if (!IsValidPortText(f.txtPort))
        return invalid(QStringLiteral("server port"));
    // Bouncer and proxy ports are checked only when their host is given; without a host the port
    // is discarded further down. A blank bouncer port has become 6667 by now, so only a wrong one
    // fails here.
    if (!bncHost.isEmpty() && !IsValidPortText(bncPort))
        return invalid(QStringLiteral("bouncer port"));
    if (!proxyHost.isEmpty() && !proxyPort.isEmpty() && !IsValidPortText(proxyPort))
        return invalid(QStringLiteral("proxy port"));

    auto fav = program().FavoriteServers;
    if (!fav) {
        result.Error = QStringLiteral("The server list is not loaded.");
        return result;
    }
    std::shared_ptr<clsServerSetting> existing;
    int key = 0;
    if (target.NewServer) {
        // The next free key is the number of favourites. With three loaded, key is 3, the new
        // section is [4] and List becomes 4. If the file already counted five, that section could
        // hold an entry that was never loaded, so the save is refused.
        key = fav->FavoriteCount();
        if (key >= MaxFavoriteServers) {
            result.Error = QStringLiteral("The server list is full (%1 entries).").arg(MaxFavoriteServers);
            return result;
        }
        // The new section would overwrite a favourite the file holds but the
        // program has not loaded.
        if (ReadServerCount() > key) {
            result.Error = QStringLiteral("The servers file holds entries that are not loaded; restart to add a server.");
            return result;
        }
    } else {
        key = target.EntryKey;
        if (key >= 0 && key < MaxFavoriteServers)
            existing = fav->Item(qint16(key));
        if (!existing) {
            result.Error = QStringLiteral("This server entry no longer exists.");
            return result;
        }
        // Compares the record's identity, not its contents. A move, a deletion or another reload
        // makes new record objects, so the number the editor remembers may by then belong to a
        // different server.
        if (target.Record && target.Record != existing) {
            result.Error = QStringLiteral("The server list changed while the editor was open; edit the entry again.");
            return result;
        }
    }
    const int p = key + 1;
    const QString section = sectionOf(p);

    // The record as the file will hold it.
    clsServerSetting rec;
    // Filled apart from the shared list and copied into it only after the file is written, so a
    // failed save leaves the running favourites as they were.
    rec.setServer_Name(f.txtServerName);
    rec.setNick_Name(f.txtNickname);
    rec.setAltNick_Name(f.txtAltNick);
    rec.setAwayNick_Name(f.txtAwayNick);
    rec.setNickServ_Pass(f.txtNickServPass);
    // The default goes into the field as well, so the editor shows what was stored.
    if (f.txtNickServMask.trimmed().isEmpty())
        f.txtNickServMask = clsServerSetting::DefaultNickServMask();
    rec.setNickServMask(f.txtNickServMask.trimmed());
    rec.setServerPort(f.txtPort.toInt());
    rec.setIdent_Name(f.txtIdentUser);
    rec.setFull_Name(f.txtFullName);
    rec.setQuit_Message(f.txtQuitMessage);
    rec.setServer_Password(f.txtPassword);
    rec.setShowServerLag(f.chkServerLag);
    rec.setPopupChannels(f.chkPopupChannel);
    rec.setShowMOTD(f.chkShowMOTD);
    rec.setSetModeI(f.chkModeI);
    rec.setAutoRejoin(f.chkRejoin);
    rec.setAutoStart(f.chkAutoConnect);
    rec.setUseSSL(f.chkSSL);
    rec.setSSLClientCert(f.txtClientCert.trimmed());
    // The trusted fingerprint is the certificate question's, not the editor's.
    rec.setSSLFingerprint(existing ? existing->SSLFingerprint() : QString());
    rec.setEnableIgnore(f.chkIgnore);
    rec.setEnableAutoJoin(f.chkAutojoin);
    rec.setEnableAutoPerform(f.chkAutoPerform);
    rec.setEnableBuddyList(f.chkBuddyList);
    rec.setEnableAutoDCC(f.chkAutoAccept);
    rec.setUseBNC(f.chkConnBNC);
    // Bouncer and proxy values as the file gets them (trimmed, default port),
    // so the record equals what the next start reads.
    rec.setBNCPassword(f.txtBNCPassword.trimmed());
    rec.setBNCUser(f.txtBNCUser.trimmed());
    rec.setBNCServer(bncHost.isEmpty() ? QString() : bncHost);
    rec.setBNCPort(bncHost.isEmpty() ? QString() : bncPort);
    rec.setUseProxy(f.chkProxy);
    rec.setProxyPassword(f.txtProxyServerPassword.trimmed());
    rec.setProxyUserName(f.txtProxyUserName.trimmed());
    // Without a proxy host the type is 0 whatever option is chosen. The range 1 to 3 matches what
    // ReadServerINI accepts, so the value reads back without being replaced.
    rec.setProxyType(proxyHost.isEmpty() || f.proxyOption < 1 || f.proxyOption > 3 ? qint16(0) : f.proxyOption);
    rec.setProxyServer(proxyHost.isEmpty() ? QString() : proxyHost);
    rec.setProxyPort(proxyHost.isEmpty() ? QString() : proxyPort);
    f.txtSaslAccount = f.txtSaslAccount.trimmed();
    f.saslMechanism = saslMechanismOf(f.saslMechanism);
    rec.setSaslAccount(f.txtSaslAccount);
    rec.setSaslPassword(f.txtSaslPassword);
    rec.setSaslMechanism(f.saslMechanism);
    rec.setSaslRequired(f.chkSaslRequired);
    rec.setSaslPlainText(f.chkSaslPlainText);

    // Texts and flags come from the same rows in the same order, as fillList needs them. Auto-join
    // rows have their own helpers because channel and password have to be joined first.
    const QStringList ignoreT = rowTexts(f.lvIgnore), buddyT = rowTexts(f.lvBuddyList);
    const QStringList joinT = autoJoinTexts(f.lvAutoJoin), dccT = rowTexts(f.lvAutoAccept);
    const QList<bool> ignoreF = rowFlags(f.lvIgnore), buddyF = rowFlags(f.lvBuddyList);
    const QList<bool> joinF = autoJoinFlags(f.lvAutoJoin), dccF = rowFlags(f.lvAutoAccept);
    fillIgnore(rec, ignoreT, ignoreF);
    fillBuddy(rec, buddyT, buddyF);
    fillAutoJoin(rec, joinT, joinF);
    fillAutoDCC(rec, dccT, dccF);

    // Auto-perform: the file holds the non-empty lines; the record takes each
    // at its line's number, so an empty line leaves an empty item (the
    // interpreter ignores it) until the next load closes the gap. The box
    // ends its lines with LF alone as well.
    f.txtAutoPerform = f.txtAutoPerform.trimmed();
    // For the lines "a", "" and "b", the file gets a and b while the record has them at items 0
    // and 2. Text that was all blanks splits into one empty line, which is skipped, so commands
    // stays empty and the key is left out.
    QStringList commands;
    const QStringList performLines = f.txtAutoPerform.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (int i = 0; i < performLines.size(); ++i) {
        if (performLines.at(i).isEmpty())
            continue;
        commands.append(performLines.at(i));
        if (i < clsServerSetting::MaxListEntries)
            rec.setAutoPerformListItem(i, performLines.at(i));
    }

    // The section, in the writer's key order; keys other writers own
    // (LastGoodServer and any unknown key) are kept.
    QStringList lines;
    // The section is replaced as a whole, so a key given no value disappears from the file. The
    // value is protected here, so what is passed in must be plain text.
    auto put = [&](const QString &k, const std::optional<QString> &v) {
        if (v)
            lines.append(k + QLatin1Char('=') + ServersFileValue(*v));
    };
    put(QStringLiteral("ServerName"), f.txtServerName);
    put(QStringLiteral("Nickname"), f.txtNickname);
    put(QStringLiteral("AltNickName"), f.txtAltNick);
    put(QStringLiteral("AwayNick"), f.txtAwayNick);
    put(QStringLiteral("NickServPass"), f.txtNickServPass);
    put(QStringLiteral("NickServMask"), rec.NickServMask());
    put(QStringLiteral("Port"), f.txtPort);
    put(QStringLiteral("Ident"), f.txtIdentUser);
    put(QStringLiteral("FullName"), f.txtFullName);
    put(QStringLiteral("QuitMessage"), f.txtQuitMessage);
    put(QStringLiteral("ServerPassword"), f.txtPassword);
    put(QStringLiteral("ShowServerLag"), flagText(f.chkServerLag));
    put(QStringLiteral("PopupChannels"), flagText(f.chkPopupChannel));
    put(QStringLiteral("ShowMOTD"), flagText(f.chkShowMOTD));
    put(QStringLiteral("AutoModeI"), flagText(f.chkModeI));
    put(QStringLiteral("RejoinChannels"), flagText(f.chkRejoin));
    put(QStringLiteral("AutoStartup"), flagText(f.chkAutoConnect));
    put(QStringLiteral("UseSSL"), flagText(f.chkSSL));
    put(QStringLiteral("SSLClientCert"), rec.SSLClientCert().isEmpty() ? std::nullopt : std::optional<QString>(rec.SSLClientCert()));
    put(QStringLiteral("IgnoreListEnable"), flagText(f.chkIgnore));
    put(QStringLiteral("AutoJoinListEnable"), flagText(f.chkAutojoin));
    put(QStringLiteral("AutoPerformEnable"), flagText(f.chkAutoPerform));
    put(QStringLiteral("BuddyListEnable"), flagText(f.chkBuddyList));
    put(QStringLiteral("AutoDCCAcceptEnable"), flagText(f.chkAutoAccept));
    put(QStringLiteral("UseBNC"), flagText(f.chkConnBNC));
    put(QStringLiteral("BNCPassword"), rec.BNCPassword());
    put(QStringLiteral("BNCUser"), rec.BNCUser());
    // Host and port are joined in the form SplitHostPort takes apart. With no host the value is
    // empty, not a lone colon, and reads back as two empty parts.
    put(QStringLiteral("BNCServer"), bncHost.isEmpty() ? QString() : bncHost + QLatin1Char(':') + bncPort);
    put(QStringLiteral("UseProxy"), flagText(f.chkProxy));
    put(QStringLiteral("ProxyPassword"), rec.ProxyPassword());
    put(QStringLiteral("ProxyUserName"), rec.ProxyUserName());
    put(QStringLiteral("ProxyType"), QString::number(rec.ProxyType()));
    put(QStringLiteral("ProxyServer"), proxyHost.isEmpty() ? QString() : proxyHost + QLatin1Char(':') + proxyPort);
    // The lists are encoded from the record, not from the editor's rows, so the file has the same
    // entries as the record once its limit has been applied.
    put(QStringLiteral("IgnoreList"), listValue(EncodeSettingList(rec.IgnoreList()), rec.IgnoreList().isEmpty()));
    put(QStringLiteral("BuddyList"), listValue(EncodeBuddyList(rec.BuddyList()), rec.BuddyList().isEmpty()));
    put(QStringLiteral("AutoJoinList"), listValue(EncodeSettingList(rec.AutoJoinList()), rec.AutoJoinList().isEmpty()));
    put(QStringLiteral("AutoAcceptList"), listValue(EncodeSettingList(rec.AutoDCCList()), rec.AutoDCCList().isEmpty()));
    put(QStringLiteral("AutoPerformList"), listValue(EncodeCommandList(commands), commands.isEmpty()));
    put(QStringLiteral("SaslAccount"), rec.SaslAccount());
    put(QStringLiteral("SaslPassword"), rec.SaslPassword());
    put(QStringLiteral("SaslMechanism"), rec.SaslMechanism());
    put(QStringLiteral("SaslRequired"), flagText(rec.SaslRequired()));
    put(QStringLiteral("SaslPlainText"), flagText(rec.SaslPlainText()));

    // Together with saslKeys, the keys this function decides about. A key that put writes must be
    // in one of the two sets, or its old line would be carried over beside the new one. It also
    // must be listed if it can be left out, as SSLClientCert can, or a cleared value would come
    // back.
    static const QSet<QString> written = [] {
        QSet<QString> s;
        for (const char *k : {"ServerName", "Nickname", "AltNickName", "AwayNick", "NickServPass", "NickServMask", "Port", "Ident",
                              "FullName", "QuitMessage", "ServerPassword", "ShowServerLag", "PopupChannels",
                              "ShowMOTD", "AutoModeI", "RejoinChannels", "AutoStartup", "UseSSL", "SSLClientCert", "IgnoreListEnable",
                              "AutoJoinListEnable", "AutoPerformEnable", "BuddyListEnable", "AutoDCCAcceptEnable",
                              "UseBNC", "BNCPassword", "BNCUser", "BNCServer", "UseProxy", "ProxyPassword",
                              "ProxyUserName", "ProxyType", "ProxyServer", "IgnoreList", "BuddyList", "AutoJoinList",
                              "AutoAcceptList", "AutoPerformList"})
            s.insert(QString::fromLatin1(k).toCaseFolded());
        return s;
    }();
    const QString path = ServersFilePath();
    // A new entry takes over whatever a stale section of its number held.
    if (!target.NewServer) {
        // The section arrives as NUL-separated lines. Those with keys outside both sets are added
        // unchanged, without going through put, because they are already in stored form.
        // SSLFingerprint is kept this way.
        for (const QString &old : ReadINISection(path, section).split(QChar(0), Qt::SkipEmptyParts))
            if (!written.contains(lineKey(old)) && !saslKeys().contains(lineKey(old)))
                lines.append(old); // as stored
    }

    // The editor's log text: step, new entry, entry it was started from,
    // records held, section number, connection key.
    auto saveStep = [&](int step) {
        // Takes the step as an argument because two different writes can fail; the rest of the
        // text is the same for both.
        return QStringLiteral("SaveServer:%1:%2:%3:%4:%5:%6")
            .arg(step)
            .arg(target.NewServer ? QStringLiteral("True") : QStringLiteral("False"))
            .arg(target.AddServer)
            .arg(fav->Count())
            .arg(p)
            .arg(target.ConnectionKey);
    };
    // The whole section is replaced in one write; List follows only when the
    // section is in place, so a failure never counts a half-written entry.
    keepPrivate(path);
    // The lines go out separated by NUL, the same form in which ReadINISection returned them.
    // ServersFileValue has removed NUL from the values, so the separators stay unambiguous.
    if (!WriteINISection(path, section, lines.join(QChar(0)))) {
        keepPrivate(path);
        logSave(saveStep(8), 75, QStringLiteral("Could not write %1").arg(path));
        result.Status = SaveServerStatus::WriteFailed;
        result.Error = QStringLiteral("Could not write the servers file %1.").arg(path);
        return result;
    }
    // Only a new entry changes the count. If this write fails, the section is in the file but not
    // counted, and no record is added to the list.
    if (target.NewServer && !WriteINI(path, kServerList, kList, QString::number(p))) {
        keepPrivate(path);
        logSave(saveStep(5), 75, QStringLiteral("Could not write %1").arg(path));
        result.Status = SaveServerStatus::WriteFailed;
        result.Error = QStringLiteral("Could not write the servers file %1.").arg(path);
        return result;
    }
    keepPrivate(path);

    // A new record joins the list only now that the file holds it. An existing one is overwritten
    // in place, so pointers to it held elsewhere stay valid and see the new values.
    std::shared_ptr<clsServerSetting> stored = target.NewServer ? fav->Add(qint16(key)) : existing;
    // The local record has no key of its own from the collection, so the stored one is copied in
    // first; otherwise the assignment would overwrite it.
    rec.CollectionKey = stored->CollectionKey;
    *stored = rec;
    result.Status = SaveServerStatus::Saved;
    result.Position = p;
    return result;
}

bool SaveIgnore(int position, const QList<ServerListRow> &rows)
{
    return saveList(QStringLiteral("SaveIgnore"), position, QStringLiteral("IgnoreList"), rowTexts(rows),
                    rowFlags(rows), fillIgnore);
}

bool SaveBuddy(int position, const QList<ServerListRow> &rows)
{
    return saveList(QStringLiteral("SaveBuddy"), position, QStringLiteral("BuddyList"), rowTexts(rows),
                    rowFlags(rows), fillBuddy);
}

bool SaveAutoJoin(int position, const QList<AutoJoinRow> &rows)
{
    // Uses the helpers for auto-join rows so that each password is stored with its channel, in the
    // form SaveServer uses.
    return saveList(QStringLiteral("SaveAutoJoin"), position, QStringLiteral("AutoJoinList"), autoJoinTexts(rows),
                    autoJoinFlags(rows), fillAutoJoin);
}

bool SaveAutoAccept(int position, const QList<ServerListRow> &rows)
{
    return saveList(QStringLiteral("SaveAutoAccept"), position, QStringLiteral("AutoAcceptList"), rowTexts(rows),
                    rowFlags(rows), fillAutoDCC);
}

bool WriteEntryNickname(int listIndex, const QString &nick)
{
    // listIndex is the section number itself, counted from 1, unlike the EntryKey of SaveServer,
    // which is one less. Servers that are not favourites have no section, so nothing is written
    // for them; the functions below have the same guard.
    if (!IsFavoriteListIndex(listIndex))
        return false;
    return writeKey(sectionOf(listIndex), QStringLiteral("Nickname"), nick);
}

bool WriteEntryAutoJoin(int listIndex, const clsServerSetting &entry)
{
    if (!IsFavoriteListIndex(listIndex))
        return false;
    const auto &list = entry.AutoJoinList();
    // Both writes are made before the results are combined, so a failure of the first does not
    // keep the flag from being stored. An empty list removes its key, but the flag is written
    // either way.
    const bool a = writeKey(sectionOf(listIndex), QStringLiteral("AutoJoinList"),
                            listValue(EncodeSettingList(list), list.isEmpty()));
    const bool b = writeKey(sectionOf(listIndex), QStringLiteral("AutoJoinListEnable"), flagText(entry.EnableAutoJoin()));
    return a && b;
}

bool WriteEntryBuddyList(int listIndex, const clsServerSetting &entry)
{
    if (!IsFavoriteListIndex(listIndex))
        return false;
    const auto &list = entry.BuddyList();
    return writeKey(sectionOf(listIndex), QStringLiteral("BuddyList"), listValue(EncodeBuddyList(list), list.isEmpty()));
}

qint32 ReadLastGoodServer(int listIndex)
{
    if (!IsFavoriteListIndex(listIndex))
        return 0;
    // 0 stands for no remembered row: it is returned for a server that is not a favourite and for
    // an entry without the key.
    return ReadINILong(ServersFilePath(), sectionOf(listIndex), QStringLiteral("LastGoodServer"), 0);
}

bool WriteLastGoodServer(int listIndex, qint32 row)
{
    if (!IsFavoriteListIndex(listIndex))
        return false;
    return writeKey(sectionOf(listIndex), QStringLiteral("LastGoodServer"), QString::number(row));
}

bool WriteTrustedFingerprint(int listIndex, const QString &fingerprint)
{
    if (!IsFavoriteListIndex(listIndex))
        return false;
    // Has a key of its own outside the set SaveServer writes, so saving the entry in the editor
    // keeps the stored fingerprint.
    return writeKey(sectionOf(listIndex), QStringLiteral("SSLFingerprint"), fingerprint);
}

bool ClearLastGoodServer(int listIndex)
{
    if (!IsFavoriteListIndex(listIndex))
        return false;
    // Removes the key instead of storing 0, so ReadLastGoodServer falls back to its default.
    return writeKey(sectionOf(listIndex), QStringLiteral("LastGoodServer"), std::nullopt);
}

// ---- Renumbering ------------------------------------------------------------

namespace {

// Canonical section number ("1", not "01"), or 0.
int sectionNumber(const QString &name)
{
    bool ok = false;
    const int n = name.trimmed().toInt(&ok);
    // Converting the number back and comparing shows whether the name was in its plain form. "01"
    // gives 0, so rewrite copies that section unchanged instead of renumbering it beside "1".
    return (ok && n > 0 && QString::number(n) == name.trimmed()) ? n : 0;
}

// The new file replaces the old one in one step: a temporary file of its own
// beside it (a unique name, so two profiles never share a working copy) is
// synced and renamed over the servers file. A failure at any point leaves the
// old file whole, and a FIFO or a device at its path is never written.
bool writeWholeFile(const QString &target, const QByteArray &bytes, QString &error)
{
    keepPrivate(target);
    const GuardedFile::WriteResult w =
        GuardedFile::replaceWhole(target, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!w) {
        // A refusal already carries a full message, so it is passed on as it is; for other
        // failures the path is added to the problem.
        error = w.refused ? w.problem : QStringLiteral("Could not write %1 (%2)").arg(target, w.problem);
        return false;
    }
    keepPrivate(target);
    // The file was replaced without going through IniFile, so what it has cached is out of date.
    // The reload at the end of rewrite depends on this.
    IniFile::clearCache();
    return true;
}

// newOrder[i] is the old position of the entry that goes to position i + 1.
RenumberResult rewrite(const QList<int> &newOrder, int oldCount, const QString &procedure)
{
    // Nothing is written until the whole text is ready. An entry's stored lines move as they are,
    // so keys this code does not know travel with their server.
    RenumberResult r;
    const QString path = ServersFilePath();
    if (!QFileInfo::exists(path)) {
        r.Error = QStringLiteral("The servers file %1 is missing.").arg(path);
        LogError(QStringLiteral("frmMain"), procedure, 53, r.Error);
        return r;
    }
    const int newCount = int(newOrder.size());
    // The new file is built in memory from one look at the old one.
    const IniFile::Snapshot file = IniFile::snapshot(path);
    const auto storedLines = [&](const QString &section) { return file.sectionLines(section); };
    QString out;
    // Sections after the first are set off by a blank line, and the text ends with a line break.
    auto emitSection = [&](const QString &name, const QStringList &lines) {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += QLatin1Char('[') + name + QStringLiteral("]\n");
        for (const QString &l : lines)
            out += l + QLatin1Char('\n');
    };
    // Positions already dealt with while walking the old sections; the second loop fills in those
    // that did not come up.
    QSet<int> done;
    bool listWritten = false;
    for (const QString &name : file.sectionNames()) {
        const int n = sectionNumber(name);
        if (name.trimmed().compare(kServerList, Qt::CaseInsensitive) == 0) {
            QStringList lines;
            // The old List line is dropped whatever its letter case and a new one is put first, so
            // the section ends up with one count. Its other lines keep their order.
            for (const QString &l : storedLines(name))
                if (lineKey(l) != kList.toCaseFolded())
                    lines.append(l);
            lines.prepend(kList + QLatin1Char('=') + QString::number(newCount));
            emitSection(name, lines);
            listWritten = true;
        } else if (n >= 1 && n <= oldCount) {
            if (n > newCount)
                continue; // the old last section after a delete
            // The section keeps its place in the file and its number, but gets the lines of the
            // entry that moves there. Deleting entry 2 of 3 gives newOrder 1, 3: [1] is unchanged,
            // [2] receives the lines of old [3], and [3] is dropped above.
            const QString src = sectionOf(newOrder.at(n - 1));
            if (file.hasSection(src))
                emitSection(sectionOf(n), storedLines(src));
            // Marked even when the new occupant had no section and nothing was written, as the
            // second loop has nothing to add in that case either.
            done.insert(n);
        } else {
            emitSection(name, storedLines(name));
        }
    }
    // Positions whose old section was missing but whose new occupant has one.
    for (int n = 1; n <= newCount; ++n) {
        const QString src = sectionOf(newOrder.at(n - 1));
        if (!done.contains(n) && file.hasSection(src))
            emitSection(sectionOf(n), storedLines(src));
    }
    if (!listWritten)
        emitSection(kServerList, {kList + QLatin1Char('=') + QString::number(newCount)});

    QString error;
    if (!writeWholeFile(path, out.toUtf8(), error)) {
        r.Error = error;
        LogError(QStringLiteral("frmMain"), procedure, 75, error);
        return r;
    }
    r.Ok = true;
    r.Changed = true;
    r.Count = qint16(newCount);
    // Comes after the write, so memory and file have the same numbering. A failed write returns
    // earlier and leaves the loaded list as it was.
    ReloadFavoriteServers(r.Count);
    return r;
}

QList<int> identity(int n)
{
    // Starting point for the moves: entry i at position i, with the values counted from 1 although
    // the list's own index starts at 0.
    QList<int> order;
    for (int i = 1; i <= n; ++i)
        order.append(i);
    return order;
}

RenumberResult unchanged(int count)
{
    // The result for a request that changes nothing, such as moving the first entry up. It counts
    // as a success, but the file is not touched and the list is not reloaded, so record pointers
    // stay good.
    RenumberResult r;
    r.Ok = true;
    r.Count = qint16(count);
    return r;
}

} // namespace

RenumberResult MoveServerUp(int position)
{
    const int n = ReadServerCount();
    if (n < 2 || position <= 1 || position > n)
        return unchanged(n);
    QList<int> order = identity(n);
    // Positions start at 1 and indexes at 0, so position 3 and the one above it are indexes 2 and
    // 1. Of three entries, moving the third up gives 1, 3, 2.
    order.swapItemsAt(position - 2, position - 1);
    return rewrite(order, n, QStringLiteral("cmdMoveUp_Click"));
}

RenumberResult MoveServerDown(int position)
{
    const int n = ReadServerCount();
    // The last entry can't move down, hence >= where MoveServerUp has >; this also keeps the index
    // position within the list below.
    if (n < 2 || position < 1 || position >= n)
        return unchanged(n);
    QList<int> order = identity(n);
    order.swapItemsAt(position - 1, position);
    return rewrite(order, n, QStringLiteral("cmdMoveDown_Click"));
}

RenumberResult MoveServerBefore(int source, int target)
{
    const int n = ReadServerCount();
    if (source < 1 || source > n || target < 1 || target > n || source == target)
        return unchanged(n);
    QList<int> order = identity(n);
    order.removeAt(source - 1);
    // The target is looked up after the source has been taken out, because that shifts it when the
    // source stood above it. Moving 1 before 3 of three leaves 2, 3 and then gives 2, 1, 3.
    order.insert(order.indexOf(target), source);
    // Moving an entry before the one that already follows it, such as 1 before 2, ends in the same
    // order, so the file is not rewritten.
    if (order == identity(n))
        return unchanged(n);
    return rewrite(order, n, QStringLiteral("MoveListItem_Before"));
}

RenumberResult DeleteServer(int position)
{
    const int n = ReadServerCount();
    if (position < 1 || position > n)
        return unchanged(n);
    QList<int> order = identity(n);
    // The shorter order makes newCount one less than oldCount, which tells rewrite to close the
    // gap and drop the last section. Deleting the only entry leaves an empty order and writes
    // List=0.
    order.removeAt(position - 1);
    return rewrite(order, n, QStringLiteral("Delete:0"));
}
