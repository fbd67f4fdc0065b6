// The script input box, driven by keys and clicks offscreen.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

#include "scripting/ScriptInputBox.h"
#include "scripting/clsScriptEnvironment.h"
#include "support/ModalGuard.h"

namespace {

// Shows a box through CallInpBox and lets drive() work it while it is open.
QString Answer(const std::function<void(frmInputbox *)> &drive, const QString &prompt = QStringLiteral("Name?"),
               const QString &title = QStringLiteral("Ask"))
{
    clsInput input;
    // The driver is bound to this box before it is shown, so the test relies on CallInpBox showing
    // the same one.
    frmInputbox *box = input.Box();
    // CallInpBox returns only once the box is answered, so the driver has to be queued beforehand.
    // A zero timer fires when an event loop runs, here the one that keeps the box open. With box
    // as its context, the timer does nothing if the box is already gone.
    QTimer::singleShot(0, box, [box, drive] {
        // Keys sent to a window that is not yet shown could get lost. If it does not appear,
        // rejecting the box lets CallInpBox return instead of waiting for good.
        if (!QTest::qWaitForWindowExposed(box)) {
            box->reject();
            return;
        }
        drive(box);
        // Whatever the driver did, never leave a modal box behind.
        if (box->isVisible())
            box->reject();
    });
    return input.CallInpBox(prompt, title);
}

TEST(ScriptInputBox, OkCancelAndCloseGiveTheirAnswers)
{
    QString shownTitle, shownPrompt;
    // Title and prompt are copied inside the driver because the clsInput is gone once Answer
    // returns.
    EXPECT_EQ(Answer([&](frmInputbox *box) {
                  shownTitle = box->windowTitle();
                  shownPrompt = box->lblPrompt->text();
                  QTest::keyClicks(box->txtValue, QStringLiteral("hello"));
                  QTest::mouseClick(box->cmdok, Qt::LeftButton);
              }),
              QStringLiteral("hello"));
    EXPECT_EQ(shownTitle, QStringLiteral("Ask"));
    EXPECT_EQ(shownPrompt, QStringLiteral("Name?"));
    EXPECT_EQ(Answer([](frmInputbox *box) {
                  QTest::keyClicks(box->txtValue, QStringLiteral("typed"));
                  QTest::mouseClick(box->cmdcancel, Qt::LeftButton);
              }),
              QString());
    // OK with nothing typed gives the same empty string as Cancel, so a caller cannot tell the two
    // apart.
    EXPECT_EQ(Answer([](frmInputbox *box) { QTest::mouseClick(box->cmdok, Qt::LeftButton); }), QString());
    EXPECT_EQ(Answer([](frmInputbox *box) {
                  QTest::keyClicks(box->txtValue, QStringLiteral("typed"));
                  box->close();
              }),
              QString());
}

TEST(ScriptInputBox, EnterActsAsOkWhateverTheShiftStateAndEscapeStays)
{
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier),
                                       Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        // Starts as false, so a driver that did not run fails the check as well.
        bool stayed = false;
        EXPECT_EQ(Answer([&](frmInputbox *box) {
                      QTest::keyClicks(box->txtValue, QStringLiteral("line"));
                      // Escape must neither close the box nor clear the text: the answer is still
                      // "line" afterwards.
                      QTest::keyClick(box->txtValue, Qt::Key_Escape);
                      stayed = box->isVisible();
                      QTest::keyClick(box->txtValue, Qt::Key_Return, mods);
                  }),
                  QStringLiteral("line"));
        EXPECT_TRUE(stayed);
    }
}

