// Popup files into menu trees, the six builders and their availability, the
// command menu's run, and the expansion of popup commands with network values.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QFile>
#include <gtest/gtest.h>

#include "MenuFakes.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "menus/PopupFile.h"
#include "menus/PopupMenuSet.h"
#include "support/TempProgramFolder.h"

namespace {

// The menu as lines: dots for the depth, the shown caption, "=" and the key;
// "[H]" for a header, "(-)" for a separator.
QStringList tree(const clsPopupMenu &menu)
{
    QStringList out;
    for (int i = 1; i <= menu.Count(); ++i) {
        int depth = 0;
        // Follows the parent links up to 0, the parent of a top-level item. For "A", ".B" the
        // second item has parent 1 and that one has parent 0, so the depth is 1.
        for (int p = menu.ItemParentIndex(i); p > 0; p = menu.ItemParentIndex(p))
            ++depth;
        QString caption = menu.Caption(i);
        // Asked before the separator test, so a header with an empty caption is still told apart
        // and comes out as "[H]=".
        if (menu.Header(i))
            caption += QStringLiteral("[H]");
        else if (caption == QLatin1String("-"))
            caption = QStringLiteral("(-)");
        out.append(QString(depth, QLatin1Char('.')) + caption + QLatin1Char('=') + menu.ItemKey(i));
    }
    return out;
}

// Takes file text through both steps, splitting into lines and filling a menu, and returns the
// result as tree() shows it. isop turns on the special meaning of "$isop" lines; op is the answer
// given when the fill asks whether the user is an operator.
QStringList fill(const QString &text, bool isop = false, bool op = false)
{
    clsPopupMenu menu;
    menu.sethWndOwner(nullptr);
    PopupFillOptions options;
    options.isopLines = isop;
    options.isOperator = [op] { return op; };
    FillPopupMenu(menu, PopupFileText(text.toUtf8()), options);
    return tree(menu);
}

} // namespace

