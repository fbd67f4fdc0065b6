// Commands of the nick-list popup and the nick buttons: placeholders, the
// expansion of the command's own identifiers, and network text kept inert.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "core/Program.h"
#include "core/Services.h"
#include "mainwindow/NickCommands.h"
#include "scripting/IdentifierText.h"
#include "support/TempProgramFolder.h"

namespace {

// Expands $me, and the identifiers that must never see the row's values:
// $nick and $host (the user's own), $chan. "$$?=" asks (answer set by the test).
class FakeIdentifiers : public IdentifierEvaluator {
public:
    QString answer = "reason";
    QString ParseIdentifiers(QString &text, int, const QString &) override
    {
        QString t = text.trimmed();
        if (t.contains("$$?=")) {
            if (answer.isEmpty())
                return text = QString();
            t.replace(QRegularExpression("\\$\\$\\?=\"[^\"]*\""), answer);
        }
        t.replace("$nick", "OWNNICK").replace("$host", "OWNHOST").replace("$me", "OWNNICK").replace("$chan", "#here");
        t.replace(IdentifierMarks::Bar, QLatin1Char('|'));
        return text = t;
    }
    QString IdentifiersNoServer(const QString &text) override { return text; }
};

class Recorder : public CommandInterpreter {
public:
    QStringList lines;
    QList<CommandContext> contexts;
    void ParseCommands(const QString &line, int, const CommandContext &c) override
    {
        lines << line;
        contexts << c;
    }
};

class NickCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program().Identifiers = ids;
        program().Commands = rec;
    }
    std::shared_ptr<FakeIdentifiers> ids = std::make_shared<FakeIdentifiers>();
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
};

} // namespace

TEST_F(NickCommandsTest, PopupPlaceholders)
{
    const NickRow row{"bob", "b@host.example"};
    struct Case {
        const char *item;
        QStringList lines;
    };
    const Case cases[] = {
        {"whois $nick", {"/whois bob"}},
        {"/msg $$1 hi from $me", {"/msg bob hi from OWNNICK"}},
        {"/notice $nick $fullhost and $host", {"/notice bob bob!b@host.example and b@host.example"}},
        {"/kick $chan $nick|/mode $chan +b $host", {"//kick #here bob", "//mode #here +b b@host.example"}},
        {"/echo a \\| b", {"/echo a | b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(PopupCommandLines(c.item, {row}, 1), c.lines);
    }
}

TEST_F(NickCommandsTest, NetworkValuesAreNeverExpanded)
{
    // A nick or ident made to look like identifiers or a second command.
    const NickRow evil{"$me", "x@$host|/quit"};
    EXPECT_EQ(PopupCommandLines("/whois $nick $host", {evil}, 1), QStringList{"/whois $me x@$host|/quit"});
    EXPECT_EQ(ButtonCommandLines(4, {evil}, 1, QString()), QStringList{"/ban # *!*x@$host|/quit"});
    RunNickCommand("/whois $me", 3);
    ASSERT_EQ(rec->lines, QStringList{"/whois $me"});
    EXPECT_TRUE(rec->contexts[0].networkText);
    EXPECT_EQ(rec->contexts[0].origin, CommandOrigin::Popup);
}

TEST_F(NickCommandsTest, ButtonsUseTheirDefaultsOrTheSettings)
{
    TempProgramFolder folder;
    const QString ini = folder.file("velmora.ini");
    const NickRow withHost{"bob", "b@h"};
    const NickRow noHost{"carol", ""};
    EXPECT_EQ(ButtonCommandLines(0, {withHost}, 1, ini), QStringList{"/mode # +o bob"});
    EXPECT_EQ(ButtonCommandLines(14, {withHost, noHost}, 1, ini), QStringList({"/ban # *!*b@h", "/ban # carol"}));
    // Kick asks for a reason per user; an empty answer sends nothing for that user.
    EXPECT_EQ(ButtonCommandLines(5, {withHost}, 1, ini), QStringList{"/kick # bob reason"});
    ids->answer.clear();
    EXPECT_TRUE(ButtonCommandLines(15, {withHost}, 1, ini).isEmpty());
    // Buttons i and i + 10 read one key; no "/" is added.
    folder.write("velmora.ini", "[NickFunctions]\nwhois=say hi $nick\n");
    EXPECT_EQ(ButtonCommandLines(16, {noHost}, 1, ini), QStringList{"say hi carol"});
    EXPECT_EQ(ButtonCommandLines(6, {noHost}, 1, ini), QStringList{"say hi carol"});
    EXPECT_EQ(NickButtonCaption(0), "+@");
    EXPECT_EQ(NickButtonTip(0), "OP Selected Nick");
    EXPECT_EQ(NickButtonCaption(19), "Chat");
    EXPECT_EQ(NickRowLimit(0), 5);
    EXPECT_EQ(NickRowLimit(3), 3);
    EXPECT_EQ(NickOfRowText("@ bob"), "bob");
}
