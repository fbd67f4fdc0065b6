#pragma once
// The settings of one server entry: a favourite of the servers file or a
// server reached with /server. A plain store: it checks nothing and writes
// nothing by itself; the servers file code fills it and writes the file.

#include <QList>
#include <QPair>
#include <QStringList>
#include <QString>

// One entry of the ignore, auto-join, auto-perform and DCC auto-accept lists.
struct SettingListEntry {
    QString Item;
    bool Enabled = false;
    bool operator==(const SettingListEntry &) const = default;
};

// One buddy. IsOnline and MarkedOn are run-time state of the buddy poll and
// are never saved.
struct BuddyEntry {
    QString Nick;
    bool Enabled = false;
    bool IsOnline = false;
    bool MarkedOn = false;
    bool operator==(const BuddyEntry &) const = default;
};

class clsServerSetting {
public:
    // An ignore item that begins with this character is a timed entry (added by
    // /ignore with a time limit, removed again by its timer); the character is
    // not part of the mask. It is character 255 of the old 8-bit files, which
    // the settings reader decodes to U+00FF, and it is written back as UTF-8, so
    // old and new files both carry it.
    static constexpr char16_t TimedIgnoreMarker = 0x00FF;
    static bool IsTimedIgnore(const QString &item) { return item.startsWith(QChar(TimedIgnoreMarker)); }
    // The mask of an ignore item, without the timed marker.
    static QString IgnoreMask(const QString &item) { return IsTimedIgnore(item) ? item.mid(1) : item; }
    static QString TimedIgnoreItem(const QString &mask) { return QChar(TimedIgnoreMarker) + mask; }

    // Indices and counts are 16-bit in every caller: the highest index is
    // 32767, so a list never grows past this many entries.
    static constexpr int MaxListEntries = 32768;

    // The record's key in FavoriteServers, as text (set by colServerSetting::Add).
    QString CollectionKey;

