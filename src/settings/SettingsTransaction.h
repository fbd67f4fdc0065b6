#pragma once
// All writes of one Save, committed to each file at once. Every file the
// Save touches is first copied beside itself; the writes go to the copy; the
// commit renames each copy over its file, so a file either keeps its old
// text or takes the whole new one. Any failure before the commit leaves every
// file as it was and names the file that could not be written.

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

class SettingsTransaction {
public:
    SettingsTransaction() = default;
    SettingsTransaction(const SettingsTransaction &) = delete;
    SettingsTransaction &operator=(const SettingsTransaction &) = delete;
    // Drops the copies of an uncommitted transaction.
    ~SettingsTransaction();

    // One key, as typed (no conversion of "True" / "False"); nullopt removes it.
    void Write(const QString &path, const QString &section, const QString &key, const std::optional<QString> &value);
    // Replaces the lines of a section in place (nullopt removes it).
    void WriteSection(const QString &path, const QString &section, const std::optional<QStringList> &lines);

    bool Failed() const { return !m_error.isEmpty(); }
    // The first failure ("Could not write <file>"), or "".
    QString Error() const { return m_error; }

    // Renames every copy over its file. False (with Error set) when a copy
    // could not be written or renamed; files already renamed keep their
    // new text.
    bool Commit();

private:
    QString stagePath(const QString &path);
    void fail(const QString &path);

    QHash<QString, QString> m_staged; // file -> its copy
    QStringList m_order;
    QString m_error;
    bool m_committed = false;
};
