#pragma once
// Decisions of the main window's start-up that need no window: whether the
// weekly update check runs, the first-start wizard's arguments, the texts of
// the welcome, the update notice and the first activation's auto-connect.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/Program.h"

// The caption of the main window and the first welcome line.
inline constexpr const char *MainCaption = "Velmora Version 5.50 Build 010905";
// The version the program files embed (major.minor.revision).
inline constexpr const char *ProgramFileVersion = "5.50.0";

struct UpdateGate {
    bool menuTicked = false; // "Check for Update on Startup"
    bool runCheck = false;
    bool badDate = false; // CheckDate did not read as a date (logged; the check runs)
};
// CheckNew exactly "1" enables the check; it runs when CheckDate is empty,
// unreadable, or 7 or more days back. Dates are "mm/dd/yyyy" whatever the
// locale.
UpdateGate DecideUpdateCheck(const QString &checkNew, const QString &checkDate, const QDate &today);
QString CheckDateText(const QDate &date);

// The wizard's arguments. With profiles on, the profile's name, taken from the
// last argument of the program's command line (the profile's channel file,
// "<name>_channel.ini", reduced to its file name); otherwise none.
// The number a settings text starts with (0 when none): an optional sign and
// digits, as the start-up reads flags and counts.
int LeadingNumber(const QString &text);

QStringList WizardArguments(bool profilesOn, const QStringList &programArguments);

struct ConsoleLine {
    QString text;
    int color = 0;
};
// The five welcome lines: white on a black console, else black.
QList<ConsoleLine> WelcomeLines(const ColorSlotArray &colors);
// The three lines of the update notice from update2.inf's Version and DOR
// (a date "mm/dd/yyyy", shown "mmm dd yyyy"); red, or black on red.
// packageName: the system package that installed the program (empty: none);
// its updates come from the package manager, not from F12.
QList<ConsoleLine> UpdateNoticeLines(const ColorSlotArray &colors, const QString &version, const QString &dor,
                                     const QString &packageName = QString());

// The favourites to connect at the first activation, in list order: the keys
// 0..count-1 whose entry has AutoStartup set. None when the program was
// started with a command line that is not a set of profile switches.
QList<int> AutoConnectKeys(bool hasCommandLine, bool profileMode);
