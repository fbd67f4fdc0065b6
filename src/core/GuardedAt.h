#pragma once
// Guarded for entry points whose procedure text names the step they reached:
// the text is made only when the body fails, so the ordinary road pays
// nothing for it.

#include <QString>
#include <new>
#include <stdexcept>

#include "core/ErrorLog.h"

// The module text made on failure as well (a handler that puts where it
// stopped into it).
template <class Module, class Where, class F>
bool GuardedAtModule(Module &&module, Where &&where, F &&body)
{
    try {
        body();
        return true;
    } catch (const RuntimeError &e) {
        LogError(module(), where(), e.number(), e.text());
    } catch (const std::bad_alloc &) {
        LogError(module(), where(), 7, QStringLiteral("Out of memory"));
    } catch (const std::exception &e) {
        LogError(module(), where(), 0, QString::fromUtf8(e.what()));
    } catch (...) {
        LogError(module(), where(), 0, QStringLiteral("Unknown error"));
    }
    return false;
}

template <class Where, class F>
bool GuardedAt(const QString &module, Where &&where, F &&body)
{
    return GuardedAtModule([&module] { return module; }, where, body);
}
