#pragma once
// Capability negotiation of one connection.
//
// The registration sends "CAP LS 302" just before NICK and USER. A server
// without capabilities ignores it (or answers 421) and registers as before,
// with no wait. A server with them holds the registration: the offered list
// (over several lines when long) is read, the capabilities of Wanted() that
// it offers are asked for with CAP REQ, and "CAP END" follows at once, so
// such a server costs one round trip. With a login, the end waits for the
// server's answer and the SASL exchange (SaslLogin.h). A deadline ends a
// negotiation the server leaves hanging. While connected, CAP NEW and CAP
// DEL (cap-notify) change the set.
//
// Strict transport security: a plain connection offered "sts=port=N" asks
// its connection to go over TLS to port N at once; a verified TLS
// connection's "sts=duration=D" is handed on to be kept (StsRoad.h). A
// bouncer's offer is not taken.
//
// Everything it needs of the connection goes through a CapLink.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "connection/negotiation/CapLink.h"
#include "connection/negotiation/SaslLogin.h"

class QTimer;

class CapNegotiation : public QObject {
    Q_OBJECT
public:
    // The capabilities asked for when the server offers them ("sasl" only
    // when the entry asks for a login).
    static const QStringList &Wanted();
    // How long the server may leave the negotiation hanging before "CAP END".
    static constexpr int DeadlineMs = 15000;
    // Longest text of one CAP REQ line's list (the line stays far below 512).
    static constexpr int MaxRequestText = 400;
    // Capabilities kept from the offered list; a longer list is cut here.
    static constexpr int MaxOffered = 500;
    // Longest name kept (longer ones are read over) and longest value (cut).
    static constexpr int MaxNameLength = 100;
    static constexpr int MaxValueLength = 400;
    // Names a late list's console line shows at most.
    static constexpr int MaxNamesShown = 20;

    CapNegotiation(CapLink &link, QObject *parent);
    // Another deadline (tests).
    void setDeadline(int ms);

    // ---- The connection's road ----------------------------------------------
    // Registration: sends "CAP LS 302" and starts the deadline.
    void Begin();
    // The socket closed: all of the last connect is forgotten.
    void Reset();
    // The welcome (001): registration is through; a login that never ran is
    // reported now.
    void Registered();

    // ---- Lines from the server -------------------------------------------------
    // "CAP <target> <sub-command> [*] :<list>": more is set when the line
    // announced that more of the list follows.
    void OnCap(QStringView subcommand, QStringView list, bool more);
    // "AUTHENTICATE <data>".
    void OnAuthenticate(QStringView data);
    // The SASL numerics 900 to 908 with the line's parameters (after the own
    // nick). Returns true when the line was said here and needs no echo.
    bool OnSaslNumeric(int code, const QStringList &words, QStringView text);
    // A CAP REQ line this connection sends (the negotiation's own, or typed,
    // or a script's): what it names may be enabled by an ACK.
    void NoteRequest(QStringView list);
    // "421 CAP": the server knows no capabilities.
    void OnUnknownCommand();
    // The end of the MOTD (376, 422) before the welcome: the server takes the
    // registration as done, so the negotiation ends first.
    void OnMotdEnd();

    // ---- State --------------------------------------------------------------------
    // True while the registration waits for the negotiation to end.
    bool Negotiating() const { return m_phase != Phase::Idle && m_phase != Phase::Done; }
    // Only capabilities of Wanted() can be enabled.
    bool IsEnabled(QStringView capability) const;
    // server-time, asked for every received line with a time tag.
    bool ServerTime() const;
    // account-tag, asked for every tagged line that names an account.
    bool AccountTag() const;
    QStringList EnabledList() const;
    // What the server offered, name and value ("" for none), in its order.
    const QList<QPair<QString, QString>> &Offered() const { return m_offered; }
    bool LoggedIn() const { return m_sasl.LoggedIn(); }
    QString Account() const { return m_sasl.Account(); }
    // The console lines /cap shows.
    QStringList Describe() const;

    // ---- Parts that need no connection (tests) -------------------------------
    // The login's payload rules (SaslLogin.h), where callers have always
    // found them.
    static QByteArray PlainPayload(const QString &account, const QString &password)
    {
        return SaslLogin::PlainPayload(account, password);
    }
    static QStringList AuthenticateArguments(const QByteArray &payload)
    {
        return SaslLogin::AuthenticateArguments(payload);
    }
    // The "CAP REQ :..." lines for the names, none longer than MaxRequestText.
    static QStringList RequestLines(const QStringList &names);

private:
    enum class Phase { Idle, Listing, Requesting, Authenticating, Done };

    void request(const QStringList &names);
    // True when the connection is being replaced by one over TLS.
    bool takeSts();
    void answered();
    void end();
    void startSasl();
    // The login failed; false when that ended the connection.
    bool saslFailed(const QString &why);
    void onDeadline();
    QString offeredValue(QStringView name, bool *found = nullptr) const;
    // The bit of a name of Wanted(), 0 for any other name.
    static quint32 wantedBit(QStringView name);
    // The names of a list (values dropped), at most MaxNamesShown of them.
    static QString shortNames(QStringView list);
    void addOffered(QStringView list);
    void removeOffered(QStringView list);

    CapLink &m_link;
    SaslLogin m_sasl;
    QTimer *m_deadline = nullptr;
    Phase m_phase = Phase::Idle;
    bool m_registered = false;
    bool m_endSent = false;
    bool m_throughBouncer = false;
    int m_pendingRequests = 0;
    QList<QPair<QString, QString>> m_offered;
    QHash<QString, qsizetype> m_offeredIndex; // lower-case name -> place in m_offered
    quint32 m_enabled = 0;   // bits of Wanted()
    quint32 m_requested = 0; // asked for on this connection, ever
    // Other names asked for by hand, and those of them enabled (bounded).
    static constexpr int MaxOtherRequested = 32;
    QStringList m_requestedOther;
    QStringList m_enabledOther;
    bool m_heardCap = false; // the server answered with a CAP line
};
