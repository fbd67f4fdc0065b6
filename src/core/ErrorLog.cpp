#include "core/ErrorLog.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMessageBox>

#include "core/Program.h"

void LogError(const QString &module, const QString &procedure, qint32 number, const QString &text)
{
    try {
        if (text.toLower() == QLatin1String("out of memory") && qobject_cast<QApplication *>(QCoreApplication::instance())
            && !qEnvironmentVariableIsSet("VELMORA_NO_MODAL")) {
            QMessageBox::critical(nullptr, QStringLiteral("Velmora Error"),
                                  QStringLiteral("Velmora Error - Out of Memory, Close Velmora and restart."));
        }
        // Errors of outside components carry this text and are noise.
        if (text.contains(QLatin1String("Automation error")))
            return;
        QFile f(program().ProgramFolder + QStringLiteral("logs/errors.txt"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QLocale locale;
        const QDateTime now = QDateTime::currentDateTime();
        const QString line = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + locale.toString(now.time(), QLocale::LongFormat) + QStringLiteral(":Module: ") + module
            + QStringLiteral(" Function: ") + procedure + QStringLiteral(" Error Number:") + QString::number(number)
            + QStringLiteral(" : ") + text + QStringLiteral("\r\n");
        f.write(line.toUtf8());
    } catch (...) {
    }
}
