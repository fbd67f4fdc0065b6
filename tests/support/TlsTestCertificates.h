#pragma once
// Certificates for TLS tests, made with the openssl command at fixture time in
// a temporary folder: a test authority, and server certificates that it signs
// (for "localhost" and 127.0.0.1; for another name; one that has expired), a
// self-signed one, and a client certificate with its key in one file of mode
// 0600.
//
//   TlsTestCertificates certs;
//   ASSERT_TRUE(certs.make());
//   certs.trustAuthorityInProcess(); // the test authority joins the system's
//
// A missing openssl command makes make() fail with a clear message.

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class TlsTestCertificates {
public:
    struct Pair {
        QString certificate; // PEM file
        QString key;         // PEM file
        QString combined;    // certificate and key in one PEM file (0600)
    };

    ::testing::AssertionResult make();

    QString authorityFile() const { return path(QStringLiteral("ca.pem")); }
    QSslCertificate authority() const;
    // Adds the test authority to this process's default TLS configuration,
    // the stand-in for the system's store; the destructor takes it out again.
    void trustAuthorityInProcess();
    ~TlsTestCertificates();

    Pair server;     // localhost and 127.0.0.1, by the test authority
    Pair server2;    // the same names, another key (a changed certificate)
    Pair wrongName;  // "other.invalid", by the test authority
    Pair expired;    // localhost, by the test authority, expired yesterday
    Pair selfSigned; // localhost, signed by itself
    Pair client;     // a client certificate (self-signed)

    static QString fingerprintOf(const QString &pemFile);

private:
    QString path(const QString &name) const { return m_dir.path() + u'/' + name; }
    ::testing::AssertionResult run(const QStringList &arguments);
    ::testing::AssertionResult signedPair(const QString &name, const QString &commonName, const QString &altNames,
                                          int days, Pair &out);
    ::testing::AssertionResult combine(Pair &pair);

    QTemporaryDir m_dir;
    bool m_trusted = false;
    QSslConfiguration m_saved;
};
