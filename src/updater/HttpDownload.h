#pragma once
// One HTTP GET at a time, streamed into a file through QSaveFile (the file is
// replaced only when the whole body arrived) or kept in memory. Every request
// ends exactly once, finished or failed: redirects only from 3xx with a
// Location, at most five and never to a less safe scheme; a status other
// than 200 fails; an idle transfer and an overall deadline fail; so does a
// body longer than the cap or shorter than its Content-Length. The cap is
// counted as the body arrives, whatever its framing, and at most
// ReadBufferBytes wait unread.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>

#include "updater/DownloadLimits.h"

class QNetworkAccessManager;
#include <QNetworkReply>
class QSaveFile;
class QTimer;

class HttpDownload : public QObject {
    Q_OBJECT
public:
    using Limits = DownloadLimits;

    // What the network layer may hold for this object before it reads.
    static constexpr qint64 ReadBufferBytes = 256 * 1024;

    explicit HttpDownload(QObject *parent = nullptr);
    ~HttpDownload() override;

    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }

    // Starts a GET of url; with an empty localPath the body is kept in
    // memory (Data()). A request still running is aborted first (without
    // its Finished).
    void Start(const QUrl &url, const QString &localPath = QString());
    // Ends the running request as failed with the given text.
    void Abort(const QString &why = QStringLiteral("Download aborted"));
    bool Running() const { return m_reply != nullptr; }

    QByteArray Data() const { return m_data; }
    QString Host() const { return m_url.host(); }
    qint64 Received() const { return m_received; }
    qint64 Total() const { return m_total; }

signals:
    // The response header of the final (non-redirect) response arrived;
    // total is its Content-Length, -1 when it gave none.
    void HeaderSeen(qint64 total);
    void Progress(qint64 received, qint64 total);
    void Finished(bool ok, const QString &error);

private:
    void onReadyRead();
    void onFinished();
    void fail(const QString &error);
    void cleanUp();
    bool acceptBody();

    Limits m_limits;
    QNetworkAccessManager *m_nam;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    QTimer *m_deadline;
    QUrl m_url;
    QByteArray m_data;
    qint64 m_received = 0;
    qint64 m_total = -1;
    bool m_headerSeen = false;
    QString m_abortReason;
};
