// The service calls with nothing installed and with installed fakes.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontMetrics>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/Program.h"
#include "core/Services.h"
#include "support/ModalGuard.h"
#include "support/TempProgramFolder.h"

namespace {
// Calls the script, identifier, command and question services with nothing installed, with a
// recording interpreter, and with real dialogs. The recorder stores each command as "key:line" and
// its origin at the same index, so a test can compare exactly what arrived. The first two tests
// start from resetProgram, because installed services live in the shared program state.
struct ServicesRecordingInterpreter : CommandInterpreter {
    QStringList lines;
    QList<CommandOrigin> origins;
    void ParseCommands(const QString &line, int key, const CommandContext &context) override
    {
        lines << QStringLiteral("%1:%2").arg(key).arg(line);
        origins << context.origin;
    }
};
} // namespace

TEST(Services, WithNothingInstalledNothingRunsAndOneLineIsLogged)
{
    resetProgram();
    TempProgramFolder dir;
    QDir(dir.path()).mkpath(QStringLiteral("logs"));
    ScriptArgs args{QStringLiteral("line")};
    EXPECT_FALSE(RunScript(false, QStringLiteral("ONTEXT"), args));
    EXPECT_EQ(RunScriptValue(QStringLiteral("OUTTEXT"), args), QString());
    EXPECT_EQ(args.value(0).toString(), QStringLiteral("line"));
    EXPECT_EQ(RunRawHook(QStringLiteral("CHANNEL"), {}, {}, {}, 1), QString());

    // The text is passed by reference: the outer blanks are trimmed in the variable as well as in
    // the result, while $me stays as written.
    QString text = QStringLiteral("  $me says hi  ");
    EXPECT_EQ(ParseIdentifiers(text, 1), QStringLiteral("$me says hi"));
    EXPECT_EQ(text, QStringLiteral("$me says hi"));

    ParseCommands(QStringLiteral("/join #a"), 1);
    const QString log = QString::fromUtf8(dir.read(QStringLiteral("logs/errors.txt")));
    // One line ending in the whole log shows that the script and identifier calls above stayed
    // silent and only ParseCommands reported.
    EXPECT_EQ(log.count(QStringLiteral("\r\n")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("no command interpreter"))) << log.toStdString();
}

TEST(Services, InstalledInterpreterReceivesLineKeyAndOrigin)
{
    Program &p = resetProgram();
    auto rec = std::make_shared<ServicesRecordingInterpreter>();
    p.Commands = rec;
    ParseCommands(QStringLiteral("/part #a"), 3, CommandContext{CommandOrigin::Popup, true, 0});
    ASSERT_EQ(rec->lines, QStringList{QStringLiteral("3:/part #a")});
    EXPECT_EQ(rec->origins.value(0), CommandOrigin::Popup);
}

TEST(Services, QuestionsAreWideEnoughForTheirWholeTitle)
{
    ModalGuard guard;
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QString title = QStringLiteral("DCC Send a File");
    const int titleWidth = QFontMetrics(bold).horizontalAdvance(title);
    int inputWidth = 0, boxWidth = 0;
    // Call this before opening the dialog. The dialog blocks its caller, so the zero timer fires
    // inside its event loop, takes the width and rejects it, which lets the call return. The width
    // variable is held by reference and must still exist then.
    const auto answerWhenShown = [](int &width) {
        QTimer::singleShot(0, [&width] {
            QWidget *modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            width = modal->width();
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        });
    };
    DialogPrompter prompter;
    answerWhenShown(inputWidth);
    // A rejected input box counts as no answer, so the result tests as false.
    EXPECT_FALSE(prompter.InputBox(QStringLiteral("Enter Nickname"), title, QString()));
    // The title and the title bar's icon and buttons beside it.
    EXPECT_GE(inputWidth, titleWidth + 96);
    answerWhenShown(boxWidth);
    prompter.MessageBox(QStringLiteral("Ok"), Prompter::OkOnly, title);
    EXPECT_GE(boxWidth, titleWidth + 96);
}
