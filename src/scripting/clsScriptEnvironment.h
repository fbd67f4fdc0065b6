#pragma once
// What the irc object reaches beyond the program-wide services: the channel
// windows (for the nick-mode tests and Nicks), the main window, sounds, the
// shell and the input box. The defaults read the program's own windows; the
// main window may install its own, tests override single members.

#include <QString>
#include <optional>

class QWidget;

// The program's main window among the top-level windows; null without one.
QWidget *MainWindowWidget();

class ScriptEnvironment {
public:
    enum class NickFlag { IrcOp, Op, Voice, HalfOp };

    virtual ~ScriptEnvironment() = default;

    // Channel windows of the connection under the key, in load order: true
    // when one showing the channel (any letter case) lists the nick with the
    // flag set.
    virtual bool NickHasFlag(qint16 connectionKey, const QString &channel, const QString &nick, NickFlag flag);
    // The nicks of the first such window joined by single blanks; nullopt
    // when no such window is open.
    virtual std::optional<QString> ChannelNicks(qint16 connectionKey, const QString &channel);
    // Whether any channel window is open, of any connection.
    virtual bool AnyChannelWindow();

    // The main window, owner of the script's boxes; may be null.
    virtual QWidget *MainWindow();
    // Gives the input line the focus (a key reached the input box's window).
    virtual void FocusInput(const QString &from);

    // Plays a wave file without waiting.
    virtual void PlaySound(const QString &path);
    // Opens a file, folder or address with its program, or starts a program;
    // never through a shell. False when nothing could be started.
    virtual bool OpenWithShell(const QString &target);
    // The script input box; "" when cancelled.
    virtual QString InputBox(const QString &prompt, const QString &title);
    // Milliseconds since the system started, as a 32-bit count.
    virtual qint32 TickCount();
};
