// The editors' own keys while they have the keyboard, driven with QTest keys
// through the real main window: the editor's shortcuts win over the main
// window's (no ambiguity, nothing of the main window opens), and after an
// input box the keyboard is back in the editor that asked.
#include <QApplication>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QTimer>
#include <QTreeWidget>

#include "EditorsTestSupport.h"
#include "scripting/AliasStore.h"
#include "windows/gnTab.h"

namespace {

// Collects the toolkit's warnings while it lives.
class WarningLog {
public:
    WarningLog() { previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            lines().append(text);
    }
    QtMessageHandler previous = nullptr;
};

// Makes the window the active one with the keyboard in the widget.
void giveKeyboard(QWidget *window, QWidget *widget)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    widget->setFocus();
    ASSERT_TRUE(waitFor([widget] { return QApplication::focusWidget() == widget; }, 2000));
}

} // namespace

TEST_F(EditorsTest, ScriptEditorsOwnShortcutsWinWhileItHasTheKeyboard)
{
    folder.write("scripts/greet.vel", "Sub Greet()\r\nEnd Sub\r\n");
    WriteINIList(program().MainIniPath, "Scripts", {"greet.vel"}, 0);
    load();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    editor->ListItems("mnuScript").value(0)->trigger();
    ASSERT_EQ(editor->ScriptFile(), folder.file("scripts/greet.vel"));
    EditorTextBox *box = editor->TextBox();
    giveKeyboard(editor, box);
    const QWidgetList before = QApplication::topLevelWidgets();

    WarningLog warnings;
    WarningLog::lines().clear();
    QTextCursor end(box->document());
    end.movePosition(QTextCursor::End);
    box->setTextCursor(end);
    QTest::keyClicks(box, "' saved by key");
    ASSERT_TRUE(editor->TextChanged());
    prompts->asked.clear();
    QTest::keyClick(box, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompts->asked.size(), 1) << "Ctrl+S did not reach the editor; active: "
                                        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none")
                                        << " enabled " << editor->Item("mnuSaveScript")->isEnabled() << " tab "
                                        << editor->Tabs()->SelectedTab().toStdString() << " "
                                        << WarningLog::lines().join('\n').toStdString();
    EXPECT_EQ(prompts->asked[0].text, "greet.vel has been saved");
    EXPECT_TRUE(folder.read("scripts/greet.vel").endsWith("' saved by key"));
    EXPECT_FALSE(editor->TextChanged());

    // Ctrl+L is the editor's Load Script File, not the main window's
    // Favorite Channels.
    dialogs.clear();
    chosenFiles = {QString()};
    QTest::keyClick(box, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(dialogs.size(), 1) << "Ctrl+L did not open the editor's file dialog";

    // On the Popups tab Ctrl+S neither switches tabs nor saves a script.
    editor->Open(1);
    ASSERT_EQ(editor->Tabs()->SelectedTab(), "Popups");
    giveKeyboard(editor, box);
    QTest::keyClicks(box, "x");
    prompts->asked.clear();
    QTest::keyClick(box, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(editor->Tabs()->SelectedTab(), "Popups");
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked.value(0).text.toStdString();
    EXPECT_TRUE(folder.read("scripts/greet.vel").endsWith("' saved by key"));

    EXPECT_TRUE(WarningLog::lines().filter("Ambiguous").isEmpty()) << WarningLog::lines().join('\n').toStdString();
    // Nothing of the main window opened meanwhile.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_TRUE(before.contains(w) || !w->isVisible()) << w->metaObject()->className();
}

// The real input box: answered by a timer, the keyboard is back in the
// editor's text box (Find) and in the alias editor's command box (Add Alias),
// not in the main window.
TEST_F(EditorsTest, AfterAnInputBoxTheKeyboardIsBackInTheEditorThatAsked)
{
    load();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    program().Prompts = std::make_shared<DialogPrompter>();
    // Answers the next input box with the text (any other box is closed and
    // reported), within a deadline.
    QStringList unexpected;
    const auto answerNextInputBox = [&unexpected](const QString &text) {
        auto *poll = new QTimer;
        auto *clock = new QElapsedTimer;
        clock->start();
        QObject::connect(poll, &QTimer::timeout, [poll, clock, text, &unexpected] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *input = qobject_cast<QInputDialog *>(modal)) {
                input->setTextValue(text);
                input->accept();
            } else if (auto *box = qobject_cast<QDialog *>(modal)) {
                unexpected << box->windowTitle();
                box->reject();
                return;
            } else if (clock->elapsed() < 60000) {
                return;
            }
            poll->stop();
            poll->deleteLater();
            delete clock;
        });
        poll->start(20);
    };

    trigger("mnuScriptEditor");
    frmPopupMenus *editor = popupEditor();
    ASSERT_NE(editor, nullptr);
    editor->TextBox()->LoadText("Sub One()\r\nEnd Sub\r\n");
    giveKeyboard(editor, editor->TextBox());
    answerNextInputBox("End");
    QTest::keyClick(editor->TextBox(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(editor->TextBox()->textCursor().selectedText(), "End");
    EXPECT_TRUE(waitFor([editor] { return QApplication::activeWindow() == editor; }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), editor->TextBox());
    editor->close();

    trigger("mnuAliasEdit");
    frmAliases *aliases = aliasEditor();
    ASSERT_NE(aliases, nullptr);
    giveKeyboard(aliases, aliases->List());
    answerNextInputBox("/hello");
    aliases->Item("mnuAddAlias")->trigger();
    EXPECT_TRUE(waitFor([aliases] { return QApplication::activeWindow() == aliases; }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), aliases->DataBox());
    QTest::keyClicks(QApplication::focusWidget(), "/say hi");
    EXPECT_EQ(aliases->Items().value(0), qMakePair(QString("/hello"), QString("/say hi")));
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(", ").toStdString();
    // The close at the end asks about the unsaved alias: the test's answers.
    program().Prompts = prompts;
}

// Each tab of the alias editor heads its list and describes its item with
// its own words, also when the tab has nothing to show.
TEST_F(EditorsTest, AliasEditorTabsHaveTheirOwnHeadingAndDescription)
{
    folder.write("aliases.ini", "/j:/join $1\r\n");
    folder.write("identifiers.ini", "");
    load();
    AliasFiles().LoadAliases(program().AliasesIniPath);
    AliasFiles().LoadIdentifers(program().IdentifiersIniPath);
    struct Case {
        const char *item;
        QString heading;
        QString description;
    };
    for (const Case &c : {Case{"mnuAliasEdit", "Aliases", "Description: /j"},
                          Case{"mnuIdentEdit", "Identifiers", "Description:"},
                          Case{"mnuAliasEdit", "Aliases", "Description: /j"}}) {
        SCOPED_TRACE(c.item);
        trigger(c.item);
        frmAliases *editor = aliasEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->List()->headerItem()->text(0), c.heading);
        EXPECT_EQ(editor->Description(), c.description);
    }
}
