#pragma once
// What the program writes about its user stays the user's: logs are created
// owner-only (files 0600, folders 0700), and the settings files that hold
// passwords (servers.ini, velmora.ini, the profile files in Profiles/) are
// written owner-only whatever mode they had.

#include <QFile>
#include <QString>

inline constexpr QFileDevice::Permissions OwnerFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions OwnerFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates the folder and any missing folder above it, each new one 0700.
// Folders that exist keep their mode. False when the folder is not there
// afterwards, and (nothing made) where the writers refuse its place: /dev,
// /proc or /sys, through links.
bool MakePrivatePath(const QString &folder);

// The settings file holds passwords (by its name or its place).
bool IsPasswordFile(const QString &path);

// Makes a regular file of the user's owner-only (0600), whatever its mode,
// without blocking on a FIFO; other paths are left alone.
bool KeepFilePrivate(const QString &path);
// Makes a folder of the user's owner-only (0700); a link or another user's
// folder is left alone.
bool KeepFolderPrivate(const QString &path);
// Appends bytes to a regular file, created 0600 when it is new (an existing
// one is made 0600); a FIFO, a device or a link in its place is not written
// to. Files written otherwise open through GuardedFile::openForWriting.
bool AppendPrivateFile(const QString &path, const QByteArray &bytes);
