#pragma once
// What the update tests share: a release key pair of the test's own, ZIP
// archives built entry by entry (links and hostile names included), a
// program folder pointed at a local update host, and byte-for-byte
// snapshots of a folder.
#include <QByteArray>
#include <QFileInfo>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

#include "core/IniHelpers.h"
#include "core/Services.h"
#include "support/HttpTestServer.h"

class TestReleaseKey {
public:
    TestReleaseKey()
    {
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair(m_public, m_secret);
    }
    QByteArray Sign(const QByteArray &data) const
    {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(data.constData()),
                             static_cast<unsigned long long>(data.size()), m_secret);
        return QByteArray(reinterpret_cast<const char *>(sig), crypto_sign_BYTES);
    }
    QByteArray Public() const { return QByteArray(reinterpret_cast<const char *>(m_public), crypto_sign_PUBLICKEYBYTES); }
    QString PublicBase64() const { return QString::fromLatin1(Public().toBase64()); }

private:
    unsigned char m_public[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_secret[crypto_sign_SECRETKEYBYTES];
};

struct ZipEntry {
    QString name;
    QByteArray data;
    quint32 mode = S_IFREG | 0644; // unix mode; S_IFLNK for a link (data = target)
};

// Writes an archive with exactly these entries (names as given, unchecked).
inline bool WriteZip(const QString &path, const QList<ZipEntry> &entries)
{
    QFile::remove(path);
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    for (const ZipEntry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index = -1;
        if (e.name.endsWith(QLatin1Char('/'))) {
            index = zip_dir_add(zip, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip frees the copy when it has written the archive.
            void *copy = nullptr;
            if (!e.data.isEmpty()) {
                copy = std::malloc(size_t(e.data.size()));
                std::memcpy(copy, e.data.constData(), size_t(e.data.size()));
            }
            zip_source_t *source = zip_source_buffer(zip, copy, zip_uint64_t(e.data.size()), copy ? 1 : 0);
            index = zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0)
                zip_source_free(source);
        }
        const quint32 mode = e.name.endsWith(QLatin1Char('/')) && e.mode == (S_IFREG | 0644) ? S_IFDIR | 0755 : e.mode;
        if (index < 0 || zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                          zip_uint32_t(mode) << 16) != 0) {
            zip_discard(zip);
            return false;
        }
    }
    return zip_close(zip) == 0;
}

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below the folder with its bytes (links as "link -> target"),
// the Updater's own error log left out.
inline QMap<QString, QByteArray> Snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QString root = QDir(folder).absolutePath() + QLatin1Char('/');
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = path.mid(root.size());
        if (rel == QLatin1String("UpdateError.log"))
            continue;
        if (info.isSymLink())
            files.insert(rel, "link -> " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            files.insert(rel + QLatin1Char('/'), QByteArray());
        else
            files.insert(rel, ReadAll(path));
    }
    return files;
}

// Serves a file and its detached signature (made by key, or bad bytes).
inline void ServeSigned(HttpTestServer &server, const QString &name, const QByteArray &body, const TestReleaseKey &key)
{
    server.Serve(QLatin1Char('/') + name, body);
    server.Serve(QLatin1Char('/') + name + QStringLiteral(".sig"), key.Sign(body));
}

// The program folder's settings for the update host and the test's key.
inline void PointAtHost(const QString &programFolder, const HttpTestServer &server, const TestReleaseKey &key,
                        int idleTimeoutMs = 5000)
{
    const QString ini = programFolder + QStringLiteral("velmora.ini");
    WriteINI(ini, QStringLiteral("Updater"), QStringLiteral("UpdateHost"), server.Base());
    WriteINI(ini, QStringLiteral("Updater"), QStringLiteral("PublicKey"), key.PublicBase64());
    WriteINI(ini, QStringLiteral("Updater"), QStringLiteral("IdleTimeout"), QString::number(idleTimeoutMs));
    WriteINI(ini, QStringLiteral("Updater"), QStringLiteral("CheckDeadline"), QString::number(idleTimeoutMs));
}

// Answers every question as told and records what was asked.
class RecordingPrompter : public Prompter {
public:
    int Answer = Ok;
    std::optional<QString> Input;
    QStringList Asked;
    int MessageBox(const QString &text, int, const QString &) override
    {
        Asked.append(text);
        return Answer;
    }
    std::optional<QString> InputBox(const QString &prompt, const QString &, const QString &) override
    {
        Asked.append(prompt);
        return Input;
    }
};
