// Script dialogs offscreen: controls made by scripts, clicks and selections
// coming back as script events, the item members and the window messages.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"
#include "scripting/clsScript.h"
#include "scripting/clsWindow.h"
#include "scripting/clsWindowMessages.h"

namespace {

// Every event the dialogs raise is written to a log the test reads back.
const QString Recorder = QStringLiteral(
    "Dim log\n"
    "Sub Add(s)\n  log = log & s & \";\"\nEnd Sub\n"
    "Function TakeLog()\n  TakeLog = log\n  log = \"\"\nEnd Function\n"
    "Sub OK_Clicked()\n  Add \"OK_Clicked\"\nEnd Sub\n"
    "Sub Edit_Clicked()\n  Add \"Edit_Clicked\"\nEnd Sub\n"
    "Sub Twin_Clicked()\n  Add \"Twin_Clicked\"\nEnd Sub\n"
    "Sub List_Selected()\n  Add \"List_Selected\"\nEnd Sub\n"
    "Sub Combo_Selected()\n  Add \"Combo_Selected\"\nEnd Sub\n"
    "Sub ONDIALOG(id, code)\n  Add \"ONDIALOG \" & id & \" \" & code & \" \" & TypeName(id)\nEnd Sub\n");

class DialogFixture : public ScriptFixture {
public:
    DialogFixture() { load({Recorder}); }
    ~DialogFixture()
    {
        host->Shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Runs statements in the global module.
    void run(const QString &code) { host->SE().ExecuteStatement(code); }
    qint32 number(const QString &expression) { return eval(expression).toLong(); }
    QString text(const QString &expression) { return eval(expression).toString(); }
    QString takeLog()
    {
        ScriptArgs none;
        return host->RunScriptValue(QStringLiteral("TakeLog"), none);
    }
    // The control with that identifier in the dialog made n-th.
    QWidget *control(int dialog, qint32 id)
    {
        return ScriptWindows::WidgetOf(host->ScriptObject()->Dialogs().Item(dialog)->ControlHandle(id));
    }
    QWidget *form(int dialog) { return host->ScriptObject()->Dialogs().Item(dialog)->Form(); }
    // A dialog with a button OK (1), an edit box (2), a label (3), a list
    // box List (4) and a combo box Combo (5), shown.
    void standardDialog()
    {
        run(QStringLiteral("h = CreateDialog(\"Test\", 10, 20, 300, 200)\n"
                           "AddButton h, \"OK\", 10, 10, 80, 25, 1, , \"OK\"\n"
                           "AddEditBox h, \"  start\", 10, 40, 120, 22, 2, , \"Edit\", &HCCFF00\n"
                           "AddLabel h, \"Label\", 10, 70, 120, 20, 3, , \"\", &HCC8800\n"
                           "AddListBox h, 150, 10, 120, 80, 4, , \"List\", &H0000CC\n"
                           "AddComboBox h, 150, 100, 120, 22, 5, , \"Combo\"\n"
                           "AddItem 4, 4, \"one\"\nAddItem 4, 4, \"two\"\nAddItem 4, 4, \"three\"\n"
                           "AddItem 5, 5, \"red\"\nAddItem 5, 5, \"green\"\n"
                           "ShowDialog h\n"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form(1)));
    }
};

TEST(ScriptDialogs, ButtonClickRaisesClickedThenOnDialog)
{
    DialogFixture f;
    f.standardDialog();
    QTest::mouseClick(f.control(1, 1), Qt::LeftButton);
    EXPECT_EQ(f.takeLog(), QStringLiteral("OK_Clicked;ONDIALOG 1 0 Integer;"));
    // The same through the window messages scripts may send.
    f.run(QStringLiteral("API_SendMessageLong h, &H111, 1, GetButton()")
              .replace(QStringLiteral("GetButton()"),
                       QString::number(ScriptWindows::HandleOf(f.control(1, 1)))));
    EXPECT_EQ(f.takeLog(), QStringLiteral("OK_Clicked;ONDIALOG 1 0 Integer;"));
    f.run(QStringLiteral("API_SendMessageLong %1, &HF5, 0, 0").arg(ScriptWindows::HandleOf(f.control(1, 1))));
    EXPECT_EQ(f.takeLog(), QStringLiteral("OK_Clicked;ONDIALOG 1 0 Integer;"));
}

TEST(ScriptDialogs, EditAndListNotifications)
{
    DialogFixture f;
    f.standardDialog();
    auto *edit = qobject_cast<QLineEdit *>(f.control(1, 2));
    ASSERT_TRUE(edit);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_X);
    auto *list = qobject_cast<QListWidget *>(f.control(1, 4));
    ASSERT_TRUE(list);
    list->setFocus();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    // Focus, change and loss of focus of the edit box, then the list's
    // selection: only the list's is a "_Selected".
    EXPECT_EQ(f.takeLog(), QStringLiteral("ONDIALOG 2 256 Integer;ONDIALOG 2 768 Integer;ONDIALOG 2 512 Integer;"
                                          "List_Selected;ONDIALOG 4 1 Integer;"));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_TRUE(f.takeLog().endsWith(QLatin1String("ONDIALOG 4 2 Integer;")));
    // Changes made by the script itself notify nothing.
    f.run(QStringLiteral("SetListItem 4, 2, 4\nAddItem 2, 2, \"new\""));
    EXPECT_EQ(f.takeLog(), QString());
    EXPECT_EQ(edit->text(), QStringLiteral("new"));
}

TEST(ScriptDialogs, ComboSelectedOnChangeAndOnClosingItsList)
{
    DialogFixture f;
    f.standardDialog();
    auto *combo = qobject_cast<QComboBox *>(f.control(1, 5));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->currentIndex(), -1);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentText(), QStringLiteral("red"));
    EXPECT_EQ(f.takeLog(), QStringLiteral("Combo_Selected;ONDIALOG 5 1 Integer;"));
    combo->showPopup();
    combo->hidePopup();
    EXPECT_EQ(f.takeLog(), QStringLiteral("ONDIALOG 5 7 Integer;Combo_Selected;ONDIALOG 5 8 Integer;"));
}

