#include "core/ErrorLog.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>

#include "core/Program.h"

namespace {
void showOutOfMemoryBox()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || qEnvironmentVariableIsSet("VELMORA_NO_MODAL"))
        return;
    QMessageBox::critical(nullptr, QStringLiteral("Velmora Error"),
                          QStringLiteral("Velmora Error - Out of Memory, Close Velmora and restart."));
}

OutOfMemoryBoxHook &outOfMemoryBox()
{
    static OutOfMemoryBoxHook hook = showOutOfMemoryBox;
    return hook;
}

// One error is one line of the log, whatever its texts hold.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return text;
}
} // namespace

QString longTimeFormat(const QLocale &locale)
{
    // The locale's long time, without the time zone name Qt adds to it.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return format.trimmed();
}

OutOfMemoryBoxHook setOutOfMemoryBoxHook(OutOfMemoryBoxHook hook)
{
    OutOfMemoryBoxHook previous = std::move(outOfMemoryBox());
    outOfMemoryBox() = hook ? std::move(hook) : OutOfMemoryBoxHook(showOutOfMemoryBox);
    return previous;
}

void LogError(const QString &module, const QString &procedure, qint32 number, const QString &text) noexcept
{
    // Each step on its own: a failing step is skipped and the next runs.
    try {
        if (text.toLower() == QLatin1String("out of memory") && outOfMemoryBox())
            outOfMemoryBox()();
    } catch (...) {
    }
    try {
        // Errors of outside components carry this text and are noise.
        if (text.contains(QLatin1String("Automation error")))
            return;
        // Before the program folder is known there is no log to write to
        // (a relative path would land wherever the program was started).
        if (program().ProgramFolder.isEmpty())
            return;
        QFile f(program().ProgramFolder + QStringLiteral("logs/errors.txt"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QLocale locale;
        const QDateTime now = QDateTime::currentDateTime();
        const QString line = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + locale.toString(now.time(), longTimeFormat(locale)) + QStringLiteral(":Module: ") + oneLine(module)
            + QStringLiteral(" Function: ") + oneLine(procedure) + QStringLiteral(" Error Number:")
            + QString::number(number) + QStringLiteral(" : ") + oneLine(text) + QStringLiteral("\r\n");
        f.write(line.toUtf8());
    } catch (...) {
    }
}
