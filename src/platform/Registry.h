#pragma once
// The per-user key store that stands in for the system registry: hives, key
// paths and value names (matched without regard to case) kept in one INI
// file under the user's config folder ($XDG_CONFIG_HOME/Velmora5/registry.ini).
// Text values are stored as written; binary values as "hex:" and the bytes.

#include <QByteArray>
#include <QString>
#include <optional>

namespace Registry {

enum class Hive { None = 0, ClassesRoot, CurrentUser, LocalMachine, Users, DynData, CurrentConfig };

// Status codes of the store, as the registry gives them.
constexpr qint32 Success = 0;
constexpr qint32 NotFound = 2;
constexpr qint32 WriteFault = 29;
constexpr qint32 UnknownHive = 99;

// The store's file.
QString storePath();

// "HKCU", "HKLM", "HKU", "HKDD", "HKCC", "HKCR" in any case; Hive::None otherwise.
Hive hiveFromName(const QString &name);

bool setText(Hive hive, const QString &key, const QString &name, const QString &data);
bool setBinary(Hive hive, const QString &key, const QString &name, const QByteArray &bytes);
// The text value; nullopt when the hive, key or value is missing. Binary
// values read as their "hex:" form.
std::optional<QString> text(Hive hive, const QString &key, const QString &name, qint32 *status = nullptr);
std::optional<QByteArray> binary(Hive hive, const QString &key, const QString &name);
// Removes one value; true when it existed.
bool deleteValue(Hive hive, const QString &key, const QString &name);

} // namespace Registry
