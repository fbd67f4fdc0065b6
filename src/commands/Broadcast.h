#pragma once
// Splitting a message to many targets into lines a server takes.

#include <QString>
#include <QStringList>

#include "connection/protocol/SendFilter.h"

// Lines head + targets joined by "," + tail, each naming at most maxTargets
// targets (0: no limit) and, where two or more targets are named, at most
// ServerLineBytes bytes long in UTF-8. A line that is too long with a single
// target is still made.
QStringList SplitTargets(const QString &head, const QStringList &targets, const QString &tail, int maxTargets);
