#pragma once
// What the program says when a settings file could not be written (a full
// disk): one error-log line and one console line for each change the user
// made (changes made in one turn of the event loop, such as the settings
// dialog's many keys, count as one). The change is kept by the INI layer and
// written with the next change, or at exit, which this arranges.

#include <QString>

void ReportSettingsNotSaved(const QString &path, const QString &why);
