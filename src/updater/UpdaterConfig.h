#pragma once
// Where the Updater and the main window's check fetch from and whose key
// they trust: settings in [Updater] of the program folder's velmora.ini,
// with built-in defaults.

#include <QByteArray>
#include <QString>
#include <QUrl>

struct UpdaterConfig {
    // Scheme, host, optional port and path prefix of the update host.
    QString UpdateHost;
    // The release key's public half (32 bytes); empty when the setting is
    // not a key, so that nothing verifies.
    QByteArray PublicKey;
    // Transfer limits.
    int IdleTimeoutMs = 30000;
    int CheckDeadlineMs = 20000;

    static UpdaterConfig Read(const QString &programFolder);
    // The address of a file at the root of the update host (name is
    // percent-encoded).
    QUrl FileUrl(const QString &name) const;
};

// A reserved name: the project runs no update host of its own.
inline constexpr const char *DefaultUpdateHost = "http://update.velmora.example";

// File names in the program folder that the programs share.
inline constexpr const char *MainProgramName = "Velmora5";
inline constexpr const char *UpdaterProgramName = "Updater";
// Held by the running main program; the Updater installs nothing while it is
// held.
inline constexpr const char *MainProgramLockName = "Velmora5.lock";