    const QString &Server_Name() const { return m_serverName; }
    void setServer_Name(const QString &v) { m_serverName = v; }
    const QString &Nick_Name() const { return m_nickName; }
    void setNick_Name(const QString &v) { m_nickName = v; }
    const QString &AltNick_Name() const { return m_altNickName; }
    void setAltNick_Name(const QString &v) { m_altNickName = v; }
    const QString &AwayNick_Name() const { return m_awayNickName; }
    void setAwayNick_Name(const QString &v) { m_awayNickName = v; }
    const QString &NickServ_Pass() const { return m_nickServPass; }
    void setNickServ_Pass(const QString &v) { m_nickServPass = v; }
    // The nick!user@host mask ("*" and "?" wildcards) a notice asking to
    // identify must come from before the password is sent.
    // Empty: the password goes to NickServ on the services host of the
    // network the entry connects to ("services." and the server's domain).
    static QString DefaultNickServMask() { return QString(); }
    // The mask earlier versions stored as the default; it matched any host
    // beginning with "services.", so it is taken as the default too.
    static QString LegacyNickServMask() { return QStringLiteral("NickServ!*@services.*"); }
    const QString &NickServMask() const { return m_nickServMask; }
    void setNickServMask(const QString &v) { m_nickServMask = v; }
    qint32 ServerPort() const { return m_serverPort; }
    void setServerPort(qint32 v) { m_serverPort = v; }
    const QString &Ident_Name() const { return m_identName; }
    void setIdent_Name(const QString &v) { m_identName = v; }
    const QString &Full_Name() const { return m_fullName; }
    void setFull_Name(const QString &v) { m_fullName = v; }
    const QString &Quit_Message() const { return m_quitMessage; }
    void setQuit_Message(const QString &v) { m_quitMessage = v; }
    const QString &Server_Password() const { return m_serverPassword; }
    void setServer_Password(const QString &v) { m_serverPassword = v; }
    bool UseSSL() const { return m_useSSL; }
    void setUseSSL(bool v) { m_useSSL = v; }
    // The SHA-256 fingerprint the user chose to trust for this server
    // ("SSLFingerprint"), and a PEM file with a client certificate and its
    // key ("SSLClientCert").
    const QString &SSLFingerprint() const { return m_sslFingerprint; }
    void setSSLFingerprint(const QString &v) { m_sslFingerprint = v; }
    const QString &SSLClientCert() const { return m_sslClientCert; }
    void setSSLClientCert(const QString &v) { m_sslClientCert = v; }
    void setUseProxy(bool v) { m_useProxy = v; }
    bool UseProxy() const { return m_useProxy; }
    const QString &ProxyServer() const { return m_proxyServer; }
    void setProxyServer(const QString &v) { m_proxyServer = v; }
    const QString &ProxyPort() const { return m_proxyPort; }
    void setProxyPort(const QString &v) { m_proxyPort = v; }
    const QString &ProxyUserName() const { return m_proxyUserName; }
    void setProxyUserName(const QString &v) { m_proxyUserName = v; }
    const QString &ProxyPassword() const { return m_proxyPassword; }
    void setProxyPassword(const QString &v) { m_proxyPassword = v; }
    // 0 none, 1 HTTP, 2 SOCKS 5, 3 SOCKS 4.
    qint16 ProxyType() const { return m_proxyType; }
    void setProxyType(qint16 v) { m_proxyType = v; }
    bool UseBNC() const { return m_useBNC; }
    void setUseBNC(bool v) { m_useBNC = v; }
    const QString &BNCServer() const { return m_bncServer; }
    void setBNCServer(const QString &v) { m_bncServer = v; }
    const QString &BNCPort() const { return m_bncPort; }
    void setBNCPort(const QString &v) { m_bncPort = v; }
    const QString &BNCUser() const { return m_bncUser; }
    void setBNCUser(const QString &v) { m_bncUser = v; }
    const QString &BNCPassword() const { return m_bncPassword; }
    void setBNCPassword(const QString &v) { m_bncPassword = v; }
    bool PopupChannels() const { return m_popupChannels; }
    void setPopupChannels(bool v) { m_popupChannels = v; }
    bool AutoRejoin() const { return m_autoRejoin; }
    void setAutoRejoin(bool v) { m_autoRejoin = v; }
    bool ShowMOTD() const { return m_showMOTD; }
    void setShowMOTD(bool v) { m_showMOTD = v; }
    bool ShowServerLag() const { return m_showServerLag; }
    void setShowServerLag(bool v) { m_showServerLag = v; }
    bool SetModeI() const { return m_setModeI; }
    void setSetModeI(bool v) { m_setModeI = v; }
    bool AutoStart() const { return m_autoStart; }
    void setAutoStart(bool v) { m_autoStart = v; }
    bool EnableAutoJoin() const { return m_enableAutoJoin; }
    void setEnableAutoJoin(bool v) { m_enableAutoJoin = v; }
    bool EnableAutoPerform() const { return m_enableAutoPerform; }
    void setEnableAutoPerform(bool v) { m_enableAutoPerform = v; }
    bool EnableBuddyList() const { return m_enableBuddyList; }
    void setEnableBuddyList(bool v) { m_enableBuddyList = v; }
    bool EnableIgnore() const { return m_enableIgnore; }
    void setEnableIgnore(bool v) { m_enableIgnore = v; }
    bool EnableAutoDCC() const { return m_enableAutoDCC; }
    void setEnableAutoDCC(bool v) { m_enableAutoDCC = v; }

    // Counts answer the highest index in use: n - 1 for n entries, -1 when empty.
    // Getters answer "" / false outside the list. Setters follow one rule: the
    // first store into an empty list creates entry 0 whatever the index; an
    // index past the end grows the list to it; a negative index on a non-empty
    // list is dropped.
    qint16 IgnoreListCount() const { return count(m_ignore); }
    QString IgnoreListItem(int index) const;
    bool IgnoreListEnabled(int index) const;
    void setIgnoreListItem(int index, const QString &v);
    void setIgnoreListEnabled(int index, bool v);

    qint16 AutoJoinListCount() const { return count(m_autoJoin); }
    QString AutoJoinListItem(int index) const;
    bool AutoJoinListEnabled(int index) const;
    void setAutoJoinListItem(int index, const QString &v);
    void setAutoJoinListEnabled(int index, bool v);

    // Auto-perform items carry no reachable enabled flag; an item that begins
    // with ';' is kept but not run.
    qint16 AutoPerformListCount() const { return count(m_autoPerform); }
    QString AutoPerformListItem(int index) const;
    void setAutoPerformListItem(int index, const QString &v);

    qint16 BuddyListCount() const { return count(m_buddies); }
    QString BuddyListNick(int index) const;
    bool BuddyListEnabled(int index) const;
    bool BuddyListIsOnline(int index) const;
    bool BuddyListMarkedOn(int index) const;
    void setBuddyListNick(int index, const QString &v);
    void setBuddyListEnabled(int index, bool v);
    void setBuddyListIsOnline(int index, bool v);
    void setBuddyListMarkedOn(int index, bool v);

