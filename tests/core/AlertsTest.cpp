// Sound and flash alerts of new chat lines.
#include <gtest/gtest.h>

#include "core/Alerts.h"
#include "core/ChatServices.h"
#include "core/ChatView.h"
#include "core/Program.h"

namespace {

// The least a ChildWindow needs for these tests: a kind to choose the sound by and a LastBeep the
// test can set and read directly. The other methods return fixed values or do nothing.
struct Host : ChildWindow {
    explicit Host(WindowKind k) : kind(k) {}
    WindowKind Kind() const override { return kind; }
    QObject *Object() override { return nullptr; }
    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}
    qint64 LastBeep() const override { return lastBeep; }
    void setLastBeep(qint64 tick) override { lastBeep = tick; }
    WindowKind kind;
    qint64 lastBeep = 0;
};

// The desktop as the alerts see it, recording what they do.
struct Desktop {
    bool foreground = false;
    bool tray = false;
    // Effects are recorded in order, so a comparison with the whole list also catches an alert
    // that came twice or was not wanted.
    QStringList done;
    // The hooks capture this object, so it must be alive whenever AlertNewLine runs. A later
    // Desktop replaces them with its own, which is why each case can start with an empty record.
    Desktop()
    {
        ChatServices &s = chatServices();
        s.IsForeGround = [this] { return foreground; };
        s.InSystemTray = [this] { return tray; };
        s.FlashTheTrayIcon = [this] { done << QStringLiteral("tray"); };
        s.FlashMainWindow = [this] { done << QStringLiteral("flash"); };
        s.PlaySound = [this](const QString &f) { done << QStringLiteral("play ") + f; };
    }
};

// Each kind gets its own file name, so the recorded "play" entry shows which setting was used.
void soundsOn(GlobalSettings &s)
{
    s.PlayConsoleWavFile = s.PlayChannelWavFile = s.PlayQueryWavFile = true;
    s.ConsoleWavFile = QStringLiteral("c.wav");
    s.ChannelWavFile = QStringLiteral("ch.wav");
    s.QueryWavFile = QStringLiteral("q.wav");
}

} // namespace

// Sounds and the taskbar flash are switched on and the last beep is long past, so only the
// foreground state can keep things quiet.
TEST(Alerts, NothingWhileInTheForeground)
{
    Desktop d;
    d.foreground = true;
    soundsOn(program().Settings);
    program().Settings.FlashToolBar = true;
    Host host(WindowKind::Channel);
    // A start value other than 0 shows that LastBeep is left alone too, not just that no sound is
    // played.
    host.lastBeep = 5;
    ChatView view(ChatViewRole::Channel);
    view.setHost(&host);
    AlertNewLine(&view, 100000);
    EXPECT_TRUE(d.done.isEmpty());
    EXPECT_EQ(host.lastBeep, 5);
}

// The view has no host here, so flashing must work without one.
TEST(Alerts, FlashingByTrayState)
{
    struct Case {
        bool tray, flashTray, flashToolBar;
        QStringList done;
    };
    const Case cases[] = {
        {false, false, true, {QStringLiteral("flash")}},
        {false, true, false, {}},
        {true, true, true, {QStringLiteral("tray")}},
        {true, false, true, {}}, // in the tray the taskbar flash never runs
    };
    for (const Case &c : cases) {
        Desktop d;
        d.tray = c.tray;
        program().Settings.FlashTrayIcon = c.flashTray;
        program().Settings.FlashToolBar = c.flashToolBar;
        ChatView view(ChatViewRole::Other);
        AlertNewLine(&view, 1000);
        EXPECT_EQ(d.done, c.done) << c.tray << c.flashTray << c.flashToolBar;
    }
}

TEST(Alerts, SoundsWaitForQuietPerWindow)
{
    Desktop d;
    GlobalSettings &s = program().Settings;
    soundsOn(s);
    // The setting is in seconds while the ticks are in milliseconds, so the quiet time needed is
    // 10000 ticks.
    s.WaitForNextSound = 10;
    Host channel(WindowKind::Channel);
    ChatView view(ChatViewRole::Channel);
    view.setHost(&channel);
    // LastBeep starts at 0, so the first line comes 1000000 ms after it and is far past the wait.
    const qint64 t0 = 1000000;
    AlertNewLine(&view, t0);          // after a long silence: plays
    AlertNewLine(&view, t0 + 3000);   // 3 s later: quiet
    // The gap is counted from the line at 3000, which was quiet but renewed LastBeep: 13000 - 3000
    // = 10000. A gap of exactly the wait is enough to play.
    AlertNewLine(&view, t0 + 13000);  // 10 s after the second: plays
    AlertNewLine(&view, t0 + 22000);  // 9 s: quiet, and renews LastBeep
    AlertNewLine(&view, t0 + 31000);  // 9 s again: still quiet
    EXPECT_EQ(d.done, (QStringList{QStringLiteral("play ch.wav"), QStringLiteral("play ch.wav")}));
    EXPECT_EQ(channel.lastBeep, t0 + 31000);
}

TEST(Alerts, SoundByWindowKind)
{
    struct Case {
        WindowKind kind;
        QStringList done;
        bool beepRenewed;
    };
    // The views in these rows all have the role Other, so the sound must follow the host's kind
    // and not the view's role.
    const Case cases[] = {
        {WindowKind::Console, {QStringLiteral("play c.wav")}, true},
        {WindowKind::Query, {QStringLiteral("play q.wav")}, true},
        {WindowKind::DccChat, {}, false}, // DCC chats flash but never sound
        {WindowKind::Debug, {}, false},
    };
    for (const Case &c : cases) {
        Desktop d;
        soundsOn(program().Settings);
        program().Settings.FlashToolBar = false;
        Host host(c.kind);
        ChatView view(ChatViewRole::Other);
        view.setHost(&host);
        AlertNewLine(&view, 50000);
        EXPECT_EQ(d.done, c.done) << int(c.kind);
        // A new Host has LastBeep 0, so any other value means it was renewed.
        EXPECT_EQ(host.lastBeep != 0, c.beepRenewed) << int(c.kind);
    }

    // Switch on with an empty file: no sound, but LastBeep is renewed.
    Desktop d;
    // The sound switches are still on from the last pass of the loop, so only the file name is
    // missing.
    program().Settings.QueryWavFile.clear();
    Host query(WindowKind::Query);
    ChatView view(ChatViewRole::Query);
    view.setHost(&query);
    AlertNewLine(&view, 7000);
    EXPECT_TRUE(d.done.isEmpty());
    EXPECT_EQ(query.lastBeep, 7000);
    // Switch off: LastBeep stays.
    program().Settings.PlayQueryWavFile = false;
    // A renewal would leave 9000 here; the 7000 from the call before must stay.
    AlertNewLine(&view, 9000);
    EXPECT_EQ(query.lastBeep, 7000);
}
