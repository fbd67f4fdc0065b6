#include "mainwindow/frmCertificate.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

frmCertificate::frmCertificate(const Tls::CertificateQuestion &question, std::function<void(TlsAnswer)> answer,
                               QWidget *parent)
    : QDialog(parent), m_answer(std::move(answer))
{
    setObjectName(QStringLiteral("frmCertificate"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::NonModal);
    setWindowTitle((question.changed ? QStringLiteral("Changed Server Certificate - ")
                                     : QStringLiteral("Untrusted Server Certificate - ")) +
                   question.host);

    auto *text = new QLabel(Tls::QuestionText(question), this);
    text->setObjectName(QStringLiteral("lblQuestion"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setMinimumWidth(480);

    auto *buttons = new QDialogButtonBox(Qt::Vertical, this);
    if (!question.strictTransport) {
        auto *once = buttons->addButton(ConnectOnceText(), QDialogButtonBox::AcceptRole);
        once->setObjectName(QStringLiteral("cmdConnectOnce"));
        connect(once, &QPushButton::clicked, this, [this] { answerWith(TlsAnswer::ConnectOnce); });
    }
    if (question.canStore && !question.strictTransport) {
        auto *always = buttons->addButton(AlwaysText(), QDialogButtonBox::AcceptRole);
        always->setObjectName(QStringLiteral("cmdAlways"));
        connect(always, &QPushButton::clicked, this, [this] { answerWith(TlsAnswer::AlwaysTrust); });
    }
    auto *cancel = buttons->addButton(CancelText(), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    // The safe answer is the one Enter gives.
    cancel->setDefault(true);
    cancel->setFocus();
    connect(cancel, &QPushButton::clicked, this, [this] { answerWith(TlsAnswer::Cancel); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
}

void frmCertificate::answerWith(TlsAnswer answer)
{
    // Once: the window goes with its first answer.
    auto callback = std::exchange(m_answer, nullptr);
    done(answer == TlsAnswer::Cancel ? QDialog::Rejected : QDialog::Accepted);
    if (callback)
        callback(answer);
}

void frmCertificate::reject()
{
    // Escape and the title bar's close answer Cancel.
    answerWith(TlsAnswer::Cancel);
}

void CertificateQuestionWindows::AskCertificate(const Tls::CertificateQuestion &question,
                                                std::function<void(TlsAnswer)> answer, QObject *context)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (answer)
            answer(TlsAnswer::Cancel);
        return;
    }
    auto *window = new frmCertificate(question, std::move(answer));
    if (context)
        QObject::connect(context, &QObject::destroyed, window, [window] {
            window->disconnect();
            window->deleteLater();
        });
    window->show();
    window->raise();
}
