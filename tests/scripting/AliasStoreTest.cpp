// The alias and identifier files: both alias forms and blocks, the reading
// rules for odd lines, and replacing versus adding by path.
#include <QDir>
#include <gtest/gtest.h>

#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/Loader.h"
#include "core/Program.h"
#include "core/Services.h"
#include "scripting/AliasStore.h"
#include "scripting/IdentifierEngine.h"
#include "servers/QtPrinters.h"
#include "support/TempProgramFolder.h"

namespace {

// "name=line|line" per alias, for compact expectations.
QStringList describe(const QList<AliasEntry> &aliases)
{
    QStringList out;
    for (const AliasEntry &a : aliases)
        out.append(a.Name + QLatin1Char('=') + a.Lines.join(QLatin1Char('|')));
    return out;
}

QStringList describe(const QList<IdentifierEntry> &identifiers)
{
    QStringList out;
    for (const IdentifierEntry &i : identifiers)
        out.append(i.Name + QLatin1Char('=') + i.Value);
    return out;
}

QStringList lines(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out.append(QString::fromUtf8(t));
    return out;
}

TEST(AliasFile, ReadingRules)
{
    const struct {
        QStringList file;
        QStringList expected;
    } cases[] = {
        {lines({"/hi:/say hello", "/greet {", "/say hi $1", "/me waves", "}"}),
         lines({"/hi=/say hello", "/greet=/say hi $1|/me waves"})},
        // An indented closing brace does not close: the block runs on.
        {lines({"/x {", "/a", "  }", "/b:/c"}), lines({"/x=/a|}|/b:/c"})},
        {lines({"/x : /say a"}), lines({"/x= /say a"})},
        {lines({"/x {", "}"}), lines({"/x="})},
        // An empty line in a block is skipped; a line of blanks is an empty command line.
        {lines({"/x {", "", "   ", "  /a  ", "}"}), lines({"/x=|/a"})},
        // Outside a block: a stray line and a lone ":" line.
        {lines({"; comment", ":", "}", "/y:/z"}), lines({"=", "=", "/y=/z"})},
        // Anything after "{" on the header line is ignored.
        {lines({" /x  { ignored", "/a", "}"}), lines({"/x=/a"})},
        // A block the file never closes takes the rest.
        {lines({"/x {", "/a:b", "/c {"}), lines({"/x=/a:b|/c {"})},
        {lines({"/op:/mode # +o $1", "/j:/join #$1 $2-"}), lines({"/op=/mode # +o $1", "/j=/join #$1 $2-"})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(ParseAliasLines(c.file)), c.expected) << c.file.join(QStringLiteral(" / ")).toStdString();
    // A stray line gives an entry with no command lines at all.
    EXPECT_TRUE(ParseAliasLines(lines({"stray"}))[0].Lines.isEmpty());
}

TEST(IdentifierFile, ReadingRules)
{
    EXPECT_EQ(describe(ParseIdentifierLines(lines({"$greeting : Hello there", "no colon", "", "$a:b:c", "$x:"}))),
              lines({"$greeting= Hello there", "$a=b:c", "$x="}));
}

class AliasStoreFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(folder.file(QStringLiteral("logs")));
        Program &p = program();
        p.AliasesIniPath = folder.file(QStringLiteral("aliases.ini"));
        p.IdentifiersIniPath = folder.file(QStringLiteral("identifiers.ini"));
        InstallIdentifiers();
    }
    TempProgramFolder folder;
};

