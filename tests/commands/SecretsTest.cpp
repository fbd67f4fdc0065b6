// What the error log and the echoes may show of command lines that carry
// secrets.
#include <gtest/gtest.h>

#include "CommandFixture.h"
#include "commands/CommandSecrets.h"

namespace {

// Compares command lines with their masked forms, first whole lines through MaskSecretsInLine,
// then a target and its message through MaskMessageToService. A whole line may wrap another
// command, as /scid, /timer and /raw do, and the mask has to reach the inner one. What is not
// secret must come back unchanged, so that logs stay readable.
TEST(CommandSecrets, SecretParametersAreMasked)
{
    // The mask has eight asterisks whatever the length of the secret, and it covers the rest of
    // the line: "/PASS  hunter2 more" loses both words but keeps its two blanks. Words before the
    // secret stay, as "admin" does after /oper, and with nothing after it "/oper admin" is
    // unchanged. Bold codes around "identify" do not hide it from the match. "/scid 2 oper" comes
    // back with a slash before oper.
    const QList<std::pair<QString, QString>> cases = {
        {"/pass hunter2", "/pass ********"},
        {"/PASS  hunter2 more", "/PASS  ********"},
        {"/oper admin hunter2", "/oper admin ********"},
        {"/oper admin", "/oper admin"},
        {"/identify hunter2", "/identify ********"},
        {"/auth GateKeeper I :token", "/auth ********"},
        {"/msg nickserv identify hunter2", "/msg nickserv identify ********"},
        {"/msg NickServ@services.net IDENTIFY me hunter2", "/msg NickServ@services.net IDENTIFY ********"},
        {"/msg chanserv identify #chan hunter2", "/msg chanserv identify #chan ********"},
        {"/msg nickserv set password new1", "/msg nickserv set password ********"},
        {"/msg nickserv,bob ghost me hunter2", "/msg nickserv,bob ghost ********"},
        {"/query NickServ register hunter2 me@mail", "/query NickServ register ********"},
        {"/msg nickserv help", "/msg nickserv help"},
        {"/msg bob identify hunter2", "/msg bob identify hunter2"},
        {"/ns identify hunter2", "/ns identify ********"},
        {"/nickserv ghost me hunter2", "/nickserv ghost ********"},
        {"/cs identify #c hunter2", "/cs identify #c ********"},
        {"/raw PASS hunter2", "/raw PASS ********"},
        {"/quote OPER admin hunter2", "/quote OPER admin ********"},
        {"/raw PRIVMSG NickServ :IDENTIFY hunter2", "/raw PRIVMSG NickServ :IDENTIFY ********"},
        {"/raw PRIVMSG NickServ :\x02identify\x02 hunter2", "/raw PRIVMSG NickServ :\x02identify\x02 ********"},
        {"/raw NICKSERV IDENTIFY hunter2", "/raw NICKSERV IDENTIFY ********"},
        {"/scid 2 /msg nickserv identify hunter2", "/scid 2 /msg nickserv identify ********"},
        {"/scid 2 oper admin hunter2", "/scid 2 /oper admin ********"},
        {"/timer t1 1 5 /msg nickserv identify hunter2", "/timer t1 1 5 /msg nickserv identify ********"},
        {"//msg nickserv identify hunter2", "//msg nickserv identify ********"},
        {"/join #a key", "/join #a key"},
        {"PASS hunter2", "PASS ********"},
        {"AUTHENTICATE dXNlcg==", "AUTHENTICATE ********"},
        {"NOTICE nickserv identify hunter2", "NOTICE nickserv identify ********"},
        {"hello identify hunter2", "hello identify hunter2"},
    };
    for (const auto &[line, masked] : cases)
        EXPECT_EQ(MaskSecretsInLine(line), masked) << line.toStdString();
}

TEST(CommandSecrets, MessagesToServices)
{
    // The short form "id" counts as identify.
    EXPECT_EQ(MaskMessageToService(QStringLiteral("NickServ"), QStringLiteral("id hunter2")),
              QStringLiteral("id ********"));
    // The target alone does not cause masking; the first word of the message must be one that
    // carries a secret.
    EXPECT_EQ(MaskMessageToService(QStringLiteral("ChanServ"), QStringLiteral("op #a me")),
              QStringLiteral("op #a me"));
    // With the leading # the target is a channel and not the service, so the text stays visible.
    EXPECT_EQ(MaskMessageToService(QStringLiteral("#nickserv"), QStringLiteral("identify hunter2")),
              QStringLiteral("identify hunter2"));
}

} // namespace
