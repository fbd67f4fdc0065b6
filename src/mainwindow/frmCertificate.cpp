/*
 * Asks the user about a server certificate and passes the answer to a callback, without blocking.
 * CertificateQuestionWindows finds or makes the window for a context, fills it through Ask and
 * shows it; the buttons, Escape and the title bar's close all lead to answerWith. That hides the
 * window and calls the callback at most once per question. A window with a context is reused, so
 * Ask sets afresh whatever depends on the question.
 */
#include "mainwindow/frmCertificate.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

frmCertificate::frmCertificate(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCertificate"));
    setWindowModality(Qt::NonModal);

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("lblQuestion"));
    // Plain text, so markup inside a certificate's fields is shown as characters and not
    // interpreted.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setMinimumWidth(480);

    auto *buttons = new QDialogButtonBox(Qt::Vertical, this);
    m_once = buttons->addButton(ConnectOnceText(), QDialogButtonBox::AcceptRole);
    m_once->setObjectName(QStringLiteral("cmdConnectOnce"));
    connect(m_once, &QPushButton::clicked, this, [this] { answerWith(TlsAnswer::ConnectOnce); });
    m_always = buttons->addButton(AlwaysText(), QDialogButtonBox::AcceptRole);
    m_always->setObjectName(QStringLiteral("cmdAlways"));
    connect(m_always, &QPushButton::clicked, this, [this] { answerWith(TlsAnswer::AlwaysTrust); });
    m_cancel = buttons->addButton(CancelText(), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { answerWith(TlsAnswer::Cancel); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
}

void frmCertificate::Ask(const Tls::CertificateQuestion &question, std::function<void(TlsAnswer)> answer)
{
    // An earlier callback still waiting is dropped without being called.
    m_answer = std::move(answer);
    setWindowTitle((question.changed ? QStringLiteral("Changed Server Certificate - ")
                                     : QStringLiteral("Untrusted Server Certificate - ")) +
                   question.host);
    m_text->setText(Tls::QuestionText(question));
    // Under strictTransport both accepting buttons go and Cancel alone remains.
    m_once->setVisible(!question.strictTransport);
    m_always->setVisible(question.canStore && !question.strictTransport);
    // The safe answer is the one Enter gives.
    m_cancel->setDefault(true);
    m_cancel->setFocus();
    adjustSize();
    // Back where it was: a dialog shown again is otherwise placed afresh,
    // and would look like another window.
    if (!isVisible() && m_place)
        move(*m_place);
}

void frmCertificate::answerWith(TlsAnswer answer)
{
    // Once: a second click, or Escape after a click, answers nothing.
    auto callback = std::exchange(m_answer, nullptr);
    // Hidden before the callback runs: a callback that asks again in this window would otherwise
    // have its new question closed. For the same reason m_answer was emptied first.
    done(answer == TlsAnswer::Cancel ? QDialog::Rejected : QDialog::Accepted);
    if (callback)
        callback(answer);
}

void frmCertificate::hideEvent(QHideEvent *event)
{
    // pos() includes the frame, as move() in Ask expects.
    m_place = pos();
    QDialog::hideEvent(event);
}

void frmCertificate::reject()
{
    // Escape and the title bar's close answer Cancel.
    answerWith(TlsAnswer::Cancel);
}

void CertificateQuestionWindows::AskCertificate(const Tls::CertificateQuestion &question,
                                                std::function<void(TlsAnswer)> answer, QObject *context)
{
    // Widgets need a QApplication and the window needs its owner; without them the answer is
    // Cancel, given inside this call.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || !m_owner) {
        if (answer)
            answer(TlsAnswer::Cancel);
        return;
    }
    m_windows.removeIf([](const auto &entry) { return entry.value().isNull(); });
    frmCertificate *window = context ? m_windows.value(context) : nullptr;
    if (!window) {
        window = new frmCertificate(m_owner);
        if (context) {
            m_windows.insert(context, window);
            // When the connection goes, its window is hidden without an answer, so the callback is
            // not called. With the window as receiver, the link also ends if the window is deleted
            // first.
            QObject::connect(context, &QObject::destroyed, window, [window] {
                window->hide();
                window->deleteLater();
            });
        } else {
            // Without a context nothing could find the window again, so it is used for one
            // question and deleted on closing.
            window->setAttribute(Qt::WA_DeleteOnClose);
        }
    }
    // Filled before it is shown, since Ask restores the old place only while the window is hidden.
    window->Ask(question, std::move(answer));
    window->show();
    window->raise();
}
