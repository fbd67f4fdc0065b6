#pragma once
// The error log (logs/errors.txt) and the guard that event entry points run
// their bodies through.

#include <QString>
#include <exception>
#include <stdexcept>

// A run-time error with a number, as the error log records it.
class RuntimeError : public std::runtime_error {
public:
    RuntimeError(qint32 number, const QString &text)
        : std::runtime_error(text.toStdString()), m_number(number), m_text(text) {}
    qint32 number() const { return m_number; }
    QString text() const { return m_text; }

private:
    qint32 m_number;
    QString m_text;
};

// Appends one line to logs/errors.txt under the program folder. Never throws.
void LogError(const QString &module, const QString &procedure, qint32 number, const QString &text);

// Runs body; an exception it throws is logged under module/procedure and
// swallowed, so nothing escapes into the event loop. Returns false when the
// body threw.
template <class F>
bool Guarded(const QString &module, const QString &procedure, F &&body)
{
    try {
        body();
        return true;
    } catch (const RuntimeError &e) {
        LogError(module, procedure, e.number(), e.text());
    } catch (const std::bad_alloc &) {
        LogError(module, procedure, 7, QStringLiteral("Out of memory"));
    } catch (const std::exception &e) {
        LogError(module, procedure, 0, QString::fromUtf8(e.what()));
    } catch (...) {
        LogError(module, procedure, 0, QStringLiteral("Unknown error"));
    }
    return false;
}