TEST_F(AliasStoreFiles, DefaultFileReplacesOtherFilesAdd)
{
    folder.write(QStringLiteral("aliases.ini"), "/hi:/say first\r\n/greet {\r\n/say hi\r\n}\r\n");
    folder.write(QStringLiteral("more.ini"), "/hi:/say second\n/bye:/quit\n");
    Program &p = program();
    LoadAliases(p.AliasesIniPath);
    EXPECT_EQ(describe(p.AliasTable), lines({"/hi=/say first", "/greet=/say hi"}));

    LoadAliases(folder.file(QStringLiteral("more.ini")));
    EXPECT_EQ(describe(p.AliasTable),
              lines({"/hi=/say first", "/greet=/say hi", "/hi=/say second", "/bye=/quit"}));

    // Another letter case is another file: it adds.
    LoadAliases(folder.file(QStringLiteral("ALIASES.ini")));
    EXPECT_EQ(p.AliasTable.size(), 4);
    folder.write(QStringLiteral("ALIASES.ini"), "/z:/zz\r\n");
    LoadAliases(folder.file(QStringLiteral("ALIASES.ini")));
    EXPECT_EQ(p.AliasTable.size(), 5);

    // Reloading the default drops what the others added.
    LoadAliases(p.AliasesIniPath);
    EXPECT_EQ(describe(p.AliasTable), lines({"/hi=/say first", "/greet=/say hi"}));
}

TEST_F(AliasStoreFiles, MissingOrEmptyFilesLeaveOneEmptyEntry)
{
    Program &p = program();
    LoadAliases(p.AliasesIniPath);
    ASSERT_EQ(p.AliasTable.size(), 1);
    EXPECT_TRUE(p.AliasTable[0].Name.isEmpty());
    EXPECT_EQ(p.AliasTable[0].Lines, QStringList{QString()});
    LoadIdentifers(p.IdentifiersIniPath);
    ASSERT_EQ(p.IdentifierTable.size(), 1);
    EXPECT_TRUE(p.IdentifierTable[0].Name.isEmpty());

    // A missing other file changes nothing.
    LoadAliases(folder.file(QStringLiteral("missing.ini")));
    EXPECT_EQ(p.AliasTable.size(), 1);

    // A default file without any entry line.
    folder.write(QStringLiteral("identifiers.ini"), "no colon here\r\n\r\n");
    LoadIdentifers(p.IdentifiersIniPath);
    EXPECT_EQ(describe(p.IdentifierTable), lines({"="}));
}

TEST_F(AliasStoreFiles, IdentifierFileLoadsAndAdds)
{
    folder.write(QStringLiteral("identifiers.ini"), "$greeting:Hello $me\r\n$call:/! Fn a b\r\n");
    folder.write(QStringLiteral("addin.ini"), "$extra:x\r");
    Program &p = program();
    LoadIdentifers(p.IdentifiersIniPath);
    LoadIdentifers(folder.file(QStringLiteral("addin.ini")));
    EXPECT_EQ(describe(p.IdentifierTable), lines({"$greeting=Hello $me", "$call=/! Fn a b", "$extra=x"}));
}

TEST_F(AliasStoreFiles, LineEndsAndCodePages)
{
    // CR alone ends a line as CR LF and LF do; a line that is not UTF-8 is Windows-1252.
    folder.write(QStringLiteral("aliases.ini"), QByteArray("/a:one\r/b:two\n/c:caf\xe9\r\n/d:\xc3\xa9t\xc3\xa9"));
    LoadAliases(program().AliasesIniPath);
    EXPECT_EQ(describe(program().AliasTable),
              lines({"/a=one", "/b=two", "/c=caf\u00e9", "/d=\u00e9t\u00e9"}));
}

