#pragma once
// The question about a server certificate that is not trusted: a window of
// the main window that never blocks (the connection waits for the answer, the
// rest of the program goes on), with the certificate's details and three
// answers. Each connection has one such window: a reconnect that asks again
// asks in it.

#include <QDialog>
#include <QHash>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <optional>

#include "connection/road/TlsQuestion.h"

class QLabel;
class QPushButton;

class frmCertificate : public QDialog {
    Q_OBJECT
public:
    explicit frmCertificate(QWidget *parent = nullptr);

    // Shows this question in place of the one shown before; an earlier
    // question's answer is no longer awaited.
    void Ask(const Tls::CertificateQuestion &question, std::function<void(TlsAnswer)> answer);

    static QString ConnectOnceText() { return QStringLiteral("Connect this time"); }
    static QString AlwaysText() { return QStringLiteral("Always trust this certificate for this server"); }
    static QString CancelText() { return QStringLiteral("Cancel"); }

protected:
    void reject() override;
    void hideEvent(QHideEvent *event) override;

private:
    void answerWith(TlsAnswer answer);

    QLabel *m_text;
    QPushButton *m_once;
    QPushButton *m_always;
    QPushButton *m_cancel;
    std::function<void(TlsAnswer)> m_answer;
    std::optional<QPoint> m_place;
};

// The questioner the running program installs: one window per connection
// (the question's context), a child of the main window, kept hidden between
// questions and closed when the connection goes.
class CertificateQuestionWindows : public TlsQuestioner {
public:
    explicit CertificateQuestionWindows(QWidget *owner) : m_owner(owner) {}

    void AskCertificate(const Tls::CertificateQuestion &question, std::function<void(TlsAnswer)> answer,
                        QObject *context) override;

private:
    QPointer<QWidget> m_owner;
    // Keys are only compared: an entry whose window went (with its
    // connection) is dropped before its key could be met again.
    QHash<const QObject *, QPointer<frmCertificate>> m_windows;
};
