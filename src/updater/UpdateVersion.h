#pragma once
// Version texts as the update files and command lines carry them.

#include <QList>
#include <QString>

// The leading run of dot-separated numbers of a version text: blanks before
// it are skipped, everything after it is ignored. "5.50.0001 beta" gives
// 5, 50, 1; a text that does not begin with a number gives 0.
QList<qint64> VersionParts(const QString &text);

// Component by component, a missing component counting as 0 (5.5 = 5.5.0,
// 5.10 > 5.9). Not as decimal numbers: the versions are major.minor, and
// read as decimals minor 10 came before minor 9 (an older release offered
// as an update) and minor 5 equalled minor 50. Negative, zero or positive
// like strcmp.
int CompareVersions(const QString &a, const QString &b);

// The installed version from the Updater's command line: the text before the
// first comma; empty when its leading number is 0, "0.0" too (the caller
// then reads the main program's file version).
QString InstalledVersionArgument(const QString &commandLine);

// A program file's version text as the Updater shows it: "5.05" and
// "5.05.0001" read as "5.50" (the second decimal digit was the minor's
// tens); anything else stays as it is (the rule is for "d.0d": applied to
// any third character "0" it turned 5.0.0 into 5..0).
QString NormaliseFileVersion(const QString &fileVersion);
