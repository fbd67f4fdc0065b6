// Why a TLS hand-shake failed, in words that always give a reason.
#include "connection/road/TlsReason.h"

QString TlsReasonGiven(const QString &libraryText)
{
    QString text = libraryText.trimmed();
    const bool cut = text.isEmpty() || text.endsWith(QLatin1Char(':'));
    if (!cut)
        return text;
    while (text.endsWith(QLatin1Char(':')))
        text = text.chopped(1).trimmed();
    const QString why = QStringLiteral("the connection ended without a reason from the server (does it speak TLS "
                                       "on this port?)");
    return text.isEmpty() ? why : text + QStringLiteral(": ") + why;
}
