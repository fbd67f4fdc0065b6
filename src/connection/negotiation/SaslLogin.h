#pragma once
// The SASL login of one registration, driven by the capability negotiation
// once the server enabled "sasl".
//
// PLAIN sends the account and the password, EXTERNAL lets the TLS client
// certificate speak. PLAIN goes only to a loopback server (reached without a
// proxy) or over TLS, unless the entry allows plain text. A failed login,
// or a login the server cannot offer, is one console line; the entry's
// Required decides whether the connection then ends.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

#include "connection/negotiation/CapLink.h"

class SaslLogin {
public:
    explicit SaslLogin(CapLink &link) : m_link(link) {}
    SaslLogin(const SaslLogin &) = delete;
    SaslLogin &operator=(const SaslLogin &) = delete;

    // A registration starts on this road; Reset forgets all of the last one.
    void Begin(const CapRoad &road);
    void Reset();

    // The entry asks for a login.
    bool Wanted() const;
    bool External() const;
    // Empty when the mechanism may go out on this connection, else why not
    // (the text of the failure line).
    QString Refusal() const;
    // "AUTHENTICATE <mechanism>"; false (and said) when the server's list of
    // mechanisms (the capability's value, "" for none given) lacks ours.
    bool Start(const QString &offeredMechanisms);
    // Nothing was started yet; the exchange is over (either way); its
    // outcome was said.
    bool NotStarted() const { return m_step == Step::None; }
    bool Finished() const { return m_step == Step::Finished; }
    bool Reported() const { return m_reported; }

    // "AUTHENTICATE <data>" from the server.
    void OnAuthenticate(QStringView data);
    // The numerics 900 to 908 with the line's parameters after the own nick.
    // Returns true when the line was said here and needs no echo; finished
    // is set when the exchange ended with it.
    bool OnNumeric(int code, const QStringList &words, QStringView text, bool *finished);
    // "AUTHENTICATE *", once an exchange however often it is called.
    void Abort();
    // The exchange failed: said once, and the connection ends when the
    // entry requires the login.
    void Failed(const QString &why);

    bool LoggedIn() const { return m_loggedIn; }
    QString Account() const { return m_account; }

    // The PLAIN message: account NUL account NUL password, as UTF-8.
    static QByteArray PlainPayload(const QString &account, const QString &password);
    // The AUTHENTICATE arguments that carry a payload: its base64 text cut
    // into 400-byte pieces, with "+" after a last piece of exactly 400 (and
    // alone for an empty payload).
    static QStringList AuthenticateArguments(const QByteArray &payload);

private:
    enum class Step { None, Started, Sent, Finished };

    QString plainRefusal() const;

    CapLink &m_link;
    std::optional<SaslSettings> m_settings;
    bool m_throughProxy = false;
    QString m_proxyHost;
    Step m_step = Step::None;
    bool m_aborted = false;
    bool m_reported = false;
    bool m_loggedIn = false;
    QString m_account;
};