TEST(PopupFile, LinesIntoTrees)
{
    struct Case {
        const char *name;
        const char *file;
        QStringList expected;
    };
    // In "A", ".B", "C", "..D" nothing at depth 1 follows C, so D goes under B, the last item of
    // that depth; tree() proves it by counting two parents. A tab ends the shown caption but not
    // the line: "plain\ttab:cmd" shows "plain" and keeps the command "cmd", and "-\tx" leaves a
    // header without text.
    const Case cases[] = {
        {"nesting by dots", "Information\r\n.Whois user:whois $nick\r\n.User Info:userinfo $nick\r\nCommands\r\n"
                            ".Query user:query $nick\r\n",
         {"Information=", ".Whois user=whois $nick", ".User Info=userinfo $nick", "Commands=",
          ".Query user=query $nick"}},
        {"comments and empty lines", "; a comment\r\n\r\n;x:y\r\n", {}},
        {"first colon splits, blanks kept", "a : b:c\r\n:no caption\r\n", {"a = b:c", "=no caption"}},
        {"a blank before the dots is depth 0", " ..x:y\r\n", {" ..x=y"}},
        {"last item of the depth above", "A\n.B\nC\n..D\n", {"A=", ".B=", "C=", "..D="}},
        {"too deep for the start: top level", "..first:x\n", {"first=x"}},
        {"separators and headers", "-\n-Title\n-\tx\nplain\ttab:cmd\n",
         {"(-)=", "Title[H]=", "[H]=", "plain=cmd"}},
        {"CR alone ends a line", "a:1\rb:2\r", {"a=1", "b=2"}},
        {"$isop is ordinary elsewhere", "$isop:op me\n", {"$isop=op me"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fill(QString::fromUtf8(c.file)), c.expected);
    }
}

TEST(PopupFile, IsopLinesShowOnlyToOperatorsWithTheirSubtree)
{
    // The text after "$isop:" serves as caption and key alike, hence "Op=Op". For others the
    // skipping lasts until the next line at depth 0, so "After" and its child are back while the
    // two levels below "Op" are gone.
    const QString file = QStringLiteral("Info:whois $nick\n$isop:Op\n.Give op:mode # +o $nick\n..deeper:x\n"
                                        "After\n.child:y\n");
    EXPECT_EQ(fill(file, true, true),
              (QStringList{"Info=whois $nick", "Op=Op", ".Give op=mode # +o $nick", "..deeper=x", "After=",
                           ".child=y"}));
    // Not an operator: the "$isop" line and everything under it are left out.
    EXPECT_EQ(fill(file, true, false), (QStringList{"Info=whois $nick", "After=", ".child=y"}));
    // "$isop" must match exactly and only at the top level.
    EXPECT_EQ(fill(QStringLiteral("$ISOP:a\n.$isop:b\n"), true, false), (QStringList{"$ISOP=a", ".$isop=b"}));
}

TEST(PopupFile, HundredLevelsAndBeyond)
{
    QString file;
    // Depths 0 to 100 make 101 items, each the child of the one before, so the deepest allowed
    // line carries 100 dots.
    for (int d = 0; d <= 100; ++d)
        file += QString(d, QLatin1Char('.')) + QStringLiteral("level %1:c%1\n").arg(d);
    const QStringList built = fill(file);
    ASSERT_EQ(built.size(), 101);
    EXPECT_EQ(built.last(), QString(100, QLatin1Char('.')) + QStringLiteral("level 100=c100"));

    // 101 dots: the fill stops with an error; what came before stays.
    clsPopupMenu menu;
    menu.sethWndOwner(nullptr);
    const QStringList lines{QStringLiteral("a:1"), QString(101, QLatin1Char('.')) + QStringLiteral("x:2"),
                            QStringLiteral("b:3")};
    // The good line after the bad one shows that the fill stops there: "b:3" is never added.
    EXPECT_THROW(FillPopupMenu(menu, lines, {}), RuntimeError);
    EXPECT_EQ(tree(menu), QStringList{"a=1"});
}

// A file of junk costs a bounded menu: items past the bound are left out
// (and the fill says so), captions are cut where no menu could show more.
TEST(PopupFile, AMenuHoldsABoundedNumberOfItemsAndCaptions)
{
    QStringList lines;
    for (int i = 0; i < MaxPopupItems + 500; ++i)
        lines << QStringLiteral("item %1:cmd %1").arg(i);
    // The second line becomes item 2, as items count from 1. Its caption is cut at the bound, but
    // the command after the colon must survive whole.
    lines[1] = QString(5000, u'w') + QStringLiteral(":long");
    clsPopupMenu menu;
    menu.sethWndOwner(nullptr);
    // False means that lines were left out; the menu itself is still filled up to the bound.
    EXPECT_FALSE(FillPopupMenu(menu, lines, {}));
    EXPECT_EQ(menu.Count(), MaxPopupItems);
    EXPECT_EQ(menu.Caption(2).size(), MaxPopupCaption);
    EXPECT_EQ(menu.ItemKey(2), QStringLiteral("long"));

    clsPopupMenu fits;
    fits.sethWndOwner(nullptr);
    // Exactly the bound still fits. The line with the overlong caption is among these, so cutting
    // a caption alone does not make the result false.
    EXPECT_TRUE(FillPopupMenu(fits, lines.mid(0, MaxPopupItems), {}));
}

TEST(PopupFile, NonUtf8LinesReadAsWindows1252)
{
    // The choice is made for each line by itself. A lone E9 byte is not valid UTF-8, so the first
    // line is read as Windows-1252, while C3 AF in the second is valid and gives one letter;
    // reading the whole file as Windows-1252 would have made two of it.
    EXPECT_EQ(PopupFileText(QByteArray("caf\xe9:x\r\nna\xc3\xafve:y")),
              (QStringList{QStringLiteral("caf\u00e9:x"), QStringLiteral("na\u00efve:y")}));
}

class PopupBuilders : public ::testing::Test {
protected:
    TempProgramFolder folder;
    MenuFakes fakes;
    QStringList visibility;

    void SetUp() override
    {
        program().MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        popupMenus().ScriptMenuVisible = [this](bool on) { visibility.append(on ? "shown" : "hidden"); };
        // Has to start as true: once the flag is false the help builder no longer looks for the
        // file, and the flag belongs to the program, so it would carry over from an earlier test.
        program().HelpPopupFileExists = true;
        // The folder of errors.txt, which the test of the too deep line reads back.
        QDir().mkpath(folder.file(QStringLiteral("logs")));
    }
};

TEST_F(PopupBuilders, HeaderAloneWhenTheFileHoldsNoItems)
{
    folder.write(QStringLiteral("pop-channel.ini"), "; nothing\r\n\r\n");
    folder.write(QStringLiteral("help-commands.ini"), "; nothing\r\n");
    folder.write(QStringLiteral("command-menu.ini"), "; nothing\r\n");
    PopupMenuSet &set = popupMenus();
    set.CreateChannelPopup();
    set.CreateHelpPopup();
    set.CreateScriptMenu();
    // An existing file is enough for the flag; it need not hold any item.
    ASSERT_TRUE(program().ChannelPopupFileExists);
    EXPECT_EQ(tree(*set.Popup(PopupKind::Channel)), QStringList{"Channel Commands[H]="});
    EXPECT_EQ(tree(*set.Popup(PopupKind::Help)), QStringList{"Basic IRC Commands[H]="});
    // The command menu has no header: with no items it is hidden.
    EXPECT_EQ(set.Popup(PopupKind::CommandMenu), nullptr);
    EXPECT_EQ(visibility.last(), QStringLiteral("hidden"));
}

TEST_F(PopupBuilders, ClickOnlyPopupsAreBuiltWhenFirstAskedFor)
{
    // The help popup and the command menu are read for their availability
    // only; the popup comes, from the file as it is then, when asked for.
    const auto menus = [] {
        // Counts the QMenu widgets of the whole application, so a popup that gets built shows as
        // one more. Callers compare with an earlier count, as other menus may be alive already.
        int n = 0;
        for (QWidget *w : QApplication::allWidgets())
            n += qobject_cast<QMenu *>(w) != nullptr;
        return n;
    };
    folder.write(QStringLiteral("help-commands.ini"), "Join:join #\r\n");
    folder.write(QStringLiteral("command-menu.ini"), "Say:say hi\r\n");
    PopupMenuSet &set = popupMenus();
    const int before = menus();
    set.CreateHelpPopup();
    set.CreateScriptMenu();
    EXPECT_EQ(menus(), before);
    EXPECT_TRUE(program().HelpPopupFileExists);
    EXPECT_TRUE(set.Available(PopupKind::CommandMenu));
    EXPECT_EQ(visibility.last(), QStringLiteral("shown"));

    // Replaced after CreateHelpPopup has run but before the popup is asked for, so "Part" and
    // "Quit" in the tree prove that the items are read on demand.
    folder.write(QStringLiteral("help-commands.ini"), "Part:part #\r\nQuit:quit\r\n");
    ASSERT_NE(set.Popup(PopupKind::Help), nullptr);
    EXPECT_EQ(tree(*set.Popup(PopupKind::Help)), (QStringList{"Basic IRC Commands[H]=", "Part=part #", "Quit=quit"}));
    // Popup() was called twice for the help menu by now, yet only one menu was added: the second
    // call returns the one already built.
    EXPECT_EQ(menus(), before + 1);
    ASSERT_NE(set.Popup(PopupKind::CommandMenu), nullptr);
    EXPECT_EQ(tree(*set.Popup(PopupKind::CommandMenu)), QStringList{"Say=say hi"});

    // Emptied, the command menu is hidden at once, as a built one was.
    folder.write(QStringLiteral("command-menu.ini"), "; none\r\n");
    set.CreateScriptMenu();
    EXPECT_EQ(visibility.last(), QStringLiteral("hidden"));
    EXPECT_EQ(set.Popup(PopupKind::CommandMenu), nullptr);
}

TEST_F(PopupBuilders, MissingFilesMakeThePopupUnavailableUntilTheyExist)
{
    PopupMenuSet &set = popupMenus();
    // Set to true first, so the check below shows that the builder cleared it and not that it was
    // false all along.
    program().QueryPopupFileExists = true;
    set.CreateQueryPopup();
    EXPECT_FALSE(program().QueryPopupFileExists);
    EXPECT_EQ(set.Popup(PopupKind::Query), nullptr);

    // The key names the file, relative to the program folder.
    WriteINI(program().MainIniPath, QStringLiteral("PopupMenus"), QStringLiteral("Query"),
             QStringLiteral("Profiles\\me_pop-query.ini"));
    // The setting is written with a backslash and the file with a forward slash; the builder must
    // take both for the same path.
    folder.write(QStringLiteral("Profiles/me_pop-query.ini"), "Whois:whois $nick\r\n");
    set.CreateQueryPopup();
    ASSERT_TRUE(program().QueryPopupFileExists);
    EXPECT_EQ(tree(*set.Popup(PopupKind::Query)), (QStringList{"Query Commands[H]=", "Whois=whois $nick"}));

    // The help popup, once found missing, is not looked for again.
    set.CreateHelpPopup();
    EXPECT_FALSE(program().HelpPopupFileExists);
    folder.write(QStringLiteral("help-commands.ini"), "Join:join #help\r\n");
    set.CreateHelpPopup();
    EXPECT_FALSE(program().HelpPopupFileExists);
}

TEST_F(PopupBuilders, ATooDeepLineIsLoggedAndKeepsTheFlag)
{
    // A first good build, so the second one has an older menu and a true flag to deal with.
    folder.write(QStringLiteral("pop-console.ini"), "a:1\r\n");
    popupMenus().CreateConsolePopup();
    ASSERT_TRUE(program().ConsolePopupFileExists);
    folder.write(QStringLiteral("pop-console.ini"), "b:2\r\n" + QByteArray(101, '.') + "c:3\r\n");
    popupMenus().CreateConsolePopup();
    EXPECT_TRUE(program().ConsolePopupFileExists);
    // The old item "a" is gone and "b", read before the bad line, stays: the menu is the new
    // file's up to the error, not the previous one.
    EXPECT_EQ(tree(*popupMenus().Popup(PopupKind::Console)), (QStringList{"Console Commands[H]=", "b=2"}));
    QFile log(folder.file(QStringLiteral("logs/errors.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // FillPopupMenu throws on such a line, but the builder does not pass that on to its caller; it
    // leaves an entry with its own name in the log.
    EXPECT_TRUE(log.readAll().contains("CreateConsolePopup"));
}

TEST_F(PopupBuilders, CommandMenuRunsTheWholeLineOnce)
{
    folder.write(QStringLiteral("command-menu.ini"),
                 "Say:say a|b\r\nEscaped:say c\\|d\r\nSlash:/echo $me\r\nTwo:msg $chan hi\r\n");
    program().CurrentServerKey = 3;
    PopupMenuSet &set = popupMenus();
    for (const char *caption : {"Say", "Escaped", "Slash", "Two"}) {
        // Plays the user's choice: finds the item by its caption and returns its index counted
        // from 1, or 0 for no choice.
        clsPopupMenu::setChooser([caption](clsPopupMenu &menu) {
            for (int i = 1; i <= menu.Count(); ++i)
                if (menu.Caption(i) == QLatin1String(caption))
                    return i;
            return 0;
        });
        set.RunScriptMenu(QPoint());
    }
    // The hook is shared by all menus, so the last choice must not stay in force for later tests.
    clsPopupMenu::setChooser({});
    // The bar does not split here: "say a|b" stays one line, and "\|" in the file comes out as a
    // plain bar. A slash is put in front only where the line has none, and the fake evaluator
    // turns $me into OwnNick and $chan into #here.
    EXPECT_EQ(fakes.commands->texts(),
              (QStringList{"/say a|b", "/say c|d", "/echo OwnNick", "/msg #here hi"}));
    for (const RecordedCommand &c : fakes.commands->lines)
        EXPECT_EQ(c.key, 3);
    // CreateScriptMenu is not called in this test, so the report must come from RunScriptMenu
    // reading the file itself.
    EXPECT_EQ(visibility.last(), QStringLiteral("shown"));
}

TEST(PopupCommand, NetworkValuesAreInsertedAfterExpansion)
{
    MenuFakes fakes;
    // The values contain text that the fake evaluator would replace, $bncpass by BNCPASS and
    // $read(...) by SECRET. Finding them unchanged in the lines shows that they were put in after
    // the expansion.
    const PopupValues values{{QStringLiteral("$nick"), QStringLiteral("Bob$bncpass")},
                             {QStringLiteral("$$1"), QStringLiteral("Bob$bncpass")},
                             {QStringLiteral("$host"), QStringLiteral("id@$read(/etc/passwd)")}};
    struct Case {
        const char *command;
        QStringList lines;
    };
    // In "ban $host|kick $$1 $me" the bare bar makes two lines, each with its own slash, and $me
    // is expanded while the inserted nick is not. In "/msg $nick $read(x)" the $read written in
    // the command itself does become SECRET.
    const Case cases[] = {
        {"whois $nick", {"/whois Bob$bncpass"}},
        {"ban $host|kick $$1 $me", {"/ban id@$read(/etc/passwd)", "/kick Bob$bncpass OwnNick"}},
        {"say a\\|b $nick", {"/say a|b Bob$bncpass"}},
        // Written with a slash: one slash, one expansion.
        {"/msg $nick $read(x)", {"/msg Bob$bncpass SECRET"}},
        // Placeholders are exact: $Nick stays, $nickserv is the nick + "serv".
        {"msg $Nick $nickserv", {"/msg $Nick Bob$bncpassserv"}},
        // Empty parts of a split run nothing.
        {"a||b", {"/a", "/b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        fakes.commands->lines.clear();
        RunPopupCommand(QString::fromUtf8(c.command), values, 7);
        EXPECT_EQ(fakes.commands->texts(), c.lines);
        for (const RecordedCommand &r : fakes.commands->lines) {
            EXPECT_EQ(r.key, 7);
            EXPECT_EQ(r.context.origin, CommandOrigin::Popup);
            // The mark must be set for exactly those lines that received a value, which "Bob" or
            // "id@" gives away; "/a" and "/b" must arrive without it.
            EXPECT_EQ(r.context.networkText, r.line.contains(QLatin1String("Bob")) || r.line.contains(QLatin1String("id@")));
        }
    }
    // A popup that does not split runs one line holding the bar.
    EXPECT_EQ(PopupCommandLines(QStringLiteral("say x|y"), {}, 1, false), QStringList{"/say x|y"});
}
