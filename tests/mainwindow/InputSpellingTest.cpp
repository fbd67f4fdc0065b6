// Spell checking of the input boxes with the system's en_US Hunspell
// dictionary: which words are checked, the underline, the right-click
// corrections and the user's own word list.
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "core/ChildWindow.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/SettingsSchema.h"
#include "InputTestSupport.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/InputSpelling.h"
#include "mainwindow/SpellWords.h"
#include "support/TempProgramFolder.h"
#include "support/TextConsole.h"
#include "support/WaitFor.h"
#include "windows/frmChannel.h"

namespace {

QStringList candidateWords(const QString &line)
{
    QStringList out;
    for (const SpellWord &w : SpellCandidates(line))
        out << line.mid(w.start, w.length);
    return out;
}

// Where the caret of the box is drawn.
QPoint caretAt(QLineEdit *edit)
{
    return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
}

QStringList misspelled(InputSpelling &s, const QString &line)
{
    QStringList out;
    for (const SpellWord &w : s.Misspelled(line))
        out << line.mid(w.start, w.length);
    return out;
}

class InputSpellingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = resetProgram();
        p.ProgramFolder = folder.path();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.OpenWindows->Add(WindowKey::Console(), &console);
        set(Ini::View::SpellLanguage, "en_US");
    }
    void TearDown() override { resetProgram(); }
    void set(const IniKey &key, const char *value)
    {
        WriteINI(program().MainIniPath, key.Section(), key.Key(), QString::fromLatin1(value));
    }
    // Types into the single-line box and waits for the dictionary.
    bool typeAndLoad(InputArea &area, const QString &text)
    {
        area.txtEdit()->setText(text);
        return waitFor([&] { return area.Spelling()->Ready(); }, 60000);
    }
    TempProgramFolder folder;
    TextConsole console;
};

} // namespace