    void ClearAutoJoinList() { m_autoJoin.clear(); }
    void ClearAutoPerformList() { m_autoPerform.clear(); }
    void ClearIgnoreList() { m_ignore.clear(); }
    void ClearBuddyList() { m_buddies.clear(); }
    // Removes every ignore entry whose item equals mask (case-insensitive, whole
    // text, no pattern matching) and every empty entry.
    void RemoveFromIgnore(const QString &mask);
    // When a timed ignore entry runs out, in monotonic milliseconds. Kept with
    // the entry (not with a connection or a timer) so the entry still expires
    // when the connection that added it is gone. Run-time state, never saved.
    void setIgnoreExpiry(const QString &mask, qint64 deadline);
    bool HasTimedIgnores() const { return !m_ignoreExpiry.isEmpty(); }
    // Removes the timed entry of mask and its time; true when the entry was there.
    bool ExpireIgnore(const QString &mask);
    // Removes the timed entries whose time is up at now; their masks.
    QStringList ExpireIgnores(qint64 now);

    qint16 AutoDCCListCount() const { return count(m_autoDCC); }
    QString AutoDCCListItem(int index) const;
    bool AutoDCCListEnabled(int index) const;
    void setAutoDCCListItem(int index, const QString &v);
    void setAutoDCCListEnabled(int index, bool v);
    void ClearAutoDCCList() { m_autoDCC.clear(); }

    // Login by SASL during registration. PLAIN logs in with the account and
    // the password (the NickServ password when the entry has none of its
    // own); EXTERNAL with the TLS client certificate. PLAIN goes only over
    // TLS or to a loopback server unless SaslPlainText allows it. With
    // SaslRequired a failed or impossible login ends the connection.
    static QString SaslPlain() { return QStringLiteral("PLAIN"); }
    static QString SaslExternal() { return QStringLiteral("EXTERNAL"); }
    const QString &SaslAccount() const { return m_saslAccount; }
    void setSaslAccount(const QString &v) { m_saslAccount = v; }
    const QString &SaslPassword() const { return m_saslPassword; }
    void setSaslPassword(const QString &v) { m_saslPassword = v; }
    // "PLAIN" or "EXTERNAL".
    const QString &SaslMechanism() const { return m_saslMechanism; }
    void setSaslMechanism(const QString &v) { m_saslMechanism = v; }
    bool SaslRequired() const { return m_saslRequired; }
    void setSaslRequired(bool v) { m_saslRequired = v; }
    bool SaslPlainText() const { return m_saslPlainText; }
    void setSaslPlainText(bool v) { m_saslPlainText = v; }

    // Whole lists, for the servers file code and for tests.
    const QList<SettingListEntry> &IgnoreList() const { return m_ignore; }
    const QList<SettingListEntry> &AutoJoinList() const { return m_autoJoin; }
    const QList<SettingListEntry> &AutoPerformList() const { return m_autoPerform; }
    const QList<BuddyEntry> &BuddyList() const { return m_buddies; }
    const QList<SettingListEntry> &AutoDCCList() const { return m_autoDCC; }

    bool operator==(const clsServerSetting &) const = default;

private:
    template <class E>
    static qint16 count(const QList<E> &list) { return qint16(list.size() - 1); }

    QString m_serverName, m_nickName, m_altNickName, m_awayNickName, m_nickServPass;
    QString m_nickServMask = DefaultNickServMask();
    qint32 m_serverPort = 0;
    QString m_identName, m_fullName, m_quitMessage, m_serverPassword;
    bool m_useSSL = false, m_useProxy = false;
    QString m_sslFingerprint, m_sslClientCert;
    QString m_proxyServer, m_proxyPort, m_proxyUserName, m_proxyPassword;
    qint16 m_proxyType = 0;
    bool m_useBNC = false;
    QString m_bncServer, m_bncPort, m_bncUser, m_bncPassword;
    bool m_popupChannels = false, m_autoRejoin = false, m_showMOTD = false, m_showServerLag = false;
    bool m_setModeI = false, m_autoStart = false;
    QString m_saslAccount, m_saslPassword, m_saslMechanism = SaslPlain();
    bool m_saslRequired = false, m_saslPlainText = false;
    bool m_enableAutoJoin = false, m_enableAutoPerform = false, m_enableBuddyList = false;
    bool m_enableIgnore = false, m_enableAutoDCC = false;

    QList<SettingListEntry> m_ignore, m_autoJoin, m_autoPerform, m_autoDCC;
    QList<BuddyEntry> m_buddies;
    QList<QPair<QString, qint64>> m_ignoreExpiry;
};