TEST(ScriptInputBox, KeysOfTheTextBox)
{
    // typed is what the key should put at the cursor. An empty string means that no control code
    // may appear.
    struct KeyCase {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString typed;
    };
    const QList<KeyCase> cases{
        {Qt::Key_Tab, {}, QStringLiteral("     ")},
        {Qt::Key_B, Qt::ControlModifier, QString(QChar(2))},
        {Qt::Key_K, Qt::ControlModifier, QString(QChar(3))},
        {Qt::Key_U, Qt::ControlModifier, QString(QChar(31))},
        {Qt::Key_1, Qt::ControlModifier, QString(QChar(1))},
        // With Shift or Alt as well, no code.
        {Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier, QString()},
        {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, QString()},
        {Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier, QString()},
    };
    for (const KeyCase &c : cases) {
        const QString answer = Answer([&](frmInputbox *box) {
            // One step left from the end of "ab" puts the cursor between the letters, so Ctrl+B
            // should give a, character 2, b. This shows that the code goes in at the cursor and
            // not at the end.
            QTest::keyClicks(box->txtValue, QStringLiteral("ab"));
            QTest::keyClick(box->txtValue, Qt::Key_Left);
            QTest::keyClick(box->txtValue, c.key, c.mods);
            QTest::mouseClick(box->cmdok, Qt::LeftButton);
        });
        if (c.typed.isEmpty()) {
            // The text box may do what it does with such a key; it adds no code.
            for (QChar code : {QChar(1), QChar(2), QChar(3), QChar(31)})
                EXPECT_FALSE(answer.contains(code)) << int(c.key) << " " << int(c.mods);
        } else {
            EXPECT_EQ(answer, QStringLiteral("a") + c.typed + QStringLiteral("b")) << int(c.key) << " " << int(c.mods);
        }
    }
    // A code replaces the selection.
    EXPECT_EQ(Answer([](frmInputbox *box) {
                  QTest::keyClicks(box->txtValue, QStringLiteral("abc"));
                  // Shift+Left selects the c, which Ctrl+B then replaces. Key_Enter is the keypad
                  // key and has to accept the box just as Key_Return does.
                  QTest::keyClick(box->txtValue, Qt::Key_Left, Qt::ShiftModifier);
                  QTest::keyClick(box->txtValue, Qt::Key_B, Qt::ControlModifier);
                  QTest::keyClick(box->txtValue, Qt::Key_Enter);
              }),
              QStringLiteral("ab") + QChar(2));
}

TEST(ScriptInputBox, TakesAtMost250Characters)
{
    const QString answer = Answer([](frmInputbox *box) {
        // This leaves room for one more character. Tab inserts five spaces, of which only the
        // first fits (249 + 1 = 250), and "more" adds nothing.
        QTest::keyClicks(box->txtValue, QString(249, QLatin1Char('x')));
        QTest::keyClick(box->txtValue, Qt::Key_Tab);
        QTest::keyClicks(box->txtValue, QStringLiteral("more"));
        QTest::mouseClick(box->cmdok, Qt::LeftButton);
    });
    EXPECT_EQ(answer, QString(249, QLatin1Char('x')) + QLatin1Char(' '));
    // Pasted text is cut at the limit too; its line breaks come back as CR LF.
    const QString pasted = Answer([](frmInputbox *box) {
        QApplication::clipboard()->setText(QStringLiteral("one\ntwo") + QString(300, QLatin1Char('y')));
        box->txtValue->paste();
        QTest::mouseClick(box->cmdok, Qt::LeftButton);
    });
    // Inside the box the line break counts as one character, so "one", the break and "two" take 7
    // of the 250 and 243 y's fit. The answer is one longer, 251, because the break comes back as
    // two characters.
    EXPECT_EQ(pasted, QStringLiteral("one\r\ntwo") + QString(250 - 7, QLatin1Char('y')));
}

TEST(ScriptInputBox, EveryCallShowsAFreshBox)
{
    ScriptEnvironment environment;
    // Each box is answered once the event loop turns; one not found by then
    // is closed by the guard and the test fails.
    ModalGuard guard;
    // A QPointer turns null when its box is deleted, so the later comparison does not rest on a
    // dangling pointer.
    QPointer<frmInputbox> first;
    // InputBox blocks and hands out no pointer to its box, so the timer is set first and looks for
    // the box among the top-level windows.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<frmInputbox *>(w); box && box->isVisible()) {
                first = box;
                QTest::keyClicks(box->txtValue, QStringLiteral("first"));
                QTest::mouseClick(box->cmdok, Qt::LeftButton);
            }
    });
    EXPECT_EQ(environment.InputBox(QStringLiteral("One"), QStringLiteral("T")), QStringLiteral("first"));
    // Starts with a text that no fresh box holds, so the last check fails if the second box is not
    // found.
    QString secondText = QStringLiteral("unset");
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<frmInputbox *>(w); box && box->isVisible()) {
                EXPECT_NE(box, first.data());
                secondText = box->txtValue->toPlainText();
                QTest::mouseClick(box->cmdcancel, Qt::LeftButton);
            }
    });
    EXPECT_EQ(environment.InputBox(QStringLiteral("Two"), QStringLiteral("T")), QString());
    EXPECT_EQ(secondText, QString());
}

} // namespace
