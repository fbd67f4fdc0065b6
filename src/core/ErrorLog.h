#pragma once
// The error log (logs/errors.txt) and the guard that event entry points run
// their bodies through.

#include <QString>
#include <QStringView>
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

#include <functional>

// Appends one line to logs/errors.txt under the program folder. Never throws.
// An error text "out of memory" (any case) first asks for the modal
// out-of-memory box; a text holding "Automation error" writes nothing.
// A server can cause errors as fast as it sends lines, so the log stays
// readable and bounded where it would otherwise only grow:
// a line that was written within the last minute is counted, not written
// again; once its minute is over one more line ends in "(repeated N times)".
// A log that would pass ErrorLogMaxBytes is moved to errors.txt.1 first (one
// old copy is kept). While a received line is handled (RemoteLineScope) the
// line ends in a short excerpt of it, so the line behind a fault can be found.
void LogError(const QString &module, const QString &procedure, qint32 number, const QString &text) noexcept;
inline constexpr qint64 ErrorLogMaxBytes = 1000 * 1000;
// Writes the counts of repeats still waiting for their minute (shut-down).
void FlushErrorLog() noexcept;
// While set, the lines go to the sink instead of logs/errors.txt (fuzz targets
// keep their log in memory). Returns the previous sink.
using ErrorLogSink = std::function<void(const QString &line)>;
ErrorLogSink setErrorLogSink(ErrorLogSink sink);

// Marks the received line being handled, for the errors it causes. mask,
// when given, hides what the line must not bring into the log (a channel
// key); it runs only when a line is logged.
using RemoteLineMask = QString (*)(const QString &line);
class RemoteLineScope {
public:
    explicit RemoteLineScope(QStringView line, RemoteLineMask mask = nullptr);
    ~RemoteLineScope();
    RemoteLineScope(const RemoteLineScope &) = delete;
    RemoteLineScope &operator=(const RemoteLineScope &) = delete;

private:
    QStringView m_previous;
    RemoteLineMask m_previousMask;
    bool m_previousActive;
};
// At most RemoteLineExcerptLength characters of a received line, on one line.
inline constexpr qsizetype RemoteLineExcerptLength = 200;
QString RemoteLineExcerpt(QStringView line);

// What shows the out-of-memory box. The default shows a modal box when a
// QApplication exists and VELMORA_NO_MODAL is not set. Returns the previous
// hook; tests install their own to see that the box was asked for.
class QLocale;
// The time format of the log's lines: the locale's long time format.
QString longTimeFormat(const QLocale &locale);

using OutOfMemoryBoxHook = std::function<void()>;
OutOfMemoryBoxHook setOutOfMemoryBoxHook(OutOfMemoryBoxHook hook);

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