TEST(SpellWords, OnlyProseIsChecked)
{
    struct Case {
        const char *line;
        QStringList words;
    } cases[] = {
        {"helo wrld", {"helo", "wrld"}},
        // The command word, channel names and addresses are never words.
        {"/joinn #chanel now", {"now"}},
        {"see http://exampel.org/pagge and www.exampel.com", {"see", "and"}},
        {"mail bob@exampel.org or ~/fiel.txt and /usr/lib", {"mail", "or", "and"}},
        {"visit exampel.com, plz", {"visit", "plz"}},
        // Words touching digits or underscores are names, not prose.
        {"mp3 abc_def x86 ok", {"ok"}},
        // Apostrophes inside a word belong to it; quotes around it do not.
        {"don't 'quoted'", {"don't", "quoted"}},
        // Colour codes and their numbers are not part of the word.
        {"\x03" "4,12colour\x03 \x02" "bold\x02", {"colour", "bold"}},
        {"a I x", {}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(candidateWords(QString::fromLatin1(c.line)), c.words) << c.line;
    // A word keeps its token for the nick look-up.
    const QList<SpellWord> w = SpellCandidates(u"alice: hi");
    ASSERT_EQ(w.size(), 2);
    EXPECT_EQ(w[0].token, QStringLiteral("alice"));
}

TEST(SpellWords, LanguageNamesNeverAPath)
{
    EXPECT_EQ(SpellLanguageName(QString(), QStringLiteral("de_DE")), QStringLiteral("de_DE"));
    EXPECT_EQ(SpellLanguageName(QStringLiteral("en-GB"), QStringLiteral("de_DE")), QStringLiteral("en_GB"));
    EXPECT_EQ(SpellLanguageName(QString(), QStringLiteral("C")), QString());
    for (const char *bad : {"../../etc/passwd", "/usr/share/hunspell/en_US", "en_US.dic", "en US"})
        EXPECT_EQ(SpellLanguageName(QString::fromLatin1(bad), QStringLiteral("en_US")), QString()) << bad;
}

TEST(SpellWords, DictionaryByExactNameThenByLanguage)
{
    TempProgramFolder a, b;
    a.write(QStringLiteral("de_AT.dic"), "1\nx\n");
    a.write(QStringLiteral("de_AT.aff"), "SET UTF-8\n");
    b.write(QStringLiteral("de_DE.dic"), "1\nx\n");
    b.write(QStringLiteral("de_DE.aff"), "SET UTF-8\n");
    b.write(QStringLiteral("fr_FR.dic"), "1\nx\n"); // no .aff: not a dictionary
    const QStringList folders{a.path(), b.path()};
    EXPECT_EQ(FindDictionary(QStringLiteral("de_DE"), folders), b.file(QStringLiteral("de_DE.dic")));
    EXPECT_EQ(FindDictionary(QStringLiteral("de_CH"), folders), a.file(QStringLiteral("de_AT.dic")));
    EXPECT_EQ(FindDictionary(QStringLiteral("fr_FR"), folders), QString());
    EXPECT_EQ(FindDictionary(QString(), folders), QString());
}

TEST_F(InputSpellingTest, NothingLoadsBeforeTyping)
{
    InputArea area;
    area.txtEdit()->clear();
    spinEventLoop(50);
    EXPECT_FALSE(area.Spelling()->Ready());
    EXPECT_TRUE(console.lines.isEmpty());
}

TEST_F(InputSpellingTest, MisspelledWordsOutsideNicksAreUnderlined)
{
    InputArea area;
    area.resize(600, 30);
    frmChannel channel;
    channel.ChannelName = QStringLiteral("#velmora");
    channel.AddUser(QStringLiteral("zorgblat"), QStringLiteral("h"), QStringLiteral("i"), false, false, false, false,
                    false, false, false, false, true);
    program().ActiveWindow = &channel;
    ASSERT_TRUE(typeAndLoad(area, QStringLiteral("x")));
    EXPECT_EQ(area.Spelling()->Language(), QStringLiteral("en_US"));
    EXPECT_EQ(misspelled(*area.Spelling(), QStringLiteral("zorgblat: teh wrold is nice /join #chanel")),
              (QStringList{"teh", "wrold"}));
    // The nick is prose in another channel.
    program().ActiveWindow = &console;
    EXPECT_EQ(misspelled(*area.Spelling(), QStringLiteral("zorgblat: hello")), QStringList{"zorgblat"});

    // The single-line box draws a red wavy line under a wrong word only.
    const auto redPixels = [&](const QString &text) {
        area.txtEdit()->setText(text);
        const QImage img = area.txtEdit()->grab().toImage();
        int red = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // The wavy line is drawn smoothed: red blended into the background.
                red += c.red() > 180 && c.red() - c.green() > 70 && c.red() - c.blue() > 70;
            }
        return red;
    };
    area.show();
    EXPECT_EQ(redPixels(QStringLiteral("hello world")), 0);
    EXPECT_GT(redPixels(QStringLiteral("hello wrold")), 0);
    EXPECT_EQ(area.txtEdit()->text(), QStringLiteral("hello wrold")); // the underline never changes the text
}

TEST_F(InputSpellingTest, MultiLineBoxUnderlinesPerLine)
{
    InputArea area;
    area.setMultiLine(true);
    area.txtInput()->setPlainText(QStringLiteral("fine line\nbadd line"));
    ASSERT_TRUE(waitFor([&] { return area.Spelling()->Ready(); }, 60000));
    const auto underlined = [&](int block) {
        QStringList out;
        const QTextBlock b = area.txtInput()->document()->findBlockByNumber(block);
        for (const QTextLayout::FormatRange &r : b.layout()->formats())
            if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                out << b.text().mid(r.start, r.length);
        return out;
    };
    EXPECT_EQ(underlined(0), QStringList{});
    EXPECT_EQ(underlined(1), QStringList{"badd"});
}

TEST_F(InputSpellingTest, RightClickOffersCorrectionsAndAddsToTheWordList)
{
    InputArea area;
    area.resize(600, 30);
    area.show();
    ASSERT_TRUE(typeAndLoad(area, QStringLiteral("say helo now")));
    InputSpelling &s = *area.Spelling();
    const QStringList suggestions = s.Suggestions(QStringLiteral("helo"));
    ASSERT_FALSE(suggestions.isEmpty());
    EXPECT_LE(suggestions.size(), InputSpelling::MaxSuggestions);
    EXPECT_TRUE(suggestions.contains(QStringLiteral("hello"))) << suggestions.join(u',').toStdString();

    // The menu at the wrong word: corrections first, then "Add to dictionary".
    QLineEdit *edit = area.txtEdit();
    edit->setCursorPosition(5);
    const QPoint at = caretAt(edit);
    std::unique_ptr<QMenu> menu = s.ContextMenu(edit, at);
    ASSERT_TRUE(menu);
    const QList<QAction *> actions = menu->actions();
    ASSERT_GT(actions.size(), suggestions.size() + 1);
    for (int i = 0; i < suggestions.size(); ++i)
        EXPECT_EQ(actions[i]->text(), suggestions[i]);
    EXPECT_EQ(actions[suggestions.size()]->text(), QStringLiteral("Add to dictionary"));
    actions[suggestions.indexOf(QStringLiteral("hello"))]->trigger();
    EXPECT_EQ(edit->text(), QStringLiteral("say hello now"));

    // A word too long to be a slip gets no corrections (the search would
    // hold the menu up), only the other entries.
    const QString longWord = QString(95, u'x');
    edit->setText(QStringLiteral("a ") + longWord);
    ASSERT_EQ(misspelled(s, edit->text()), QStringList{longWord});
    edit->setCursorPosition(10);
    menu = s.ContextMenu(edit, caretAt(edit));
    ASSERT_TRUE(menu);
    ASSERT_GE(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("(no suggestions)"));
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Add to dictionary"));
    // One of the dictionary's long words, slipped, still gets its correction.
    EXPECT_TRUE(s.Suggestions(QStringLiteral("internationalizaton")).contains(QStringLiteral("internationalization")));
    edit->setText(QStringLiteral("say hello now"));

    // A right click off any wrong word is the box's usual menu.
    menu = s.ContextMenu(edit, caretAt(edit));
    ASSERT_TRUE(menu);
    for (QAction *a : menu->actions())
        EXPECT_NE(a->text(), QStringLiteral("Add to dictionary"));

    // Adding keeps the word in the user's list, owner-only, and for the next run.
    edit->setText(QStringLiteral("velmoraish"));
    edit->setCursorPosition(3);
    menu = s.ContextMenu(edit, caretAt(edit));
    ASSERT_TRUE(menu);
    QAction *add = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Add to dictionary"))
            add = a;
    ASSERT_TRUE(add);
    add->trigger();
    EXPECT_TRUE(misspelled(s, QStringLiteral("velmoraish")).isEmpty());
    QFile list(InputSpelling::WordListPath());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), QByteArray("velmoraish\n"));
    EXPECT_EQ(list.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    InputArea next;
    ASSERT_TRUE(typeAndLoad(next, QStringLiteral("x")));
    EXPECT_TRUE(misspelled(*next.Spelling(), QStringLiteral("velmoraish wrold")) == QStringList{"wrold"});
}