TEST(ScriptDialogs, WhichControlsRaiseEvents)
{
    DialogFixture f;
    f.run(QStringLiteral("h = CreateDialog(\"Ids\", 0, 0, 300, 200)\n"
                         "AddButton h, \"none\", 0, 0, 50, 20, 7\n"
                         "AddButton h, \"zero\", 0, 30, 50, 20, 0, , \"OK\"\n"
                         "AddButton h, \"high\", 0, 60, 50, 20, 32768, , \"OK\"\n"
                         "AddButton h, \"low16\", 0, 90, 50, 20, 65537, , \"OK\"\n"
                         "AddListBox h, 100, 0, 100, 80, 8, &H50200040, \"List\"\n"
                         "AddButton h, \"a\", 210, 0, 50, 20, 9, , \"OK\"\n"
                         "AddButton h, \"b\", 210, 30, 50, 20, 9, , \"Twin\"\n"
                         "AddItem 8, 4, \"x\"\nAddItem 8, 4, \"y\"\nShowDialog h"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.form(1)));
    const auto buttons = f.form(1)->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 6);
    // A control without a name raises ONDIALOG only.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(f.takeLog(), QStringLiteral("ONDIALOG 7 0 Integer;"));
    // Identifiers whose low 16 bits read as 0 or less raise nothing; 65537
    // reads as 1.
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(f.takeLog(), QString());
    QTest::mouseClick(buttons[3], Qt::LeftButton);
    EXPECT_EQ(f.takeLog(), QStringLiteral("OK_Clicked;ONDIALOG 1 0 Integer;"));
    // A list box made with a style of its own without the notify bit.
    auto *list = f.form(1)->findChild<QListWidget *>();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(f.takeLog(), QString());
    // Two controls with one identifier: the later one is the dialog's, each
    // raises its own name.
    EXPECT_EQ(f.host->ScriptObject()->Dialogs().Item(1)->ControlHandle(9), ScriptWindows::HandleOf(buttons[5]));
    QTest::mouseClick(buttons[4], Qt::LeftButton);
    QTest::mouseClick(buttons[5], Qt::LeftButton);
    EXPECT_EQ(f.takeLog(), QStringLiteral("OK_Clicked;ONDIALOG 9 0 Integer;Twin_Clicked;ONDIALOG 9 0 Integer;"));
}

