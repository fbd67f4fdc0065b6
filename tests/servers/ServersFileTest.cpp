/*
 * Runs the reading, saving and renumbering of favourite servers against a real servers.ini in a
 * temporary folder. A test puts raw text or editor fields into the file, calls the functions of
 * ServersFile.h, and then compares three places: the keys in the file, the records in memory and
 * the error log. The path and the collection live in the shared program() object, so the fixture
 * sets both before each test. Section [n] of the file belongs to the record with key n - 1, and
 * list indexes and positions count from 1 like the sections. IniFile keeps a cache, which has to
 * be cleared when the file changes without its knowledge or when a test wants to be sure it reads
 * from disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <csignal>
#include <sys/resource.h>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <functional>

#include "QtPrinters.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "platform/IniFile.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"
#include "support/TempProgramFolder.h"

namespace {

// Googletest builds a new fixture object for each test, so each one gets its own TempProgramFolder
// and no file passes from one test to the next.
class ServersFileTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    // The same path as program().ServersIniPath. key() reads this copy while the tested functions
    // use the one in program(), so a test that switches files has to set both.
    QString path;

    void SetUp() override
    {
        path = folder.file("servers.ini");
        program().ServersIniPath = path;
        // program() outlives the test, so without a new collection the records of the previous
        // test would still hold their keys.
        program().FavoriteServers = std::make_shared<colServerSetting>();
        QDir().mkpath(folder.file("logs"));
    }

    // Fetches the pointer at each call, so it follows a reload that puts another collection in
    // place. It must not be called while FavoriteServers is null.
    colServerSetting &fav() { return *program().FavoriteServers; }
    QString errorLog() const { return QString::fromUtf8(folder.read("logs/errors.txt")); }
    QString fileText() const { return QString::fromUtf8(folder.read("servers.ini")); }
    // Goes through IniFile and so returns the value as the reader delivers it, not the raw text of
    // the line. An absent key gives "<missing>", which keeps it apart from a key that is present
    // with an empty value.
    QString key(int section, const QString &k) const
    {
        return IniFile::value(path, QString::number(section), k).value_or("<missing>");
    }
    // Writes the bytes past IniFile, so the cache is dropped here. Otherwise the next read could
    // still answer from the earlier content.
    void writeFile(const QByteArray &bytes)
    {
        folder.write("servers.ini", bytes);
        IniFile::clearCache();
    }
    // Takes the count from the file itself, so what gets loaded also depends on the stored List
    // value.
    void reload() { ReloadFavoriteServers(ReadServerCount()); }

    // Fills just the two fields SaveServer insists on. Everything else stays at the defaults of
    // ServerEditorFields.
    static ServerEditorFields minimal(const QString &nick, const QString &server)
    {
        ServerEditorFields f;
        f.txtNickname = nick;
        f.txtServerName = server;
        return f;
    }

    // Saves a new entry and returns its record. The fields are taken by value because SaveServer
    // writes its defaults and trimmed texts back into them.
    std::shared_ptr<clsServerSetting> saveNew(ServerEditorFields f)
    {
        SaveServerTarget t;
        t.NewServer = true;
        const auto r = SaveServer(f, t);
        // A fatal ASSERT returns without a value and so cannot be used in a function that returns
        // something. On failure the test is marked failed and goes on.
        EXPECT_EQ(r.Status, SaveServerStatus::Saved) << r.Error.toStdString();
        // Position counts from 1 and the keys from 0, so position 3 is the record with key 2.
        return fav().Item(qint16(r.Position - 1));
    }
};

// Puts the flag in front of the text, "+a" for enabled and "-a" for disabled.
QStringList texts(const QList<SettingListEntry> &l)
{
    QStringList out;
    for (const auto &e : l)
        out << (e.Enabled ? "+" : "-") + e.Item;
    return out;
}

// Gives editor rows the same form as record entries, so what was shown and what was loaded can be
// compared directly.
QStringList texts(const QList<ServerListRow> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << (r.Checked ? "+" : "-") + r.Text;
    return out;
}

// Buddy entries are a type of their own with Nick in place of Item. The result has the same form
// as texts().
QStringList buddyTexts(const QList<BuddyEntry> &l)
{
    QStringList out;
    for (const auto &e : l)
        out << (e.Enabled ? "+" : "-") + e.Nick;
    return out;
}

// Leaves the flag out: in the auto-perform list a leading ';' belongs to the command text and does
// not switch the entry off.
QStringList performTexts(const QList<SettingListEntry> &l)
{
    QStringList out;
    for (const auto &e : l)
        out << e.Item;
    return out;
}

// ---- List values ---------------------------------------------------------------

TEST(ServersFileLists, DecodeOldFormat)
{
    // Values as the original program wrote them read exactly as it read them.
    struct Case {
        QString value;
        QStringList marked; // as a list with disabled marks
        QStringList plain;  // as the auto-perform list
    };
    // A comma separates entries, so "a,;b,,d" has four, the third of them empty. The ';' turns b
    // off in a marked list but stays part of the text in a command list. An empty value is no list
    // at all, while a lone comma is two empty entries.
    const QList<Case> cases = {
        {"", {}, {}},
        {"bob", {"+bob"}, {"bob"}},
        {"a,;b,,d", {"+a", "-b", "+", "+d"}, {"a", ";b", "", "d"}},
        {";#chan:key", {"-#chan:key"}, {";#chan:key"}},
        {";", {"-"}, {";"}},
        {",", {"+", "+"}, {"", ""}},
        {"/msg nickserv identify x;y", {"+/msg nickserv identify x;y"}, {"/msg nickserv identify x;y"}},
        {QString(QChar(0xFF)) + "*!*@spam", {"+" + QString(QChar(0xFF)) + "*!*@spam"}, {QString(QChar(0xFF)) + "*!*@spam"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(texts(DecodeSettingList(c.value)), c.marked) << c.value.toStdString();
        EXPECT_EQ(DecodeCommandList(c.value), c.plain) << c.value.toStdString();
    }
}

TEST(ServersFileLists, EncodeRoundTrips)
{
    // The character that is put before a comma, before itself, or before a leading ';' to make it
    // plain text.
    const QChar esc(INIListEscape);
    struct Case {
        QList<SettingListEntry> entries;
        QString expected; // the stored value
    };
    // An enabled ";x" needs the escape, or it would read back as a disabled "x". A disabled ";y"
    // becomes ";;y", where the first ';' is the mark and the second is text. One enabled empty
    // entry would be stored as an empty value, which reads as no list, so the escape alone stands
    // for it.
    const QList<Case> cases = {
        // Nothing to escape: byte for byte the original format.
        {{{"a", true}, {"b", false}, {"c", true}}, "a,;b,c"},
        {{{"#x:k", true}, {"#y", false}}, "#x:k,;#y"},
        {{{"", true}, {"", false}, {"z", true}}, ",;,z"},
        // A comma, the escape itself and a leading ';' of an enabled entry.
        {{{"/join #a,#b", true}}, QString("/join #a") + esc + ",#b"},
        {{{";x", true}, {";y", false}}, QString(esc) + ";x,;;y"},
        {{{QString("a") + esc + "b", true}}, QString("a") + esc + esc + "b"},
        {{{"ends with,", false}}, QString(";ends with") + esc + ","},
        // One empty entry must not read back as no list.
        {{{"", true}}, QString(esc)},
    };
    for (const Case &c : cases) {
        const QString v = EncodeSettingList(c.entries);
        EXPECT_EQ(v, c.expected) << texts(c.entries).join('|').toStdString();
        // Decoding must give back the flags and texts exactly, not merely produce a value that
        // looks right.
        EXPECT_EQ(DecodeSettingList(v), c.entries) << v.toStdString();
    }

    // The last command is the escape character alone. It must come back as that character and not
    // as the form that stands for one empty entry.
    const QStringList commands = {"/join #a,#b", ";/disabled", "", "/msg x 1,2,3", QString(esc)};
    EXPECT_EQ(DecodeCommandList(EncodeCommandList(commands)), commands);
    EXPECT_EQ(EncodeCommandList({"/join #a", "/join #b"}), "/join #a,/join #b");
}

TEST(ServersFileLists, HostPortSplitAndPortText)
{
    using P = std::pair<QString, QString>;
    // The split is at the first colon, so "h:1:2" gives "h" and "1:2". Text without a colon gives
    // neither host nor port, which is why a saved host is followed by a colon even when it has no
    // port.
    EXPECT_EQ(SplitHostPort("bnc.example:7000"), P("bnc.example", "7000"));
    EXPECT_EQ(SplitHostPort("bnc.example"), P("", ""));
    EXPECT_EQ(SplitHostPort("bnc.example:"), P("bnc.example", ""));
    EXPECT_EQ(SplitHostPort(":7000"), P("", "7000"));
    EXPECT_EQ(SplitHostPort(""), P("", ""));
    EXPECT_EQ(SplitHostPort("h:1:2"), P("h", "1:2"));

    // Only digits with a value from 1 to 65535 pass. Leading zeros are accepted, while signs,
    // blanks, exponents and numbers too large for an int are not.
    for (const char *good : {"1", "6667", "65535", "007"})
        EXPECT_TRUE(IsValidPortText(good)) << good;
    for (const char *bad : {"", "0", "65536", "99999999999", "-1", "+5", "66 67", "6667x", "abc", "1e3", " 80"})
        EXPECT_FALSE(IsValidPortText(bad)) << bad;
}

// ---- Values through the file ---------------------------------------------------

TEST_F(ServersFileTest, ValuesTheReaderWouldAlterAreProtected)
{
    // Outer blanks, quotes, the words True and False, and the characters that have a meaning in an
    // INI file. Each value has to come back exactly as it was given.
    const QStringList values = {" lead", "trail ", "\"quoted\"", "'single'", "True", "False", "a=b", "; not a comment",
                                "[x]", "  ", "\"", "plain", "tab\t"};
    // Value i goes to section i + 1, so the 13 values fill [1] to [13]. No record needs to be in
    // memory for this writer.
    for (int i = 0; i < values.size(); ++i)
        ASSERT_TRUE(WriteEntryNickname(i + 1, values[i]));
    // From here the values have to come from the file and not from what the writer left in the
    // cache.
    IniFile::clearCache();
    // The key is asked for as NickName but stored as Nickname, so this also shows that the lookup
    // ignores case.
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(key(i + 1, "NickName"), values[i]) << values[i].toStdString();
    // Ordinary values are written as they are.
    EXPECT_TRUE(fileText().contains("Nickname=plain\n"));
}

// ---- Reader ---------------------------------------------------------------------

TEST_F(ServersFileTest, ReaderDefaultsForMissingSection)
{
    // The list claims one entry but section [1] does not exist, so every field checked below holds
    // its default.
    writeFile("[ServerList]\nList=1\n");
    // The nick the user chose as the default one (nine characters at most
    // keep RFC 1459 servers from refusing it).
    program().Settings.DefaultNickName = QStringLiteral("chosen");
    // The missing section still counts as an entry and yields a record.
    EXPECT_EQ(ReadServerINI(1), 1);
    auto r = fav().Item(0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->CollectionKey, "0");
    EXPECT_EQ(r->Nick_Name(), "chosen");
    // The alternative nick is made from the nick plus "_". The away nick is a fixed default and
    // does not follow "chosen".
    EXPECT_EQ(r->AltNick_Name(), "chosen_");
    EXPECT_EQ(r->AwayNick_Name(), "Vel5_[A]");
    EXPECT_EQ(r->Server_Name(), DefaultServerHost());
    EXPECT_EQ(r->Full_Name(), DefaultFullName());
    EXPECT_EQ(r->Ident_Name(), "velmora5");
    EXPECT_EQ(r->Quit_Message(), "$randquit");
    // The default server is reached over TLS on its TLS port.
    EXPECT_EQ(r->ServerPort(), 6697);
    EXPECT_TRUE(r->UseSSL());
    EXPECT_TRUE(r->SetModeI());
    EXPECT_TRUE(r->ShowServerLag());
    EXPECT_TRUE(r->AutoRejoin());
    EXPECT_FALSE(r->ShowMOTD());
    EXPECT_FALSE(r->UseProxy());
    EXPECT_EQ(r->ProxyType(), 0);
    EXPECT_EQ(r->IgnoreListCount(), -1);
    EXPECT_EQ(r->AutoPerformListCount(), -1);
    EXPECT_EQ(r->SaslAccount(), "");
    EXPECT_EQ(r->SaslMechanism(), "PLAIN");
    EXPECT_FALSE(r->SaslRequired());
    EXPECT_FALSE(r->SaslPlainText());
    // A missing key is an ordinary case. Only a value that is present but unusable gets logged.
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(ServersFileTest, ReaderTakesOldFiles)
{
    // Written by the original program: 8-bit text (0xFF marks a timed ignore,
    // 0xE9 is a Windows-1252 e-acute), the reader's other key spellings, ';'
    // marks, host:port forms.
    writeFile("[ServerList]\r\nList=2\r\n[1]\r\nNickName=Ren\xE9\r\nAltNickname=alt\r\nPort=7000\r\n"
              "IgnoreList=\xFF*!*@spam,;bob,,dave\r\nAutoJoinList=;#chan:key,#x\r\n"
              "AutoPerformList=;/msg a b,/join #a\r\nBuddyList=;carl\r\nAutoAcceptList=*@host\r\n"
              "BNCServer=bnc.example\r\nProxyServer=proxy.example:\r\nIgnoreListEnable=True\r\n"
              "AutoModeI=0\r\nProxyType=2\r\n"
              "[2]\r\nServerName=irc.two\r\nBNCServer=:7001\r\n");
    EXPECT_EQ(ReadServerINI(ReadServerCount()), 2);
    auto r = fav().Item(0);
    ASSERT_TRUE(r);
    // The single byte 0xE9 is not valid UTF-8 in this place, so the reader has to take the text as
    // 8-bit. The result is the letter that UTF-8 writes as C3 A9.
    EXPECT_EQ(r->Nick_Name(), QString::fromUtf8("Ren\xC3\xA9"));
    EXPECT_EQ(r->AltNick_Name(), "alt");
    EXPECT_EQ(r->ServerPort(), 7000);
    // Three commas make four entries: the timed mask, bob switched off by ';', an empty one and
    // dave. The highest index is therefore 3.
    EXPECT_EQ(texts(r->IgnoreList()), QStringList({"+" + clsServerSetting::TimedIgnoreItem("*!*@spam"), "-bob", "+", "+dave"}));
    EXPECT_TRUE(clsServerSetting::IsTimedIgnore(r->IgnoreListItem(0)));
    EXPECT_EQ(r->IgnoreListCount(), 3);
    EXPECT_EQ(texts(r->AutoJoinList()), QStringList({"-#chan:key", "+#x"}));
    // The same leading ';' that switches off a channel stays in the command text here.
    EXPECT_EQ(performTexts(r->AutoPerformList()), QStringList({";/msg a b", "/join #a"}));
    EXPECT_EQ(buddyTexts(r->BuddyList()), QStringList({"-carl"}));
    EXPECT_EQ(texts(r->AutoDCCList()), QStringList({"+*@host"}));
    // The value has no colon and so gives neither host nor port. "proxy.example:" below keeps its
    // host with an empty port, and ":7001" in section [2] gives a port without a host.
    EXPECT_EQ(r->BNCServer(), "");
    EXPECT_EQ(r->BNCPort(), "");
    EXPECT_EQ(r->ProxyServer(), "proxy.example");
    EXPECT_EQ(r->ProxyPort(), "");
    // Both spellings of a switch are understood, the word True here and the digit 0 for the next
    // one.
    EXPECT_TRUE(r->EnableIgnore());
    EXPECT_FALSE(r->SetModeI());
    EXPECT_EQ(r->ProxyType(), 2);
    auto two = fav().Item(1);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->Server_Name(), "irc.two");
    EXPECT_EQ(two->BNCServer(), "");
    EXPECT_EQ(two->BNCPort(), "7001");
}

TEST_F(ServersFileTest, BadValueTakesItsDefaultAndReadingGoesOn)
{
    // Entries naming a server fall back to 6667; one without takes the
    // default server's TLS port.
    writeFile("[ServerList]\nList=5\n"
              "[1]\nNickname=one\nServerName=irc.one\nPort=abc\nShowMOTD=\nUseBNC=maybe\nProxyType=9\n"
              "[2]\nNickname=two\nServerName=irc.two\nPort=70000\n"
              "[3]\nNickname=three\nServerName=irc.three\nPort=6697\nShowMOTD=1\n"
              "[4]\nNickname=four\nServerName=irc.four\nPort=0\n"
              "[5]\nNickname=five\nPort=x\n");
    // No bad value costs an entry: all five sections become records, and the good values beside
    // the bad ones are kept.
    EXPECT_EQ(ReadServerINI(ReadServerCount()), 5);
    ASSERT_EQ(fav().Count(), 5);
    EXPECT_EQ(fav().Item(0)->Nick_Name(), "one");
    EXPECT_EQ(fav().Item(0)->ServerPort(), 6667);
    EXPECT_FALSE(fav().Item(0)->ShowMOTD());
    EXPECT_FALSE(fav().Item(0)->UseBNC());
    // ProxyType 9 is not taken over and becomes 0.
    EXPECT_EQ(fav().Item(0)->ProxyType(), 0);
    EXPECT_EQ(fav().Item(1)->ServerPort(), 6667);
    EXPECT_EQ(fav().Item(2)->Nick_Name(), "three");
    EXPECT_EQ(fav().Item(2)->ServerPort(), 6697);
    EXPECT_TRUE(fav().Item(2)->ShowMOTD());
    // Port 0 is a number but not a usable port, so it is treated like text that is no number.
    EXPECT_EQ(fav().Item(3)->ServerPort(), 6667);
    EXPECT_FALSE(fav().Item(3)->UseSSL());
    // Section [5] names no server and so gets the default one, along with its TLS port and with
    // TLS switched on. Section [4] names a server and stays at 6667 without TLS.
    EXPECT_EQ(fav().Item(4)->ServerPort(), 6697);
    EXPECT_TRUE(fav().Item(4)->UseSSL());

    const QString log = errorLog();
    // Section [1] has four bad values, the empty ShowMOTD among them, and [2], [4] and [5] have
    // one bad port each. The 5 in the text is the count passed to the reader, which is why it is
    // the same for every section.
    EXPECT_EQ(log.count("ReadServerINI:5:"), 7) << log.toStdString();
    EXPECT_TRUE(log.contains("Bad port in section [5]; default 6697 used")) << log.toStdString();
    EXPECT_TRUE(log.contains("frmMain"));
}

TEST_F(ServersFileTest, StoredCount)
{
    EXPECT_EQ(ReadServerCount(), 0); // no file yet
    writeFile("[ServerList]\nList=3\n");
    EXPECT_EQ(ReadServerCount(), 3);
    // Covers both reads above: neither a file that does not exist nor a good count is an error.
    EXPECT_TRUE(errorLog().isEmpty());
    writeFile("[ServerList]\nList=lots\n");
    // A count that is no number reads as 0, like a missing one, but this time it is logged.
    EXPECT_EQ(ReadServerCount(), 0);
    EXPECT_TRUE(errorLog().contains("List"));
}

TEST_F(ServersFileTest, ReaderSkipsKeyInUseAndCountZero)
{
    writeFile("[ServerList]\nList=2\n[1]\nNickname=one\n[2]\nNickname=two\n");
    // Takes the key that section [1] would get.
    auto held = fav().Add(0);
    held->setNick_Name("held");
    // The result is the number of entries added. Section [1] is skipped, the record already there
    // is left alone, and [2] still goes to key 1 instead of moving up.
    EXPECT_EQ(ReadServerINI(2), 1);
    EXPECT_EQ(fav().Item(0)->Nick_Name(), "held");
    EXPECT_EQ(fav().Item(1)->Nick_Name(), "two");
    EXPECT_TRUE(errorLog().contains("ReadServerINI:2:"));

    // Reloading with a count of 0 empties the collection, including the record that was added by
    // hand.
    EXPECT_EQ(ReloadFavoriteServers(0), 0);
    EXPECT_EQ(fav().Count(), 0);

    // Without a collection the reader returns 0. fav() must not be used after this line.
    program().FavoriteServers.reset();
    EXPECT_EQ(ReadServerINI(2), 0);
}

// ---- Write, then read ------------------------------------------------------------

struct RoundTripCase {
    const char *name;
    ServerEditorFields fields;
};

// Sets the text fields, switches and lists to values other than their defaults, so that a field
// lost on the way shows up in the comparison. Many values also carry characters the file format
// gives a meaning to.
ServerEditorFields everyField()
{
    ServerEditorFields f;
    f.txtServerName = "irc.example.net";
    f.txtPort = "6697";
    f.chkSSL = true;
    // The outer blanks of the certificate path are trimmed on saving. Those of the server password
    // in the next line but one belong to it and must survive.
    f.txtClientCert = " /home/velma/.irc/client.pem ";
    f.txtPassword = " s3cr=t;,\"pw\" ";
    f.txtNickname = "Velma";
    f.txtAltNick = "Velma_";
    f.txtAwayNick = "Velma[away]";
    f.txtNickServPass = "ns,pass;word";
    f.txtNickServMask = "NickServ!*@*.mynet.org";
    f.txtFullName = "Velma Dinkley";
    f.txtIdentUser = "velma";
    // A text field with a word that could be taken for a switch. It must come back as the text
    // "True".
    f.txtQuitMessage = "True";
    f.txtBNCServer = "bnc.example.net";
    f.txtBNCPort = "7000";
    f.txtBNCUser = "velma/libera";
    f.txtBNCPassword = "bnc:pass,1";
    f.txtProxyServer = "127.0.0.1";
    f.txtProxyPort = "1080";
    f.txtProxyUserName = "proxyuser";
    f.txtProxyServerPassword = "proxy pass";
    f.proxyOption = 2;
    f.txtAutoPerform = "/msg NickServ identify x\r\n/join #a,#b\r\n/mode Velma +x";
    f.chkShowMOTD = f.chkModeI = f.chkRejoin = f.chkServerLag = f.chkPopupChannel = f.chkAutoConnect = true;
    f.chkIgnore = f.chkAutojoin = f.chkAutoPerform = f.chkBuddyList = f.chkAutoAccept = true;
    f.chkConnBNC = f.chkProxy = true;
    f.lvIgnore = {{"*!*@spam.example", true}, {"troll", false}};
    f.lvBuddyList = {{"friend", true}, {"oldfriend", false}};
    // The channel and its password are joined with a colon in the list, so the second row becomes
    // "#secret:k,ey", and its comma has to be escaped.
    f.lvAutoJoin = {{"#velmora", "", true}, {"#secret", "k,ey", true}, {"#off", "", false}};
    f.lvAutoAccept = {{"trusted", true}, {"*@files.example", false}};
    f.txtSaslAccount = " velma ";
    f.txtSaslPassword = " sasl;pass,word ";
    // Typed in lower case and stored as "EXTERNAL".
    f.saslMechanism = "external";
    f.chkSaslRequired = f.chkSaslPlainText = true;
    return f;
}

// Gives every list 300 entries, so that a single value runs to many thousand characters and any
// limit on its length would show. The flags and channel passwords follow different divisors, which
// makes an entry that slipped by one place visible.
ServerEditorFields longLists()
{
    ServerEditorFields f;
    f.txtServerName = "irc.long";
    f.txtNickname = "longlists";
    QStringList perform;
    for (int i = 0; i < 300; ++i) {
        f.lvIgnore.append({QString("*!*@host-%1.some.rather.long.isp.example.net").arg(i), i % 3 != 0});
        f.lvBuddyList.append({QString("buddy%1").arg(i), i % 2 == 0});
        f.lvAutoJoin.append({QString("#channel%1").arg(i), i % 5 == 0 ? QString("key%1").arg(i) : QString(), i % 7 != 0});
        f.lvAutoAccept.append({QString("*!*@dcc%1.example").arg(i), true});
        // Each command contains a comma, so all 300 of them depend on escaping.
        perform << QString("/msg bot%1 hello, world; again").arg(i);
    }
    f.txtAutoPerform = perform.join("\n");
    return f;
}

// Collects the texts that look like the list format itself: leading ';', commas inside an entry,
// and the escape character in the middle of a command.
ServerEditorFields commasAndMarks()
{
    ServerEditorFields f;
    f.txtServerName = "irc.commas";
    f.txtNickname = "comma";
    f.txtAutoPerform = ";/disabled command\n/join #a,#b,#c\n/msg x a" + QString(QChar(INIListEscape)) + "b";
    f.lvIgnore = {{";starts-with-semicolon", true}, {";disabled-semicolon", false}, {"a,b", false}, {"", true}};
    // A single empty entry that is enabled, the one case where the plain form would be
    // indistinguishable from an empty list.
    f.lvBuddyList = {{"", true}};
    // The second channel is enabled although its name begins with ';'. Unescaped, it would read
    // back as a disabled "#weird".
    f.lvAutoJoin = {{"#a,b", "", true}, {";#weird", "x", true}};
    f.lvAutoAccept = {{",", true}, {";", false}};
    return f;
}

// The mark of a timed entry has to survive the file, also in the second entry, where the ';' of a
// disabled entry comes before it.
ServerEditorFields timedIgnore()
{
    ServerEditorFields f;
    f.txtServerName = "irc.timed";
    f.txtNickname = "timer";
    f.chkIgnore = true;
    f.lvIgnore = {{clsServerSetting::TimedIgnoreItem("*!*@flood.example"), true},
                  {clsServerSetting::TimedIgnoreItem("spammer"), false},
                  {"plain", true}};
    return f;
}

// Covers padded fields and text outside Latin-1, including a quit message whose last character
// takes two UTF-16 units in a QString.
ServerEditorFields defaultsAndUnicode()
{
    ServerEditorFields f;
    f.txtServerName = "  irc.unicode.example  ";
    f.txtNickServMask = "  "; // empty: the default mask
    f.txtNickname = QString::fromUtf8("J\xC3\xBCrgen");
    f.txtFullName = QString::fromUtf8("\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9");
    f.txtQuitMessage = QString::fromUtf8("bye \xF0\x9F\x98\x80");
    f.txtBNCServer = " bnc.only.host ";
    // The blanks around a bouncer password are trimmed, unlike those of the server password.
    f.txtBNCPassword = "  padded  ";
    // A proxy host without a port stays without one. The bouncer above has no port either, but
    // gets the default one filled in.
    f.txtProxyServer = "proxy.noport";
    f.proxyOption = 1;
    f.chkProxy = true;
    return f;
}

TEST_F(ServersFileTest, WriteThenReadGivesEqualEntries)
{
    const QList<RoundTripCase> cases = {
        {"every field", everyField()},
        {"long lists", longLists()},
        {"commas and ';' marks", commasAndMarks()},
        {"timed ignore", timedIgnore()},
        {"defaults, trimming and non-Latin text", defaultsAndUnicode()},
    };
    // A /server entry sits in the collection as in a running program.
    fav().Add(1234)->setNick_Name("serverCommand");

    // Holds copies and not pointers: the comparison after the reload needs each record as it was
    // right after its save.
    QList<clsServerSetting> saved;
    QList<ServerEditorFields> shown;
    for (const auto &c : cases) {
        // A copy that SaveServer may change. It goes into shown afterwards, so the loaded record
        // is compared with the fields including the defaults filled in.
        ServerEditorFields f = c.fields;
        SaveServerTarget t;
        t.NewServer = true;
        const auto result = SaveServer(f, t);
        ASSERT_EQ(result.Status, SaveServerStatus::Saved) << c.name << ": " << result.Error.toStdString();
        // The record with key 1234 must not shift the numbering. The first case gets position 1
        // although the collection already holds a record.
        ASSERT_EQ(result.Position, saved.size() + 1) << c.name;
        saved.append(*fav().Item(qint16(result.Position - 1)));
        shown.append(f);
    }
    // The stored count covers the saved cases and not the /server record.
    EXPECT_EQ(ReadServerCount(), cases.size());

    // Forces the reload to parse the file, so that the comparison does not merely confirm what the
    // cache holds.
    IniFile::clearCache();
    reload();
    ASSERT_EQ(fav().Count(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto loaded = fav().Item(qint16(i));
        ASSERT_TRUE(loaded);
        // Compares every part that the record's operator== covers. The single checks below name
        // the field that differs and tie it to what the editor showed.
        EXPECT_TRUE(*loaded == saved[i]);

        // And both hold what the editor showed.
        const ServerEditorFields &f = shown[i];
        EXPECT_EQ(loaded->Server_Name(), f.txtServerName.trimmed());
        EXPECT_EQ(loaded->Nick_Name(), f.txtNickname);
        EXPECT_EQ(loaded->AltNick_Name(), f.txtAltNick);
        EXPECT_EQ(loaded->AwayNick_Name(), f.txtAwayNick);
        EXPECT_EQ(loaded->NickServ_Pass(), f.txtNickServPass);
        EXPECT_EQ(loaded->NickServMask(), f.txtNickServMask);
        EXPECT_EQ(loaded->ServerPort(), f.txtPort.toInt());
        EXPECT_EQ(loaded->Ident_Name(), f.txtIdentUser);
        EXPECT_EQ(loaded->Full_Name(), f.txtFullName);
        EXPECT_EQ(loaded->Quit_Message(), f.txtQuitMessage);
        EXPECT_EQ(loaded->Server_Password(), f.txtPassword);
        EXPECT_EQ(loaded->ShowMOTD(), f.chkShowMOTD);
        EXPECT_EQ(loaded->SetModeI(), f.chkModeI);
        EXPECT_EQ(loaded->AutoRejoin(), f.chkRejoin);
        EXPECT_EQ(loaded->ShowServerLag(), f.chkServerLag);
        EXPECT_EQ(loaded->PopupChannels(), f.chkPopupChannel);
        EXPECT_EQ(loaded->AutoStart(), f.chkAutoConnect);
        EXPECT_EQ(loaded->EnableIgnore(), f.chkIgnore);
        EXPECT_EQ(loaded->EnableAutoJoin(), f.chkAutojoin);
        EXPECT_EQ(loaded->EnableAutoPerform(), f.chkAutoPerform);
        EXPECT_EQ(loaded->EnableBuddyList(), f.chkBuddyList);
        EXPECT_EQ(loaded->EnableAutoDCC(), f.chkAutoAccept);
        EXPECT_EQ(loaded->UseBNC(), f.chkConnBNC);
        EXPECT_EQ(loaded->UseProxy(), f.chkProxy);
        EXPECT_EQ(loaded->UseSSL(), f.chkSSL);
        EXPECT_EQ(loaded->SSLClientCert(), f.txtClientCert.trimmed());
        EXPECT_EQ(loaded->BNCServer(), f.txtBNCServer.trimmed());
        // The port belongs to the host and is dropped when no bouncer host is given.
        EXPECT_EQ(loaded->BNCPort(), f.txtBNCServer.trimmed().isEmpty() ? QString() : f.txtBNCPort.trimmed());
        EXPECT_EQ(loaded->BNCUser(), f.txtBNCUser.trimmed());
        EXPECT_EQ(loaded->BNCPassword(), f.txtBNCPassword.trimmed());
        EXPECT_EQ(loaded->ProxyServer(), f.txtProxyServer.trimmed());
        EXPECT_EQ(loaded->ProxyPort(), f.txtProxyPort.trimmed());
        EXPECT_EQ(loaded->ProxyUserName(), f.txtProxyUserName.trimmed());
        EXPECT_EQ(loaded->ProxyPassword(), f.txtProxyServerPassword.trimmed());
        // The proxy type likewise counts only together with a host and is 0 without one.
        EXPECT_EQ(loaded->ProxyType(), f.txtProxyServer.trimmed().isEmpty() ? 0 : f.proxyOption);
        // The Login page: the account trimmed, the password as typed, the
        // mechanism one of the two names.
        EXPECT_EQ(loaded->SaslAccount(), f.txtSaslAccount.trimmed());
        EXPECT_EQ(loaded->SaslPassword(), f.txtSaslPassword);
        EXPECT_EQ(loaded->SaslMechanism(), f.saslMechanism.compare("external", Qt::CaseInsensitive) == 0
                                               ? QStringLiteral("EXTERNAL")
                                               : QStringLiteral("PLAIN"));
        EXPECT_EQ(loaded->SaslRequired(), f.chkSaslRequired);
        EXPECT_EQ(loaded->SaslPlainText(), f.chkSaslPlainText);

        EXPECT_EQ(texts(loaded->IgnoreList()), texts(f.lvIgnore));
        EXPECT_EQ(buddyTexts(loaded->BuddyList()), texts(f.lvBuddyList));
        EXPECT_EQ(texts(loaded->AutoDCCList()), texts(f.lvAutoAccept));
        QStringList join;
        // Builds the text an auto-join entry is stored as: channel, then a colon and the password
        // if there is one.
        for (const auto &r : f.lvAutoJoin)
            join << (r.Checked ? "+" : "-") + r.Channel + (r.Password.isEmpty() ? "" : ":" + r.Password);
        EXPECT_EQ(texts(loaded->AutoJoinList()), join);
        QStringList perform;
        // The file holds no empty commands, so the expected list leaves empty lines out. Both
        // kinds of line end occur in the cases.
        for (const QString &line : f.txtAutoPerform.split(QRegularExpression("\r\n|\n")))
            if (!line.isEmpty())
                perform << line;
        EXPECT_EQ(performTexts(loaded->AutoPerformList()), perform);
    }
    // The /server entry is not part of the file.
    EXPECT_FALSE(fav().ItemExists(1234));
    EXPECT_FALSE(fileText().contains("serverCommand"));
}

// ---- The entry writer ------------------------------------------------------------

TEST_F(ServersFileTest, RequiredFieldsMissingChangesNothing)
{
    // No nick, a server name of blanks only, and both at once. Blanks count as nothing entered.
    for (auto f : {minimal("", "irc.example"), minimal("bob", "   "), minimal(" ", "")}) {
        SaveServerTarget t;
        t.NewServer = true;
        EXPECT_EQ(SaveServer(f, t).Status, SaveServerStatus::MissingRequired);
    }
    // The check comes before any write, so not even an empty file is created.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(fav().Count(), 0);
}

TEST_F(ServersFileTest, DefaultsAreWrittenAndShown)
{
    ServerEditorFields f = minimal("bob ", " irc.example ");
    // A port of blanks counts as empty and gets its default.
    f.txtPort = "  ";
    SaveServerTarget t;
    t.NewServer = true;
    ASSERT_EQ(SaveServer(f, t).Status, SaveServerStatus::Saved);
    // SaveServer writes the values it chose back into the fields, so an editor can show what was
    // really saved. The alternative and away nicks are built from the trimmed nick.
    EXPECT_EQ(f.txtPort, "6667");
    EXPECT_EQ(f.txtIdentUser, "velmora5");
    EXPECT_EQ(f.txtAltNick, "bob_");
    EXPECT_EQ(f.txtAwayNick, "bob[A]");
    EXPECT_EQ(f.txtQuitMessage, "$randquit");
    EXPECT_EQ(f.txtFullName, DefaultFullName());
    EXPECT_EQ(f.txtNickname, "bob");
    EXPECT_EQ(f.txtServerName, "irc.example");
    EXPECT_EQ(key(1, "Port"), "6667");
    EXPECT_EQ(key(1, "Ident"), "velmora5");
    EXPECT_EQ(key(1, "AltNickName"), "bob_");
    EXPECT_EQ(key(1, "AwayNick"), "bob[A]");
    EXPECT_EQ(key(1, "QuitMessage"), "$randquit");
    EXPECT_EQ(key(1, "UseSSL"), "0");
    EXPECT_EQ(key(1, "ProxyType"), "0");
    // The key is there with an empty value, otherwise key() would return "<missing>". Empty lists
    // below behave differently and have no key at all.
    EXPECT_EQ(key(1, "BNCServer"), "");
    // Empty lists leave no key behind.
    for (const char *k : {"IgnoreList", "BuddyList", "AutoJoinList", "AutoAcceptList", "AutoPerformList"})
        EXPECT_EQ(key(1, k), "<missing>") << k;
    EXPECT_EQ(IniFile::value(path, "ServerList", "List").value_or(""), "1");
}

TEST_F(ServersFileTest, ListKeysInTheOriginalFormat)
{
    ServerEditorFields f = minimal("bob", "irc.example");
    f.lvIgnore = {{"a", true}, {"b", false}, {"c", true}};
    f.lvAutoJoin = {{"#x", "k", true}, {"#y", "", false}};
    // Empty lines before, between and after the two commands. The file gets the two commands only.
    f.txtAutoPerform = "\r\n/join #a\r\n\r\n/join #b\r\n";
    f.txtBNCServer = "bnc.host";
    f.txtProxyServer = "proxy.host";
    SaveServerTarget t;
    t.NewServer = true;
    ASSERT_EQ(SaveServer(f, t).Status, SaveServerStatus::Saved);
    auto rec = fav().Item(0);
    ASSERT_TRUE(rec);
    EXPECT_EQ(key(1, "IgnoreList"), "a,;b,c");
    EXPECT_EQ(key(1, "AutoJoinList"), "#x:k,;#y");
    EXPECT_EQ(key(1, "AutoPerformList"), "/join #a,/join #b");
    // An empty bouncer port becomes 6667 in the file and in the field. An empty proxy port stays
    // empty, but the colon is written, since the reader would find no host without it.
    EXPECT_EQ(key(1, "BNCServer"), "bnc.host:6667");
    EXPECT_EQ(f.txtBNCPort, "6667");
    EXPECT_EQ(key(1, "ProxyServer"), "proxy.host:");
    // The record keeps each command at its line's number: the empty line
    // leaves an empty item, which the next load drops with the file.
    EXPECT_EQ(performTexts(rec->AutoPerformList()), QStringList({"/join #a", "", "/join #b"}));
    EXPECT_EQ(texts(rec->IgnoreList()), QStringList({"+a", "-b", "+c"}));
    // After the reload "/join #b" sits at index 1, while in the record just saved it was at 2.
    reload();
    EXPECT_EQ(performTexts(fav().Item(0)->AutoPerformList()), QStringList({"/join #a", "/join #b"}));
}

TEST_F(ServersFileTest, AutoPerformLinesKeepTheirNumbersInTheRecord)
{
    struct Case {
        const char *name;
        QString text;
        QString fileValue;
        QStringList record;
    };
    const QList<Case> cases = {
        {"an empty line first: the first command still goes to 0", "\n/join #a", "/join #a", {"/join #a"}},
        {"two empty lines between", "/a\n\n\n/b", "/a,/b", {"/a", "", "", "/b"}},
        {"a line of blanks is no empty line", "/a\n   \n/b", "/a,   ,/b", {"/a", "   ", "/b"}},
        {"nothing but line ends", "\r\n\r\n", "<missing>", {}},
    };
    for (const Case &c : cases) {
        ServerEditorFields f = minimal("bob", "irc.example");
        f.txtAutoPerform = c.text;
        SaveServerTarget t;
        // The first case creates the entry and the later ones edit it, so each of them also has to
        // replace the commands of the case before.
        t.NewServer = fav().Count() == 0;
        t.EntryKey = 0;
        ASSERT_EQ(SaveServer(f, t).Status, SaveServerStatus::Saved) << c.name;
        // For text made of line ends only, the key left by the previous case has to disappear.
        EXPECT_EQ(key(1, "AutoPerformList"), c.fileValue) << c.name;
        EXPECT_EQ(performTexts(fav().Item(0)->AutoPerformList()), c.record) << c.name;
    }
}

TEST_F(ServersFileTest, BadPortIsRefusedBeforeAnythingIsWritten)
{
    // The fields of one bad entry, and the words the error text must contain to point at the right
    // port.
    struct Case {
        const char *port, *bncHost, *bncPort, *proxyHost, *proxyPort, *what;
    };
    const Case cases[] = {
        {"abc", "", "", "", "", "server port"},
        {"0", "", "", "", "", "server port"},
        {"65536", "", "", "", "", "server port"},
        {"66 67", "", "", "", "", "server port"},
        {"6667", "bnc.host", "x", "", "", "bouncer port"},
        {"6667", "bnc.host", "70000", "", "", "bouncer port"},
        {"6667", "", "", "proxy.host", "-1", "proxy port"},
    };
    ServerEditorFields good = minimal("first", "irc.first");
    ASSERT_TRUE(saveNew(good));
    // The bytes are compared after all cases, so a refused save may not alter even a part of the
    // file.
    const QByteArray before = folder.read("servers.ini");
    for (const Case &c : cases) {
        ServerEditorFields f = minimal("bob", "irc.example");
        f.txtPort = c.port;
        f.txtBNCServer = c.bncHost;
        f.txtBNCPort = c.bncPort;
        f.txtProxyServer = c.proxyHost;
        f.txtProxyPort = c.proxyPort;
        SaveServerTarget t;
        t.NewServer = true;
        const auto r = SaveServer(f, t);
        EXPECT_EQ(r.Status, SaveServerStatus::InvalidField) << c.port << c.bncPort << c.proxyPort;
        EXPECT_TRUE(r.Error.contains(c.what)) << r.Error.toStdString();
    }
    EXPECT_EQ(folder.read("servers.ini"), before);
    EXPECT_EQ(fav().Count(), 1);
    // A bouncer port without a bouncer host is not looked at.
    ServerEditorFields f = minimal("bob", "irc.example");
    f.txtBNCPort = "junk";
    EXPECT_TRUE(saveNew(f));
}

TEST_F(ServersFileTest, NewEntryGoesAfterTheFavouritesNotTheServerCommandEntries)
{
    saveNew(minimal("one", "irc.one"));
    saveNew(minimal("two", "irc.two"));
    // The record of a /server command, which shares the collection with the favourites.
    fav().Add(1001)->setNick_Name("cmd");
    auto rec = saveNew(minimal("three", "irc.three"));
    ASSERT_TRUE(rec);
    // The collection holds three records at the time of the save, so its size would give key 3.
    // The next free favourite key is 2.
    EXPECT_EQ(rec->CollectionKey, "2");
    EXPECT_EQ(key(3, "Nickname"), "three");
    EXPECT_EQ(ReadServerCount(), 3);
    EXPECT_EQ(fav().Item(1001)->Nick_Name(), "cmd");
    // 1002 is the section that key 1001 would have if it were written like a favourite.
    EXPECT_FALSE(IniFile::hasSection(path, "1002"));
}

TEST_F(ServersFileTest, NewEntryNeverOverwritesAnUnloadedOne)
{
    // The file has two favourites, but only one is in memory.
    writeFile("[ServerList]\nList=2\n[1]\nNickname=one\n[2]\nNickname=two\n");
    // Loads the first entry only, so key 1 looks free in memory while its section [2] is in use in
    // the file.
    ReadServerINI(1);
    ServerEditorFields f = minimal("new", "irc.new");
    SaveServerTarget t;
    t.NewServer = true;
    const auto r = SaveServer(f, t);
    // Saving would have replaced "two". The save is refused with an error text, and neither the
    // file nor the collection changes.
    EXPECT_EQ(r.Status, SaveServerStatus::Refused);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_EQ(key(2, "Nickname"), "two");
    EXPECT_EQ(fav().Count(), 1);
}

TEST_F(ServersFileTest, EditSavesTheEntryGivenByKey)
{
    saveNew(minimal("one", "irc.one"));
    saveNew(minimal("two", "irc.two"));
    saveNew(minimal("three", "irc.three"));
    // A key the editor has no field for. Saving the entry must leave it in its section.
    ASSERT_TRUE(WriteLastGoodServer(2, 4));
    // What the certificate question stored.
    ASSERT_TRUE(WriteTrustedFingerprint(2, "AB:CD:EF"));
    auto two = fav().Item(1);
    // The fingerprint is set in the record as well, since the writer above is only asked to change
    // the file. Both copies are checked after the save.
    two->setSSLFingerprint("AB:CD:EF");
    two->setBuddyListNick(0, "online");
    two->setBuddyListIsOnline(0, true);

    ServerEditorFields f = minimal("deux", "irc.deux");
    f.lvBuddyList = {{"online", true}};
    SaveServerTarget t;
    t.EntryKey = 1;
    // Ties the save to the record the editor was opened on and not just to its key, which may
    // belong to another record by then.
    t.Record = two;
    const auto r = SaveServer(f, t);
    ASSERT_EQ(r.Status, SaveServerStatus::Saved) << r.Error.toStdString();
    EXPECT_EQ(r.Position, 2);
    EXPECT_EQ(fav().Item(1), two); // changed in place: holders see the change
    EXPECT_EQ(two->Nick_Name(), "deux");
    EXPECT_EQ(two->CollectionKey, "1");
    EXPECT_FALSE(two->BuddyListIsOnline(0)); // refilled from the editor
    EXPECT_EQ(key(2, "Nickname"), "deux");
    EXPECT_EQ(key(2, "LastGoodServer"), "4"); // not the editor's key: kept
    EXPECT_EQ(key(2, "SSLFingerprint"), "AB:CD:EF");
    EXPECT_EQ(two->SSLFingerprint(), "AB:CD:EF");
    // The neighbouring sections stay as they were, and neither count changes.
    EXPECT_EQ(key(1, "Nickname"), "one");
    EXPECT_EQ(key(3, "Nickname"), "three");
    EXPECT_EQ(ReadServerCount(), 3);
    EXPECT_EQ(fav().Count(), 3);
}

TEST_F(ServersFileTest, EditOfAVanishedOrReplacedEntryIsRefused)
{
    saveNew(minimal("one", "irc.one"));
    // Keeps the first record alive after the reload, so that it can still be named as the target.
    auto stale = fav().Item(0);
    const QByteArray before = folder.read("servers.ini");

    ServerEditorFields f = minimal("x", "irc.x");
    SaveServerTarget missing;
    // No record has this key.
    missing.EntryKey = 5;
    EXPECT_EQ(SaveServer(f, missing).Status, SaveServerStatus::Refused);
    SaveServerTarget serverCommand;
    fav().Add(1500);
    // This key does exist but belongs to a /server entry, which has no section to save to.
    serverCommand.EntryKey = 1500;
    EXPECT_EQ(SaveServer(f, serverCommand).Status, SaveServerStatus::Refused);

    // The list was re-read while the editor was open: key 0 is another record.
    reload();
    SaveServerTarget bound;
    bound.EntryKey = 0;
    // Key 0 is valid and even holds the same server, but it is a different object now. Saving by
    // key alone would go through, so the refusal comes from comparing the record.
    bound.Record = stale;
    const auto r = SaveServer(f, bound);
    EXPECT_EQ(r.Status, SaveServerStatus::Refused);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_EQ(folder.read("servers.ini"), before);
    EXPECT_EQ(fav().Item(0)->Nick_Name(), "one");
}

TEST_F(ServersFileTest, WriteFailureAddsNoEntryAndKeepsSecretsOutOfMessages)
{
    // The folder does not exist, so the file cannot be created and the write has to fail.
    program().ServersIniPath = folder.file("no-such-folder/servers.ini");
    ServerEditorFields f = minimal("bob", "irc.example");
    f.txtPassword = "hunter2";
    f.txtBNCPassword = "bncsecret";
    SaveServerTarget t;
    t.NewServer = true;
    t.AddServer = 1002;
    const auto r = SaveServer(f, t);
    EXPECT_EQ(r.Status, SaveServerStatus::WriteFailed);
    // A failed write leaves no record behind, so the collection never shows an entry that the file
    // lacks.
    EXPECT_EQ(fav().Count(), 0);
    EXPECT_FALSE(r.Error.contains("hunter2"));
    // Module, then step : new entry : started from : records : section : connection key.
    const QString log = errorLog();
    // Read with the list above: step 8, a new entry, started from 1002, 0 records, section 1 and
    // connection key 0.
    EXPECT_TRUE(log.contains(":Module: frmServerEdit Function: SaveServer:8:True:1002:0:1:0 Error Number:75 : Could not write "))
        << log.toStdString();
    EXPECT_FALSE(log.contains("hunter2"));
    EXPECT_FALSE(log.contains("bncsecret"));
}

TEST_F(ServersFileTest, FileIsOwnerOnlyAndWrittenWithoutLeftovers)
{
    saveNew(minimal("bob", "irc.example"));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteOther;
    // Qt also reports the rights of the current user as separate flags, so the result is first
    // reduced to the owner, group and other bits.
    EXPECT_EQ(QFile::permissions(path) & (ownerOnly | others), ownerOnly);

    // A file another program created readable by all is tightened on save.
    QFile::setPermissions(path, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    IniFile::clearCache();
    // Writing a single key has to tighten the rights just as a full save does. The same check
    // follows for SaveServer further down.
    ASSERT_TRUE(WriteEntryNickname(1, "bobby"));
    EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions());

    QFile::setPermissions(path, ownerOnly | QFileDevice::ReadOther);
    ServerEditorFields f = minimal("bob", "irc.example");
    f.txtPassword = "pw";
    SaveServerTarget t;
    t.EntryKey = 0;
    ASSERT_EQ(SaveServer(f, t).Status, SaveServerStatus::Saved);
    EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions());

    // Lists plain files only, so the logs folder does not appear. A temporary file left in the
    // folder would.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"servers.ini"}));
}

TEST_F(ServersFileTest, ListSaversRefillRecordAndKey)
{
    saveNew(minimal("bob", "irc.example"));
    // The number is the list index: 1 means section [1] and the record with key 0. Each saver
    // changes both.
    ASSERT_TRUE(SaveIgnore(1, {{"x,y", true}, {"z", false}}));
    ASSERT_TRUE(SaveAutoJoin(1, {{"#c", "pw", false}}));
    ASSERT_TRUE(SaveAutoAccept(1, {{"*@h", true}}));
    ASSERT_TRUE(SaveBuddy(1, {{"pal", true}}));
    auto rec = fav().Item(0);
    EXPECT_EQ(texts(rec->IgnoreList()), QStringList({"+x,y", "-z"}));
    EXPECT_EQ(texts(rec->AutoJoinList()), QStringList({"-#c:pw"}));
    EXPECT_EQ(key(1, "AutoJoinList"), ";#c:pw");
    // An empty list empties the record and removes the key, where a key with an empty value would
    // be left otherwise.
    ASSERT_TRUE(SaveBuddy(1, {}));
    EXPECT_EQ(rec->BuddyListCount(), -1);
    EXPECT_EQ(key(1, "BuddyList"), "<missing>");
    // There is no record for index 7, and the refused call must not create its section either.
    EXPECT_FALSE(SaveIgnore(7, {{"a", true}})); // no such entry
    EXPECT_FALSE(IniFile::hasSection(path, "7"));

    reload();
    EXPECT_EQ(texts(fav().Item(0)->IgnoreList()), QStringList({"+x,y", "-z"}));
    EXPECT_EQ(fav().Item(0)->BuddyListCount(), -1);
}

TEST_F(ServersFileTest, SingleKeyWritersOnlyTouchFavourites)
{
    saveNew(minimal("bob", "irc.example"));
    // This record is not in the collection. The writers take the lists from the record they are
    // given and the section from the index.
    clsServerSetting entry;
    entry.setAutoJoinListItem(0, "#new,chan");
    entry.setAutoJoinListEnabled(0, true);
    entry.setEnableAutoJoin(true);
    entry.setBuddyListNick(0, "pal");
    entry.setBuddyListEnabled(0, false);

    const QByteArray before = folder.read("servers.ini");
    // None of these lies in 1 to 999: 0 and -3 are below it, 1000 is the first index above it, and
    // the other two are higher still. The reader answers them with 0, the same as for an entry
    // without a stored value.
    for (int listIndex : {0, 1000, 1002, 6002, -3}) {
        EXPECT_FALSE(WriteEntryNickname(listIndex, "x"));
        EXPECT_FALSE(WriteEntryAutoJoin(listIndex, entry));
        EXPECT_FALSE(WriteEntryBuddyList(listIndex, entry));
        EXPECT_FALSE(WriteLastGoodServer(listIndex, 2));
        EXPECT_EQ(ReadLastGoodServer(listIndex), 0);
    }
    EXPECT_EQ(folder.read("servers.ini"), before);

    EXPECT_TRUE(WriteEntryNickname(1, "robert"));
    EXPECT_TRUE(WriteEntryAutoJoin(1, entry));
    EXPECT_TRUE(WriteEntryBuddyList(1, entry));
    EXPECT_EQ(ReadLastGoodServer(1), 0);
    EXPECT_TRUE(WriteLastGoodServer(1, 3));
    EXPECT_EQ(ReadLastGoodServer(1), 3);
    // The writers are checked through the file: the record in memory is replaced by what was
    // stored.
    reload();
    auto r = fav().Item(0);
    EXPECT_EQ(r->Nick_Name(), "robert");
    EXPECT_TRUE(r->EnableAutoJoin());
    EXPECT_EQ(texts(r->AutoJoinList()), QStringList({"+#new,chan"}));
    EXPECT_EQ(buddyTexts(r->BuddyList()), QStringList({"-pal"}));
    EXPECT_TRUE(ClearLastGoodServer(1));
    EXPECT_EQ(key(1, "LastGoodServer"), "<missing>");
}

// ---- Renumbering ----------------------------------------------------------------

class RenumberTest : public ServersFileTest {
protected:
    // The lines of each section before the change, by entry number from 1. Comparing whole lines
    // catches a key that was lost, added or rewritten on the way.
    QMap<int, QStringList> sectionsBefore;

    void SetUp() override
    {
        // Has to come first, because it sets the path that writeFile, sectionLines and reload
        // depend on.
        ServersFileTest::SetUp();
        // Four entries that differ in every way that can go wrong: a key only
        // one of them has, a value that needs protecting, a short section.
        writeFile("; servers\n[ServerList]\nList=4\n"
                  "[1]\nServerName=irc.one\nNickname=one\nPort=6667\n"
                  "[2]\nServerName=irc.two\nNickname=two\nLastGoodServer=3\nServerPassword=\" spaced \"\n"
                  "IgnoreList=a\xEE\x80\x80,b,;c\n"
                  "[3]\nNickname=three\n"
                  "[4]\nServerName=irc.four\nNickname=four\nBNCServer=bnc:1\nBNCPassword=True\n"
                  "[Other]\nkeep=me\n");
        for (int i = 1; i <= 4; ++i)
            sectionsBefore[i] = IniFile::sectionLines(path, QString::number(i));
        reload();
        // Put in after the reload, which would have dropped it. Its presence later tells whether
        // the collection has been read again.
        fav().Add(2222)->setNick_Name("serverCommand");
    }

    // Checks the file and the records after a renumbering. order lists the earlier entry numbers
    // by new position: {1, 3, 4} means that section [2] must now hold the lines that [3] had. The
    // sections not given a number, such as [Other], must be untouched.
    void expectSections(const QList<int> &order)
    {
        IniFile::clearCache();
        EXPECT_EQ(ReadServerCount(), order.size());
        for (int i = 0; i < order.size(); ++i)
            EXPECT_EQ(IniFile::sectionLines(path, QString::number(i + 1)), sectionsBefore[order[i]])
                << "position " << i + 1 << " should hold entry " << order[i];
        EXPECT_EQ(IniFile::value(path, "Other", "keep").value_or(""), "me");
        EXPECT_FALSE(QFile::exists(folder.file("servers2.ini")));
        QStringList nicks;
        for (int i = 0; i < order.size(); ++i)
            nicks << fav().Item(qint16(i))->Nick_Name();
        QStringList expected;
        // Takes the nick from the saved lines and cuts off the 9 characters of "Nickname=". This
        // needs such a line in every section.
        for (int o : order)
            expected << sectionsBefore[o].filter("Nickname=").first().mid(9);
        EXPECT_EQ(nicks, expected);
        EXPECT_FALSE(fav().ItemExists(2222)); // /server entries are dropped by the re-read
        EXPECT_EQ(fav().Count(), order.size());
    }
};

TEST_F(RenumberTest, DeleteKeepsEveryOtherEntryIntact)
{
    const auto r = DeleteServer(2);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_TRUE(r.Changed);
    // Count is the number of favourites left, without the /server record.
    EXPECT_EQ(r.Count, 3);
    expectSections({1, 3, 4});
    // The last section has moved to [3] and must not stay behind as a second copy.
    EXPECT_FALSE(IniFile::hasSection(path, "4"));
    // No key of the deleted entry sticks to the one that moved into its place.
    EXPECT_EQ(key(2, "LastGoodServer"), "<missing>");
    // Key 2 is section [3], the former entry 4. Its password is the bare word True in the file and
    // has to stay text.
    EXPECT_EQ(fav().Item(2)->BNCPassword(), "True");
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

// Runs the moves one after another on the same file. The order of each case refers to the
// numbering that the previous case left, not to the file from SetUp.
TEST_F(RenumberTest, MovesKeepEntriesWhole)
{
    struct Case {
        const char *name;
        std::function<RenumberResult()> op;
        QList<int> order;
    };
    // Each case starts from the order the previous one left.
    const QList<Case> cases = {
        {"up from 3", [] { return MoveServerUp(3); }, {1, 3, 2, 4}},
        {"up from the last", [] { return MoveServerUp(4); }, {1, 2, 4, 3}},
        {"down from 1", [] { return MoveServerDown(1); }, {2, 1, 3, 4}},
        {"drag 4 onto 1", [] { return MoveServerBefore(4, 1); }, {4, 1, 2, 3}},
        {"drag 1 onto 4", [] { return MoveServerBefore(1, 4); }, {2, 3, 1, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = c.op();
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_TRUE(r.Changed);
        expectSections(c.order);
        // Takes the sections anew, so that entry 1 of the next case is whatever stands first now.
        for (int i = 1; i <= 4; ++i)
            sectionsBefore[i] = IniFile::sectionLines(path, QString::number(i));
    }
    // The protected password and the escaped list survive the rewrites.
    reload();
    // The entry has wandered through the moves and ends at position 3, so it is searched by nick.
    // The flag makes the test fail if it is not there at all, since the checks inside the loop
    // would then be skipped silently.
    bool found = false;
    for (int i = 0; i < 4; ++i) {
        auto e = fav().Item(qint16(i));
        if (e->Nick_Name() == "two") {
            found = true;
            EXPECT_EQ(e->Server_Password(), " spaced ");
            // The comma in "a,b" is escaped in the file, so the value holds two entries and not
            // three.
            EXPECT_EQ(texts(e->IgnoreList()), QStringList({"+a,b", "-c"}));
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(RenumberTest, NothingToDoLeavesTheFileAlone)
{
    const QByteArray before = folder.read("servers.ini");
    // The first entry cannot go up nor the last one down, 2 already stands before 3, and the rest
    // name the entry itself or one that does not exist. All the calls are made before the first
    // check, since they build the list the loop walks.
    for (const auto &r : {MoveServerUp(1), MoveServerDown(4), MoveServerBefore(2, 3), MoveServerBefore(2, 2),
                          MoveServerBefore(9, 1), DeleteServer(0), DeleteServer(5), MoveServerUp(7)}) {
        EXPECT_TRUE(r.Ok);
        EXPECT_FALSE(r.Changed);
        EXPECT_EQ(r.Count, 4);
    }
    EXPECT_EQ(folder.read("servers.ini"), before);
    // The /server record is still there, so the collection was not read again either.
    EXPECT_TRUE(fav().ItemExists(2222));
}

TEST_F(RenumberTest, DeletingTheOnlyEntry)
{
    // Replaces the four entries from SetUp. The reload also drops the /server record, so the count
    // of 0 at the end is exact.
    writeFile("[ServerList]\nList=1\n[1]\nNickname=solo\n");
    reload();
    const auto r = DeleteServer(1);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Count, 0);
    IniFile::clearCache();
    // The count is written back as 0, so the next load does not create an entry of defaults.
    EXPECT_EQ(ReadServerCount(), 0);
    EXPECT_FALSE(IniFile::hasSection(path, "1"));
    EXPECT_EQ(fav().Count(), 0);
}

TEST_F(RenumberTest, FailedRewriteLeavesFileAndEntries)
{
    // The new file is larger than the file size limit allows, so its write
    // fails half way.
    ASSERT_TRUE(IniFile::write(path, "Other", "padding", QString(8000, QLatin1Char('p'))));
    const QByteArray before = folder.read("servers.ini");
    const QStringList filesBefore = QDir(folder.path()).entryList(QDir::Files);
    // Holds the collection so that the check below can tell whether it was replaced by another
    // with equal content.
    const auto held = program().FavoriteServers;
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write return an error, which is the path under test.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 4096 bytes are fewer than the 8000 of padding alone. Only the soft limit is lowered, so it
    // can be raised again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto r = DeleteServer(1);
    // The limit holds for the whole process, so it is lifted before any check that could end the
    // test or write output.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_EQ(folder.read("servers.ini"), before);
    EXPECT_EQ(program().FavoriteServers, held);
    // The four favourites and the /server record, so nothing was read again after the failure.
    EXPECT_EQ(fav().Count(), 5);
    EXPECT_TRUE(errorLog().contains("Delete:0"));
    // No temporary file stays behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), filesBefore);
}

TEST_F(RenumberTest, NoWorkingCopyIsReadOrWritten)
{
    // Another profile's (or an older version's) copy is none of ours.
    folder.write("servers2.ini", "[junk]\nx=1\n");
    const QStringList filesBefore = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_TRUE(MoveServerUp(2).Ok);
    EXPECT_EQ(folder.read("servers2.ini"), QByteArray("[junk]\nx=1\n"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), filesBefore);
    // Removed by the test itself, because expectSections insists that no such file exists.
    ASSERT_TRUE(QFile::remove(folder.file("servers2.ini")));
    expectSections({2, 1, 3, 4});
    EXPECT_FALSE(IniFile::hasSection(path, "junk"));
    EXPECT_EQ(QFile::permissions(path) & QFileDevice::ReadOther, QFileDevice::Permissions());
}

TEST_F(RenumberTest, ProfileFileIsRewrittenInPlace)
{
    QDir().mkpath(folder.file("Profiles"));
    const QString profileFile = folder.file("Profiles/work_servers.ini");
    QFile::copy(path, profileFile);
    // The path in program() steers the tested functions, and the one in the fixture steers the
    // checks. Both have to name the profile's file.
    program().ServersIniPath = profileFile;
    path = profileFile;
    const QByteArray programFolderFile = folder.read("servers.ini");
    ASSERT_TRUE(DeleteServer(4).Ok);
    IniFile::clearCache();
    EXPECT_EQ(ReadServerCount(), 3);
    // The file in the program folder stays byte for byte the same, so the change went to the
    // configured path only.
    EXPECT_EQ(folder.read("servers.ini"), programFolderFile);
    EXPECT_EQ(QDir(folder.file("Profiles")).entryList(QDir::Files), QStringList{"work_servers.ini"});
}

} // namespace

TEST_F(ServersFileTest, ReaderCountIsBoundedByTheSectionsThere)
{
    // A count far beyond the file: the favourites end with its last section.
    writeFile("[ServerList]\nList=32767\n[1]\nNickname=one\n[3]\nNickname=three\n");
    // The highest section is [3], so three entries are read and not 32767 records full of
    // defaults. The absent [2] still counts, which keeps "three" at key 2, where its section
    // number belongs.
    EXPECT_EQ(ReadServerINI(32767), 3);
    ASSERT_EQ(fav().Count(), 3);
    EXPECT_EQ(fav().Item(2)->Nick_Name(), "three");
}
