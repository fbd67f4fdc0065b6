#pragma once
// The shared fake of the certificate question (connection/road/TlsQuestion.h): it
// records every question and answers it on a later turn of the event loop,
// as a user would, with `reply`; without one the question stays open until
// answerOpen().

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

#include "connection/road/TlsQuestion.h"

class FakeTlsQuestioner : public TlsQuestioner {
public:
    void AskCertificate(const Tls::CertificateQuestion &question, std::function<void(TlsAnswer)> answer,
                        QObject *context) override
    {
        asked.append(question);
        // A connection's new question replaces its open one.
        if (context)
            m_open.removeIf([context](const Open &o) { return o.context == context; });
        m_open.append({std::move(answer), QPointer<QObject>(context), context != nullptr});
        if (reply)
            answerOpen(*reply);
    }
    // Answers every open question whose context still exists.
    void answerOpen(TlsAnswer answer)
    {
        const QList<Open> open = std::exchange(m_open, {});
        for (const Open &o : open) {
            QTimer::singleShot(0, [o, answer] {
                if (!o.hadContext || o.context)
                    o.answer(answer);
            });
        }
    }
    int openCount() const { return int(m_open.size()); }

    std::optional<TlsAnswer> reply;
    QList<Tls::CertificateQuestion> asked;

private:
    struct Open {
        std::function<void(TlsAnswer)> answer;
        QPointer<QObject> context;
        bool hadContext = false;
    };
    QList<Open> m_open;
};
