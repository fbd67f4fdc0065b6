// The address and transfer helpers: number and dotted forms, signed and
// unsigned readings, acknowledgement positions, file blocks and look-ups.
#include <QTcpServer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "dcc/AddressHelpers.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/frmConsole.h"

namespace {

qint32 errorNumberOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const RuntimeError &e) {
        return e.number();
    }
    return 0;
}

TEST(AddressNumbers, DottedAndNumberFormsBothWays)
{
    struct Case {
        qint64 number;
        const char *dotted;
    };
    const Case cases[] = {
        {0, "0.0.0.0"},
        {1024, "0.0.4.0"},
        {-1, "255.255.255.255"},
        {qint64(0xC0A80001u) - (qint64(1) << 32), "192.168.0.1"},
        {0x7FFFFFFF, "127.255.255.255"},
        {-2147483647 - 1, "128.0.0.0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NumberToAddress(c.number), QLatin1String(c.dotted)) << c.number;
        EXPECT_EQ(AddressToNumber(QLatin1String(c.dotted)), qint32(c.number)) << c.dotted;
    }
    // The unsigned reading of an offer gives the same address.
    EXPECT_EQ(NumberToAddress(3232235521LL), QStringLiteral("192.168.0.1"));
    EXPECT_LT(AddressToNumber(QStringLiteral("192.168.0.1")), 0);
}

TEST(AddressNumbers, TextThatIsNoAddressGivesMinusOne)
{
    for (const char *text : {"", "no address", "256.1.1.1", "1.2.3.4.5", "a.b.c.d"})
        EXPECT_EQ(AddressToNumber(QLatin1String(text)), -1) << text;
    // The forms the system parser accepts besides four parts.
    EXPECT_EQ(AddressToNumber(QStringLiteral("127.1")), 0x7F000001);
    EXPECT_EQ(AddressToNumber(QStringLiteral("0x7f.0.0.1")), 0x7F000001);
}

TEST(AddressNumbers, SignedAndUnsignedReadings)
{
    EXPECT_EQ(UnsignedValue(-1), 4294967295LL);
    EXPECT_EQ(UnsignedValue(0), 0);
    EXPECT_EQ(UnsignedValue(-2147483647 - 1), 2147483648LL);
    EXPECT_EQ(SignedValue(4294967295.0), -1);
    EXPECT_EQ(SignedValue(2147483648.0), -2147483647 - 1);
    EXPECT_EQ(SignedValue(2147483647.0), 2147483647);
    EXPECT_EQ(SignedValue(2.5), 2); // half to even
    EXPECT_EQ(SignedValue(3.5), 4);
    for (double bad : {4294967296.0, -1.0, -0.5})
        EXPECT_EQ(errorNumberOf([&] { SignedValue(bad); }), 6) << bad;
    // Rounding that reaches 2^32 overflows too.
    EXPECT_EQ(errorNumberOf([] { SignedValue(4294967295.7); }), 6);
}

TEST(AddressNumbers, BytesToAddressTakesFourBytes)
{
    EXPECT_EQ(BytesToAddress(QByteArray("\xC0\xA8\x00\x01", 4)), QStringLiteral("192.168.0.1"));
    EXPECT_EQ(BytesToAddress(QByteArray("\xFF\xFF\xFF\xFF", 4)), QStringLiteral("255.255.255.255"));
    EXPECT_EQ(BytesToAddress(QByteArray("\x01", 1)), QStringLiteral("1.0.0.0"));
}

TEST(Positions, EncodeAndDecodeAreBigEndian)
{
    EXPECT_EQ(EncodePosition(1024), QByteArray("\x00\x00\x04\x00", 4));
    EXPECT_EQ(DecodePosition(QByteArray("\x00\x00\x04\x00", 4)), 1024);
    EXPECT_EQ(DecodePosition(QByteArray()), 0);
    EXPECT_EQ(EncodePosition(0), QByteArray(4, '\0'));
    // Three bytes weigh as the first three of four.
    EXPECT_EQ(DecodePosition(QByteArray("\x01\x02\x03", 3)), 0x01020300);
    EXPECT_EQ(errorNumberOf([] { EncodePosition(-1); }), 5);
}

TEST(Positions, PassTwoGibibytesWithoutOverflow)
{
    // A first byte of 128 is a position of 2 GiB: a 64-bit value, not an error.
    EXPECT_EQ(DecodePosition(QByteArray("\x80\x00\x00\x00", 4)), 2147483648LL);
    EXPECT_EQ(DecodePosition(QByteArray("\xFF\xFF\xFF\xFF", 4)), 4294967295LL);
    EXPECT_EQ(EncodePosition(2147483648LL), QByteArray("\x80\x00\x00\x00", 4));
    // Past 4 GiB the acknowledgement wraps, as peers count it.
    EXPECT_EQ(EncodePosition((qint64(1) << 32) + 5), QByteArray("\x00\x00\x00\x05", 4));
    for (qint64 value : {qint64(1), qint64(65535), qint64(16777216), qint64(3000000000LL)})
        EXPECT_EQ(DecodePosition(EncodePosition(value)), value) << value;
}

TEST(FileBlocks, BlockAtOffsetAndEnd)
{
    TempProgramFolder folder;
    folder.write(QStringLiteral("ten.bin"), QByteArray("0123456789"));
    folder.write(QStringLiteral("empty.bin"), QByteArray());
    // Every byte value passes unchanged.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    folder.write(QStringLiteral("bytes.bin"), all);
    const QString ten = folder.file(QStringLiteral("ten.bin"));

    program().DccPacketSize = 1024;
    EXPECT_EQ(ReadFileBlock(ten, 0), QByteArray("0123456789"));
    EXPECT_EQ(ReadFileBlock(ten, 7), QByteArray("789"));
    EXPECT_EQ(ReadFileBlock(ten, 10), QByteArray());
    EXPECT_EQ(ReadFileBlock(ten, 11), QByteArray());
    EXPECT_EQ(ReadFileBlock(folder.file(QStringLiteral("empty.bin")), 0), QByteArray());
    program().DccPacketSize = 4;
    EXPECT_EQ(ReadFileBlock(ten, 2), QByteArray("2345"));
    EXPECT_EQ(ReadFileBlock(ten, 2, 3), QByteArray("234"));
    EXPECT_EQ(ReadFileBlock(folder.file(QStringLiteral("bytes.bin")), 0, 256), all);
    // The file is closed after every block: it can be removed at once.
    EXPECT_TRUE(QFile::remove(ten));
    EXPECT_EQ(errorNumberOf([&] { ReadFileBlock(ten, 0); }), 53);
    // A FIFO in the sent file's place is refused, not waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(ten).constData(), 0600), 0);
    EXPECT_EQ(errorNumberOf([&] { ReadFileBlock(ten, 0); }), 75);
}

// Records the console's lines.
class ConsoleStub : public QObject, public ChildWindow {
public:
    WindowKind Kind() const override { return WindowKind::Console; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return level; }
    void setEventTrigger(int l) override { level = l; }
    void AddTextForConnection(const QString &text, int key, int color) override
    {
        lines << QString::number(key) + QLatin1Char(':') + text;
    }
    QStringList lines;
    int level = 0;
};

TEST(LookUps, ResolveAndReportByKey)
{
    TempProgramFolder folder;
    Program &p = program();
    p.OpenWindows = std::make_shared<WindowRegistry>();
    ConsoleStub console;
    p.OpenWindows->Add(WindowKey::Console(), &console);
    p.ActiveWindow = &console;

    EXPECT_EQ(ResolveAddress(QStringLiteral("localhost"), -1), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ResolveAddress(QStringLiteral("10.1.2.3"), -1), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(ResolveHostName(QStringLiteral("127.0.0.1"), -1), QStringLiteral("localhost"));
    EXPECT_TRUE(console.lines.isEmpty());

    // A name that cannot resolve (never sent to a name server).
    EXPECT_EQ(ResolveAddress(QString(), -1), QString());
    EXPECT_TRUE(console.lines.isEmpty());
    // A connection key prints for that connection (not the current one: its console view).
    EXPECT_EQ(ResolveAddress(QString(), 7), QString());
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_EQ(console.lines[0], QStringLiteral("7:* Unable to resolve Address "));
}

TEST(LookUps, KeyZeroWritesIntoTheConsolesFirstViewWithoutATimeStamp)
{
    TempProgramFolder folder;
    Program &p = program();
    p.OpenWindows = std::make_shared<WindowRegistry>();
    p.Settings.UseTimeStamp = true;
    p.Settings.TimeStampFormat = QStringLiteral("[hh:nn]");
    frmConsole console;
    console.Register(WindowKey::Console());
    EXPECT_EQ(ResolveAddress(QString(), 0), QString());
    EXPECT_EQ(console.View(0)->toPlainText().trimmed(), QStringLiteral("* Unable to resolve Address"));
    // No address, or the broadcast address: nothing at all.
    for (const char *text : {"255.255.255.255", "not an address"})
        EXPECT_EQ(ResolveHostName(QLatin1String(text), 0), QString()) << text;
    EXPECT_EQ(console.View(0)->toPlainText().count(QStringLiteral("Unable")), 1);
    p.Settings.UseTimeStamp = false;
}

TEST(LookUps, LocalAddressIsTheIrcSocketsOwnAddress)
{
    // Without a connection: an address of the machine's interfaces, never
    // the loopback answer of a host-name look-up.
    const QString fallback = LocalAddress();
    EXPECT_NE(fallback, QStringLiteral("127.0.1.1"));
    EXPECT_FALSE(LocalHostName().isEmpty());

    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    Program &p = program();
    p.Connections = std::make_shared<colServerList>();
    clsServer *server = p.Connections->Add(3)->Server();
    p.CurrentServerKey = 3;
    TempProgramFolder folder;
    p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    WriteINI(p.MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("ReconnectTimeOut"), QStringLiteral("10"));
    server->setServerSetting(0, QStringLiteral("127.0.0.1"));
    server->setServerSetting(4, QString::number(listener.serverPort()));
    server->setServerSetting(5, QStringLiteral("velident"));
    server->setServerSetting(9, QStringLiteral("velnick"));
    server->setIdentPort(0);
    server->SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return server->SocketIsConnected(); }, 5000));
    EXPECT_EQ(LocalAddress(), QStringLiteral("127.0.0.1"));
    // Another current key still finds the connected socket.
    p.CurrentServerKey = 0;
    EXPECT_EQ(LocalAddress(), QStringLiteral("127.0.0.1"));
    server->SetConnectedState(false);
}

} // namespace
