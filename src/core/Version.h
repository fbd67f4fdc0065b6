#pragma once
// Version information of a program file. Each program embeds its description
// and version once (VELMORA_EMBED_VERSION_INFO in the file holding main());
// ReadVersionInfo finds them by scanning a program file's bytes.

#include <QString>

struct FileVersionInfo {
    QString FileDescription;
    QString FileVersion;
};

// Both texts empty when the file holds no version block; "?" for a text the
// block lacks.
FileVersionInfo ReadVersionInfo(const QString &filePath);
// The same from bytes already read.
FileVersionInfo ParseVersionInfo(const QByteArray &bytes);

// The version block's layout: the marker, then "key=value" entries, each
// ended by 0x01, and one more 0x01 after the last.
#define VELMORA_VERSION_MARKER "VELMORA-VERSIONINFO\x01"
#define VELMORA_VERSION_BLOCK(description, version)                                                            \
    VELMORA_VERSION_MARKER "FileDescription=" description "\x01"                                               \
                           "FileVersion=" version "\x01\x01"

// Embeds the block in the program; kept by the compiler and the linker.
#define VELMORA_EMBED_VERSION_INFO(description, version)                                                       \
    extern "C" [[gnu::used]] const char velmora_version_info[] = VELMORA_VERSION_BLOCK(description, version)