TEST_F(InputSpellingTest, MissingDictionarySaysSoOnceAndStaysOff)
{
    set(Ini::View::SpellLanguage, "xx_YY");
    InputArea area;
    area.txtEdit()->setText(QStringLiteral("one"));
    area.txtEdit()->setText(QStringLiteral("two"));
    spinEventLoop(50);
    EXPECT_FALSE(area.Spelling()->Ready());
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_TRUE(console.lines[0].startsWith(QStringLiteral("* Spell checking is off: no dictionary for xx_YY")))
        << console.lines[0].toStdString();
}

TEST_F(InputSpellingTest, SwitchedOffOrChangedTakesEffectAtTheNextKey)
{
    InputArea area;
    ASSERT_TRUE(typeAndLoad(area, QStringLiteral("x")));
    set(Ini::View::SpellCheck, "0");
    area.txtEdit()->setText(QStringLiteral("wrold"));
    EXPECT_FALSE(area.Spelling()->Ready());
    EXPECT_TRUE(misspelled(*area.Spelling(), QStringLiteral("wrold")).isEmpty());
    set(Ini::View::SpellCheck, "1");
    ASSERT_TRUE(typeAndLoad(area, QStringLiteral("wrold again")));
    EXPECT_EQ(misspelled(*area.Spelling(), QStringLiteral("wrold")), QStringList{"wrold"});
}

TEST_F(InputSpellingTest, ClosingWhileTheDictionaryLoads)
{
    // The box goes while its dictionary is still being read: nothing is
    // left behind (the sanitizer build checks for leaks) and nothing crashes.
    for (int i = 0; i < 3; ++i) {
        auto area = std::make_unique<InputArea>();
        area->txtEdit()->setText(QStringLiteral("closing"));
        EXPECT_FALSE(area->Spelling()->Ready());
    }
    InputArea kept;
    EXPECT_TRUE(typeAndLoad(kept, QStringLiteral("still works")));
}
