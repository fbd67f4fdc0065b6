// The certificate question's text.
#include "connection/road/TlsQuestion.h"

namespace Tls {

namespace {

// An invalid date shows as "?"; a valid one is converted to UTC, so 14:00 at UTC+2 reads 12:00
// UTC.
QString dateText(const QDateTime &when)
{
    return when.isValid() ? when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")) : QStringLiteral("?");
}

} // namespace

QString QuestionText(const CertificateQuestion &q)
{
    QString text = q.changed ? QStringLiteral("The certificate of %1 (port %2) has CHANGED since you chose to trust it.")
                             : QStringLiteral("The certificate of %1 (port %2) is not trusted.");
    // Each arg fills the lowest-numbered marker left, so host must come before port. The
    // certificate's own texts are appended only afterwards, so a percent sign in them is never
    // taken for a marker.
    text = text.arg(q.host).arg(q.port);
    text += QStringLiteral("\n\nReason: ") + q.reason;
    text += QStringLiteral("\n\nSubject: ") + q.subject;
    text += QStringLiteral("\nIssuer: ") + q.issuer;
    text += QStringLiteral("\nValid from: ") + dateText(q.validFrom);
    text += QStringLiteral("\nValid until: ") + dateText(q.validUntil);
    text += QStringLiteral("\nSHA-256 fingerprint: ") + q.fingerprint;
    // Under strict transport security the closing words explain why the certificate cannot be
    // accepted, instead of leaving the choice to the user.
    if (q.strictTransport)
        text += QStringLiteral("\n\nNothing has been sent to the server. %1 asked to be reached only over verified TLS "
                               "(strict transport security): a certificate that is not trusted cannot be accepted "
                               "for it.")
                    .arg(q.host);
    else
        text += QStringLiteral("\n\nNothing has been sent to the server. Connect only if you know this certificate.");
    return text;
}

} // namespace Tls
