// The file a /dcc send or -send line names: where it is looked for and what
// is said when it is not there.
#include <QDir>

#include "CommandFixture.h"

#include "core/SettingsSchema.h"

namespace {

class DccOfferCommandsTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        connectServer(1);
        program().CurrentServerKey = 1;
        sendFolder = folder.file(QStringLiteral("send/"));
        QDir().mkpath(sendFolder + QStringLiteral("a folder"));
        folder.write(QStringLiteral("send/a.txt"), "hello");
        WriteKey(program().MainIniPath, Ini::Dcc::SendFolder, sendFolder);
    }

    QString sendFolder;
};

TEST_F(DccOfferCommandsTest, TheFileNamedAfterTheThirdBlank)
{
    const auto missing = [&](const QString &file) {
        return QStringLiteral("* The File '") + sendFolder + file + QStringLiteral("' does not exist - Can not send @12");
    };
    const struct {
        QString line;
        QStringList shown;
    } rows[] = {
        // A silent send needs the third blank; what follows it stands as typed.
        {QStringLiteral("/dcc -send bob"), {QStringLiteral("* No DCC File specified. Needed for silent DCC Send @12")}},
        {QStringLiteral("/dcc -send bob "), {missing(QString())}},
        {QStringLiteral("/dcc -send bob  a.txt"), {missing(QStringLiteral(" a.txt"))}},
        {QStringLiteral("/dcc -send bob a folder"), {missing(QStringLiteral("a folder"))}},
        // An open send drops the blanks around the name, and only blanks.
        {QStringLiteral("/dcc send bob a.txt\t"), {missing(QStringLiteral("a.txt\t"))}},
        {QStringLiteral("/dcc send bob a folder "), {missing(QStringLiteral("a folder"))}},
    };
    for (const auto &row : rows) {
        run(row.line);
        EXPECT_EQ(takeShown(true), row.shown) << row.line.toStdString();
    }
    EXPECT_TRUE(sent(1).isEmpty());
}

} // namespace