TEST(ScriptDialogs, WindowShapeAndColours)
{
    DialogFixture f;
    f.standardDialog();
    QWidget *form = f.form(1);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Test"));
    EXPECT_EQ(form->frameGeometry().height(), 233);
    EXPECT_EQ(form->frameGeometry().width(), 300);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    // Five arguments: light grey; an empty caption position: "Default".
    f.run(QStringLiteral("g = CreateDialog(, 0, 0, 120, 100)"));
    QWidget *second = f.form(2);
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Default"));
    EXPECT_EQ(second->frameGeometry().height(), 133);
    EXPECT_EQ(second->palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_FALSE(second->isVisible());

    const QImage shot = form->grab().toImage();
    auto inside = [&](QWidget *w) { return shot.pixelColor(w->mapTo(form, QPoint(w->width() - 6, w->height() / 2))); };
    // Script colours are blue in their high byte.
    EXPECT_EQ(inside(f.control(1, 2)), QColor(0x00, 0xFF, 0xCC));
    EXPECT_EQ(inside(f.control(1, 3)), QColor(0x00, 0x88, 0xCC));
    auto *list = qobject_cast<QListWidget *>(f.control(1, 4));
    EXPECT_EQ(shot.pixelColor(list->viewport()->mapTo(form, QPoint(list->viewport()->width() - 4,
                                                                    list->viewport()->height() - 4))),
              QColor(0xCC, 0x00, 0x00));
    // A push button looks the same whatever back colour it was given.
    f.run(QStringLiteral("AddButton h, \"OK\", 10, 120, 80, 25, 11, , \"\", &H0000FF\n"
                         "AddButton h, \"OK\", 100, 120, 80, 25, 12, , \"\", &HFF0000"));
    EXPECT_EQ(f.control(1, 11)->grab().toImage(), f.control(1, 12)->grab().toImage());
}

TEST(ScriptDialogs, ItemMembers)
{
    DialogFixture f;
    f.standardDialog();
    const QString logBefore = f.errorLog();
    // Nothing selected: the text form fails (one log line), the position form gives -1.
    EXPECT_EQ(f.text(QStringLiteral("GetListItem(4)")), QString());
    EXPECT_EQ(f.text(QStringLiteral("GetListItem(4, 4, 1)")), QStringLiteral("-1"));
    const QString log = f.errorLog().mid(logBefore.size());
    EXPECT_EQ(log.count(QLatin1String("Function: GetListItem")), 1) << log.toStdString();
    f.run(QStringLiteral("SetListItem 4, 2, "));
    EXPECT_EQ(f.text(QStringLiteral("GetListItem(4, , 1)")), QStringLiteral("2"));
    EXPECT_EQ(f.text(QStringLiteral("GetListItem(4)")), QStringLiteral("three"));
    EXPECT_EQ(f.number(QStringLiteral("TotalItems(4, 4)")), 3);
    f.run(QStringLiteral("RemoveItem 4, 4, 0"));
    EXPECT_EQ(f.number(QStringLiteral("TotalItems(4, 4)")), 2);
    // The kind comes from the script: the wrong one does nothing.
    EXPECT_EQ(f.number(QStringLiteral("TotalItems(4, 5)")), 0);
    f.run(QStringLiteral("ClearItems 4, 4"));
    EXPECT_EQ(f.number(QStringLiteral("TotalItems(4, 4)")), 0);
    EXPECT_EQ(f.number(QStringLiteral("TotalItems(99, 4)")), 0);

    f.run(QStringLiteral("SetListItem 5, 1, 5"));
    EXPECT_EQ(f.text(QStringLiteral("GetListItem(5, 5)")), QStringLiteral("green"));
    EXPECT_EQ(f.number(QStringLiteral("TotalItems(5, 5)")), 2);
    f.run(QStringLiteral("AddItem 5, 5, \"blue\""));
    // Adding keeps the selection.
    EXPECT_EQ(f.text(QStringLiteral("GetListItem(5, 5)")), QStringLiteral("green"));

    // Text members: no leading blanks, the terminating NUL kept.
    const QChar nul(0);
    EXPECT_EQ(f.text(QStringLiteral("GetText(2)")), QStringLiteral("start") + nul);
    f.run(QStringLiteral("AddItem 1, 1, \"changed\"\nAddItem 2, 2, \"  replaced \"\nAddItem 3, 3, \"new label\""));
    EXPECT_EQ(f.text(QStringLiteral("GetText(1)")), QStringLiteral("OK") + nul);
    EXPECT_EQ(f.text(QStringLiteral("GetText(2)")), QStringLiteral("replaced ") + nul);
    EXPECT_EQ(f.text(QStringLiteral("GetText(3)")), QStringLiteral("new label") + nul);
    EXPECT_EQ(f.text(QStringLiteral("Len(GetText(2)) & Asc(Right(GetText(2), 1))")), QStringLiteral("100"));
    f.run(QStringLiteral("AddItem 2, 2, \"\""));
    EXPECT_EQ(f.text(QStringLiteral("GetText(2)")), QString(nul));
    EXPECT_EQ(f.text(QStringLiteral("GetText(99)")), QString());
    // A long item comes back as far as the 255-character buffer holds it.
    f.run(QStringLiteral("AddItem 4, 4, String(300, \"x\")\nSetListItem 4, 0, 4"));
    EXPECT_EQ(f.text(QStringLiteral("GetListItem(4)")), QString(255, QLatin1Char('x')));
}

TEST(ScriptDialogs, LaterDialogWinsForASharedIdentifier)
{
    DialogFixture f;
    f.run(QStringLiteral("a = CreateDialog(\"A\", 0, 0, 200, 100)\nAddListBox a, 0, 0, 100, 80, 4\n"
                         "b = CreateDialog(\"B\", 0, 0, 200, 100)\nAddListBox b, 0, 0, 100, 80, 4\n"
                         "AddItem 4, 4, \"where?\""));
    EXPECT_EQ(qobject_cast<QListWidget *>(f.control(1, 4))->count(), 0);
    EXPECT_EQ(qobject_cast<QListWidget *>(f.control(2, 4))->count(), 1);
    // Adding to a handle that is no dialog does nothing.
    f.run(QStringLiteral("AddButton 12345, \"x\", 0, 0, 10, 10, 1"));
    EXPECT_EQ(f.host->ScriptObject()->Dialogs().Item(1)->mvarTotalControls, 1);
    EXPECT_EQ(f.host->ScriptObject()->Dialogs().Item(2)->mvarTotalControls, 1);
    // Missing required values: nothing is made, nothing logged.
    const QString log = f.errorLog();
    f.run(QStringLiteral("AddButton a, \"x\", 0, , 10, 10, 1\nAddListBox b, 0, 0, 100, 80, "));
    EXPECT_EQ(f.host->ScriptObject()->Dialogs().Item(1)->mvarTotalControls, 1);
    EXPECT_EQ(f.host->ScriptObject()->Dialogs().Item(2)->mvarTotalControls, 1);
    EXPECT_EQ(f.errorLog(), log);
}

TEST(ScriptDialogs, CloseDialogDestroysTheWindowOnly)
{
    DialogFixture f;
    f.standardDialog();
    QPointer<QWidget> form = f.form(1);
    const qint32 list = ScriptWindows::HandleOf(f.control(1, 4));
    f.run(QStringLiteral("CloseDialog h"));
    EXPECT_FALSE(form->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(ScriptWindows::WidgetOf(list), nullptr);
    // The entry stays: the next dialog is the second.
    EXPECT_EQ(f.host->ScriptObject()->Dialogs().Count(), 1);
    EXPECT_EQ(f.number(QStringLiteral("TotalItems(4, 4)")), 0);
    // The control's window is gone: its text is empty, so only the NUL comes back.
    EXPECT_EQ(f.text(QStringLiteral("GetText(2)")), QString(QChar(0)));
    // A control asked for on the closed dialog gets handle 0 and its entry.
    f.run(QStringLiteral("AddButton h, \"late\", 0, 0, 10, 10, 20, , \"OK\""));
    std::shared_ptr<clsWindow> closed = f.host->ScriptObject()->Dialogs().Item(1);
    EXPECT_EQ(closed->mvarTotalControls, 6);
    EXPECT_EQ(closed->ControlHandle(20), 0);
    f.run(QStringLiteral("g = CreateDialog(\"again\", 0, 0, 100, 100)"));
    EXPECT_EQ(f.host->ScriptObject()->Dialogs().Count(), 2);
    // Closing from inside the dialog's own event.
    f.host->SE().Module(2).AddCode(QStringLiteral("Sub Quit_Clicked()\n  CloseDialog g\nEnd Sub\n"));
    f.run(QStringLiteral("AddButton g, \"quit\", 0, 0, 50, 20, 1, , \"Quit\"\nShowDialog g"));
    QPointer<QWidget> second = f.form(2);
    QTest::mouseClick(f.control(2, 1), Qt::LeftButton);
    EXPECT_FALSE(second->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

TEST(ScriptDialogs, WindowMessagesReachOnlyTheProgramsWindows)
{
    DialogFixture f;
    f.standardDialog();
    const qint32 list = ScriptWindows::HandleOf(f.control(1, 4));
    const qint32 button = ScriptWindows::HandleOf(f.control(1, 1));
    const qint32 dialog = f.number(QStringLiteral("h"));
    EXPECT_EQ(f.number(QStringLiteral("API_SendMessageByString(%1, &H180, 0, \"four\")").arg(list)), 3);
    EXPECT_EQ(f.number(QStringLiteral("API_SendMessage(%1, &H180, 0, \"five\")").arg(list)), 4);
    EXPECT_EQ(f.number(QStringLiteral("API_SendMessageLong(%1, &H18B, 0, 0)").arg(list)), 5);
    EXPECT_EQ(f.text(QStringLiteral("API_SendMessageString(%1, &H18B, 0, 0)").arg(list)), QStringLiteral("5"));
    EXPECT_EQ(f.number(QStringLiteral("API_SendMessageByString(%1, &H1A2, -1, \"THREE\")").arg(list)), 2);
    EXPECT_EQ(f.number(QStringLiteral("API_SendMessageLong(%1, &H186, 9, 0)").arg(list)), -1);
    // A text the window writes back is not handed to the script; the
    // length is.
    EXPECT_EQ(f.number(QStringLiteral("API_SendMessageByString(%1, &HD, 100, \"\")").arg(button)), 2);
    EXPECT_EQ(f.number(QStringLiteral("API_SendMessageByString(%1, &HC, 0, \"Go\")").arg(button)), 1);
    EXPECT_EQ(f.text(QStringLiteral("API_GetWindowText(%1, \"\", 2)").arg(button)), QStringLiteral("G"));
    EXPECT_EQ(f.text(QStringLiteral("API_GetWindowText(%1, \"\", 0)").arg(button)), QString());
    EXPECT_EQ(f.text(QStringLiteral("API_GetWindowText(%1, \"\", 100)").arg(dialog)), QStringLiteral("Test"));

    // Finding windows: "NULL" leaves a part out.
    EXPECT_EQ(f.number(QStringLiteral("API_FindWindow(\"frmDialog\", \"Test\")")), dialog);
    EXPECT_EQ(f.number(QStringLiteral("API_FindWindow(\"NULL\", \"test\")")), dialog);
    EXPECT_EQ(f.number(QStringLiteral("API_FindWindow(\"FRMDIALOG\", \"null\")")), dialog);
    EXPECT_EQ(f.number(QStringLiteral("API_FindWindow(\"NULL\", \"NULL\")")), 0);
    EXPECT_EQ(f.number(QStringLiteral("API_FindWindow(\"frmDialog\", \"Other\")")), 0);
    EXPECT_EQ(f.number(QStringLiteral("API_FindWindowEx(%1, 0, \"button\", \"Go\")").arg(dialog)), button);
    EXPECT_EQ(f.number(QStringLiteral("API_FindWindowEx(%1, %2, \"button\", \"Go\")").arg(dialog).arg(button)), 0);
    EXPECT_EQ(f.number(QStringLiteral("API_FindWindowEx(%1, 0, \"listbox\", \"\")").arg(dialog)), list);
    // "NULL" is a text like any other here.
    EXPECT_EQ(f.number(QStringLiteral("API_FindWindowEx(%1, 0, \"button\", \"NULL\")").arg(dialog)), 0);
    // A closed window answers nothing.
    f.run(QStringLiteral("CloseDialog h"));
    EXPECT_EQ(f.number(QStringLiteral("API_SendMessageLong(%1, &H18B, 0, 0)").arg(list)), 0);
    EXPECT_EQ(f.number(QStringLiteral("API_FindWindow(\"frmDialog\", \"Test\")")), 0);
}

TEST(ScriptDialogs, ActiveWindowName)
{
    DialogFixture f;
    f.standardDialog();
    QWidget *form = f.form(1);
    form->activateWindow();
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    EXPECT_EQ(f.text(QStringLiteral("GetActiveWindowName()")), QStringLiteral("Test") + QChar(0));
}

} // namespace
