#include "core/ErrorLog.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>

#include "core/Program.h"
#include "platform/IniFile.h"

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

// One error is one line of the log, whatever its texts hold: received text
// can carry NUL, ESC and other control characters that would break the line
// or act on a terminal showing the log.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

// A line of the log stays readable however long the texts are.
constexpr qsizetype kMaxLineLength = 2000;

// A settings file the INI layer refuses (a device, a huge file) is named in
// the error log once the log has a folder, on standard error before.
[[maybe_unused]] const bool iniProblemsLogged = [] {
    IniFile::setProblemReporter([](const QString &line) {
        if (program().ProgramFolder.isEmpty())
            qWarning("%s", qPrintable(line));
        else
            LogError(QStringLiteral("IniFile"), QStringLiteral("Load"), 0, line);
    });
    return true;
}();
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
            + QString::number(number) + QStringLiteral(" : ") + oneLine(text);
        QString out = line;
        if (out.size() > kMaxLineLength) {
            qsizetype cut = kMaxLineLength - 3;
            if (out.at(cut - 1).isHighSurrogate())
                --cut;
            out = out.left(cut) + QStringLiteral("...");
        }
        f.write(out.toUtf8() + "\r\n");
    } catch (...) {
    }
}
