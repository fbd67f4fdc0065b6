/*
 * Gathers the writes of one Save in hidden copies and renames them into place together. Write and
 * WriteSection both go through stagePath, which makes a file's copy on first use and hands back
 * the same one afterwards, so later writes build on earlier ones. The first error sticks: from
 * then on no write is staged and Commit refuses.
 */
#include "settings/SettingsTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cstdio>

#include "core/IniHelpers.h"
#include "platform/GuardedFile.h"
#include "platform/IniFile.h"

namespace {
// The staged copy starts as the file as it is. Read through the guarded
// reader: a FIFO or a file beyond the settings cap is not copied (and so
// never replaced). The copy is the owner's only until it has the file's mode.
bool stageCopy(const QString &path, const QString &copy)
{
    const GuardedFile::Result file = GuardedFile::readReported(path, IniFile::MaxFileSize);
    if (!file.ok())
        return false;
    QFile out;
    GuardedFile::WriteOptions options;
    // The copy must be a new file; its name is made up fresh in stagePath.
    options.mode = GuardedFile::WriteMode::New;
    if (!GuardedFile::openForWriting(out, copy, options))
        return false;
    const bool written = out.write(file.bytes) == file.bytes.size() && out.flush();
    out.close();
    // The mode is set after the text is written, so a read-only original does not hinder the
    // writing.
    if (!written || !QFile::setPermissions(copy, QFile::permissions(path))) {
        QFile::remove(copy);
        return false;
    }
    return true;
}
} // namespace

SettingsTransaction::~SettingsTransaction()
{
    if (m_committed)
        return;
    for (const QString &copy : std::as_const(m_staged))
        QFile::remove(copy);
}

void SettingsTransaction::fail(const QString &path)
{
    // Only the first failing file is kept; later failures are often just its consequence.
    if (m_error.isEmpty())
        m_error = QStringLiteral("Could not write %1").arg(QDir::toNativeSeparators(path));
}

QString SettingsTransaction::stagePath(const QString &path)
{
    if (Failed())
        return QString();
    const auto found = m_staged.constFind(path);
    if (found != m_staged.constEnd())
        return *found;
    const QFileInfo info(path);
    // The copy lies in the file's own folder, since rename cannot cross file systems. Twelve
    // random hex digits keep two transactions apart.
    const QString copy = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".") +
                         QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".saving");
    // A file that does not exist yet gets no copy here; the first write to the path creates it.
    if (info.exists() && !stageCopy(path, copy)) {
        fail(path);
        return QString();
    }
    m_staged.insert(path, copy);
    m_order.append(path);
    return copy;
}

void SettingsTransaction::Write(const QString &path, const QString &section, const QString &key,
                                const std::optional<QString> &value)
{
    const QString copy = stagePath(path);
    if (copy.isEmpty())
        return;
    if (!WriteINIText(copy, section, key, value))
        fail(path);
}

void SettingsTransaction::WriteSection(const QString &path, const QString &section,
                                       const std::optional<QStringList> &lines)
{
    const QString copy = stagePath(path);
    if (copy.isEmpty())
        return;
    if (!IniFile::writeSection(copy, section, lines))
        fail(path);
}

bool SettingsTransaction::Commit()
{
    if (Failed())
        return false;
    for (const QString &path : std::as_const(m_order)) {
        const QString copy = m_staged.value(path);
        // Nothing was created for this file, for example when only a removal was asked of a file
        // that is not there.
        if (!QFileInfo::exists(copy))
            continue;
        if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) != 0) {
            fail(path);
            break;
        }
        // What stays in m_staged is what the clean-up below must delete.
        m_staged.remove(path);
    }
    // Cleared even after a failure, because files earlier in the order may already have been
    // replaced.
    IniFile::clearCache();
    if (Failed()) {
        for (const QString &copy : std::as_const(m_staged))
            QFile::remove(copy);
        m_staged.clear();
        return false;
    }
    m_committed = true;
    return true;
}
