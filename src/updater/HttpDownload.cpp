#include "updater/HttpDownload.h"

#include <QNetworkAccessManager>
#include <algorithm>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include "platform/GuardedFile.h"

HttpDownload::HttpDownload(QObject *parent)
    : QObject(parent), m_nam(new QNetworkAccessManager(this)), m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { Abort(QStringLiteral("The download timed out")); });
}

HttpDownload::~HttpDownload()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    if (m_file)
        m_file->cancelWriting();
}

void HttpDownload::Start(const QUrl &url, const QString &localPath)
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    cleanUp();
    m_url = url;
    m_data.clear();
    m_received = 0;
    m_total = -1;
    m_headerSeen = false;
    m_abortReason.clear();
    if (!localPath.isEmpty()) {
        QString refused;
        if (!GuardedFile::mayReplace(localPath, &refused)) {
            QTimer::singleShot(0, this, [this, refused] { emit Finished(false, refused); });
            return;
        }
        m_file = std::make_unique<QSaveFile>(localPath);
        if (!m_file->open(QIODevice::WriteOnly)) {
            const QString why = QStringLiteral("Cannot write ") + localPath + QStringLiteral(": ") + m_file->errorString();
            m_file.reset();
            QTimer::singleShot(0, this, [this, why] { emit Finished(false, why); });
            return;
        }
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.MaxRedirects);
    request.setTransferTimeout(m_limits.IdleTimeoutMs);
    // The request's header lines as the update host has always seen them.
    // Two differ: the body is checked byte for byte against its length and
    // signature, so it must arrive exactly as the host stores it (identity,
    // not gzip or deflate, which were never decoded); and a request carries
    // one User-Agent (the second, "ZAD Agent 1.0", made the request malformed).
    // Qt's client speaks HTTP/1.1 and adds Host itself.
    request.setRawHeader("Accept", "text/html, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                                   "application/vnd.ms-powerpoint, application/vnd.ms-excel, application/msword, "
                                   "application/x-comet, */*");
    request.setRawHeader("Accept-Language", "en-ca");
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("User-Agent", "Mozilla/4.0 (compatible; MSIE 1.0; Windows 3.11; Velmora Rulez!!)");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Connection", "Keep-Alive");
    m_reply = m_nam->get(request);
    // The network thread reads no further ahead than this, so a body sent
    // faster than it is taken (chunked, without a length) waits in the
    // socket instead of piling up here before the cap is seen.
    m_reply->setReadBufferSize(std::min<qint64>(ReadBufferBytes, m_limits.MaxBytes + 1));
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpDownload::onFinished);
    m_deadline->start(m_limits.DeadlineMs);
}

void HttpDownload::Abort(const QString &why)
{
    if (!m_reply)
        return;
    m_abortReason = why;
    m_reply->abort(); // finished() follows at once
}

bool HttpDownload::acceptBody()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return false;
    if (!m_headerSeen) {
        m_headerSeen = true;
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        m_total = length.isValid() ? length.toLongLong() : -1;
        if (m_total > m_limits.MaxBytes) {
            Abort(QStringLiteral("The download is larger than allowed (") + QString::number(m_limits.MaxBytes) +
                  QStringLiteral(" bytes)"));
            return false;
        }
        emit HeaderSeen(m_total);
    }
    return true;
}

void HttpDownload::onReadyRead()
{
    if (!m_reply || !acceptBody()) {
        if (m_reply)
            m_reply->readAll(); // a redirect's or an error page's body
        return;
    }
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    if (m_received > m_limits.MaxBytes) {
        Abort(QStringLiteral("The download is larger than allowed (") + QString::number(m_limits.MaxBytes) +
              QStringLiteral(" bytes)"));
        return;
    }
    if (m_total >= 0 && m_received > m_total) {
        Abort(QStringLiteral("The download is larger than announced"));
        return;
    }
    if (m_file) {
        if (m_file->write(chunk) != chunk.size()) {
            Abort(QStringLiteral("Cannot write the download: ") + m_file->errorString());
            return;
        }
    } else {
        m_data.append(chunk);
    }
    emit Progress(m_received, m_total);
}

void HttpDownload::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() > 0)
        onReadyRead();
    if (!m_reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    m_deadline->stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    if (!m_abortReason.isEmpty())
        error = m_abortReason;
    else if (reply->error() == QNetworkReply::OperationCanceledError)
        error = QStringLiteral("The download timed out");
    else if (reply->error() == QNetworkReply::TooManyRedirectsError)
        error = QStringLiteral("Too many redirects");
    else if (reply->error() == QNetworkReply::InsecureRedirectError)
        error = QStringLiteral("Redirect to a less safe address refused");
    else if (status == 404)
        error = QStringLiteral("Not found (HTTP 404)");
    else if (status != 0 && status != 200)
        error = QStringLiteral("HTTP status ") + QString::number(status);
    // A host that ends the body early ends the connection too: what the
    // user needs to know is that the file is cut, not how the socket ended.
    else if (status == 200 && m_total >= 0 && m_received != m_total)
        error = QStringLiteral("Incomplete download: ") + QString::number(m_received) + QStringLiteral(" of ") +
                QString::number(m_total) + QStringLiteral(" bytes");
    else if (reply->error() != QNetworkReply::NoError)
        error = reply->errorString();
    else if (status != 200)
        error = QStringLiteral("No HTTP response");
    if (error.isEmpty() && m_file && !m_file->commit())
        error = QStringLiteral("Cannot write the download: ") + m_file->errorString();
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    m_file.reset();
    emit Finished(true, QString());
}

void HttpDownload::fail(const QString &error)
{
    cleanUp();
    m_data.clear();
    emit Finished(false, error);
}

void HttpDownload::cleanUp()
{
    m_deadline->stop();
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
}
