#pragma once
// The question about a server certificate that is not trusted: a window of
// its own that never blocks (the connection waits for the answer, the rest of
// the program goes on), with the certificate's details and three answers.

#include <QDialog>
#include <functional>

#include "connection/TlsQuestion.h"

class QPushButton;

class frmCertificate : public QDialog {
    Q_OBJECT
public:
    frmCertificate(const Tls::CertificateQuestion &question, std::function<void(TlsAnswer)> answer,
                   QWidget *parent = nullptr);

    static QString ConnectOnceText() { return QStringLiteral("Connect this time"); }
    static QString AlwaysText() { return QStringLiteral("Always trust this certificate for this server"); }
    static QString CancelText() { return QStringLiteral("Cancel"); }

protected:
    void reject() override;

private:
    void answerWith(TlsAnswer answer);

    std::function<void(TlsAnswer)> m_answer;
};

// The questioner the running program installs: one window per question.
class CertificateQuestionWindows : public TlsQuestioner {
public:
    void AskCertificate(const Tls::CertificateQuestion &question, std::function<void(TlsAnswer)> answer,
                        QObject *context) override;
};