TEST_F(AliasStoreFiles, StartUpLoaderFillsBothTablesFromTheProfilesFiles)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\r\nUserProfiles=1\r\n");
    folder.write(QStringLiteral("aliases.ini"), "/default:/say default\r\n");
    folder.write(QStringLiteral("Profiles/work_aliases.ini"), "/hi:/say hi\r\n");
    folder.write(QStringLiteral("Profiles/work_identifiers.ini"), "$x:y\r\n");
    LoaderHooks hooks;
    hooks.programFolder = folder.path();
    hooks.registerIrcProtocol = [] {};
    hooks.mailBeepSound = [] { return QString(); };
    hooks.startProgram = [](const QString &, const QStringList &, const QString &) { return true; };
    // As the program's main() wires them.
    hooks.loadIdentifiers = [](const QString &path) { LoadIdentifers(path); };
    hooks.loadAliases = [](const QString &path) { LoadAliases(path); };
    hooks.createConnections = [] { return std::shared_ptr<colServerList>(); };
    hooks.createFavoriteServers = [] { return std::shared_ptr<colServerSetting>(); };
    ASSERT_EQ(Main({QStringLiteral("-a"), QStringLiteral("work_aliases.ini"), QStringLiteral("-i"),
                    QStringLiteral("work_identifiers.ini")},
                   hooks),
              StartResult::Continue);
    EXPECT_EQ(describe(program().AliasTable), lines({"/hi=/say hi"}));
    EXPECT_EQ(describe(program().IdentifierTable), lines({"$x=y"}));
}

// Records the scripts' "Aliases" hook: the interpreter hands it every line
// that is no built-in command, so it shows what an alias line became.
class HookRecorder : public ScriptHost {
public:
    bool RunScript(bool, const QString &, const ScriptArgs &) override { return false; }
    QString RunScriptValue(const QString &name, ScriptArgs &args) override
    {
        if (name == QLatin1String("Aliases"))
            calls << args.value(0).toString() + QLatin1Char(' ') + args.value(1).toString();
        return QStringLiteral("True");
    }
    QString RunRawHook(const QString &, const QString &, const QString &, const QString &, qint16) override
    {
        return QString();
    }
    bool HasProcedure(const QString &) const override { return true; }
    QStringList calls;
};

TEST_F(AliasStoreFiles, TheInterpreterRunsEveryLoadedAliasOfTheNameWithItsParameters)
{
    folder.write(QStringLiteral("aliases.ini"),
                 "/greet {\r\n  /probe hello $1\r\n\r\n/probe rest $2-\r\n}\r\n/other:/probe other\r\n");
    folder.write(QStringLiteral("more.ini"), "/GREET:/probe again $me\r\n");
    Program &p = program();
    LoadAliases(p.AliasesIniPath);
    LoadAliases(folder.file(QStringLiteral("more.ini")));

    p.Connections = std::make_shared<colServerList>();
    clsServer *server = p.Connections->Add(1)->Server();
    server->setServerSetting(9, QStringLiteral("Nick"));
    // Registered, as far as the interpreter's gate looks.
    server->setConnectedState(3);
    p.CurrentServerKey = 1;
    auto hooks = std::make_shared<HookRecorder>();
    p.Scripts = hooks;
    Interpreter::Services services;
    services.aliases = LoadedAliases;
    InstallCommandInterpreter(services);

    ::ParseCommands(QStringLiteral("/Greet bob a b"), 1);
    EXPECT_EQ(hooks->calls, lines({"/probe hello bob", "/probe rest a b", "/probe again Nick"}));

    // After the default file is read again, the added file's alias is gone.
    hooks->calls.clear();
    LoadAliases(p.AliasesIniPath);
    ::ParseCommands(QStringLiteral("/greet x"), 1);
    EXPECT_EQ(hooks->calls, lines({"/probe hello x", "/probe rest x"}));

    p.Commands.reset();
    p.Scripts.reset();
    p.Connections.reset();
}

TEST(AliasStoreService, WithoutAStoreNothingLoadsAndOneLineIsLogged)
{
    TempProgramFolder folder;
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    folder.write(QStringLiteral("aliases.ini"), "/hi:/say hi\r\n");
    LoadAliases(folder.file(QStringLiteral("aliases.ini")));
    EXPECT_TRUE(program().AliasTable.isEmpty());
    EXPECT_TRUE(folder.read(QStringLiteral("logs/errors.txt")).contains("no alias store"));
}

} // namespace
