/*
 * Makes a test authority and the certificate pairs by running the openssl command in a temporary
 * folder, and can add that authority to Qt's default TLS configuration. make() creates the
 * authority first, because signedPair() signs with its certificate and key; the first step that
 * fails ends make() with its message. Each pair passes through combine() last, which joins
 * certificate and key in one file. trustAuthorityInProcess() reads the authority from disk, so it
 * belongs after make().
 */
#include "TlsTestCertificates.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>

namespace {

QString opensslBinary()
{
    // An empty variable counts as unset and gives the default path.
    const QByteArray fromEnv = qgetenv("VELMORA_OPENSSL");
    return fromEnv.isEmpty() ? QStringLiteral("/usr/bin/openssl") : QString::fromLocal8Bit(fromEnv);
}

// Shared by the req calls, each of which thus makes a new P-256 key. With -nodes the key is stored
// without a passphrase, so openssl has nothing to ask for and cannot stall on a prompt.
const QStringList EcKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

::testing::AssertionResult TlsTestCertificates::run(const QStringList &arguments)
{
    // Checked first so that the failure names the package; a process that never started would
    // leave no output to show.
    if (!QFile::exists(opensslBinary()))
        return ::testing::AssertionFailure() << opensslBinary().toStdString()
                                             << " is missing: install the Debian package openssl";
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    // openssl reports errors on stderr; merging the channels lets readAll() below put them in the
    // failure message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(opensslBinary(), arguments);
    // waitForFinished() is also false when the process did not start. The exit code means
    // something only after a normal exit, so the exit status is tested before it.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return ::testing::AssertionFailure() << "openssl " << arguments.join(u' ').toStdString() << ": "
                                             << p.readAll().toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TlsTestCertificates::combine(Pair &pair)
{
    QFile cert(pair.certificate), key(pair.key);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << "cannot read " << pair.certificate.toStdString();
    // Cuts off the four characters of ".pem": "server.pem" becomes "server-combined.pem". The
    // certificate's name must therefore end in a suffix of that length.
    pair.combined = pair.certificate.chopped(4) + QStringLiteral("-combined.pem");
    QFile out(pair.combined);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return ::testing::AssertionFailure() << "cannot write " << pair.combined.toStdString();
    out.write(cert.readAll() + key.readAll());
    out.close();
    // The joined file holds an unencrypted private key, so only the owner may read or write it.
    QFile::setPermissions(pair.combined, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TlsTestCertificates::signedPair(const QString &name, const QString &commonName,
                                                           const QString &altNames, int days, Pair &out)
{
    out.certificate = path(name + QStringLiteral(".pem"));
    out.key = path(name + QStringLiteral(".key"));
    const QString csr = path(name + QStringLiteral(".csr"));
    const QString ext = path(name + QStringLiteral(".ext"));
    QFile e(ext);
    if (!e.open(QIODevice::WriteOnly))
        return ::testing::AssertionFailure() << "cannot write " << ext.toStdString();
    e.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + altNames.toUtf8() + "\n");
    // Closing flushes the text to disk before openssl opens the file.
    e.close();
    // Signing takes two steps: this one makes the key and a request, the next turns the request
    // into a certificate signed by the authority.
    if (auto r = run(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + EcKey +
                     QStringList{QStringLiteral("-keyout"), out.key, QStringLiteral("-out"), csr,
                                 QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName});
        !r)
        return r;
    // Static, so that numbers go on rising across all objects in the process: a first make() uses
    // 101 to 104 for its four signed certificates, and a second one starts at 105.
    static int serial = 100;
    if (auto r = run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                      authorityFile(), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                      QStringLiteral("-set_serial"), QString::number(++serial), QStringLiteral("-days"),
                      QString::number(days), QStringLiteral("-extfile"), ext, QStringLiteral("-out"), out.certificate});
        !r)
        return r;
    return combine(out);
}

::testing::AssertionResult TlsTestCertificates::make()
{
    if (!m_dir.isValid())
        return ::testing::AssertionFailure() << "no temporary folder";
    // CA:TRUE and keyCertSign are what let a verifier accept this certificate as the issuer of
    // others.
    if (auto r = run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + EcKey +
                     QStringList{QStringLiteral("-keyout"), path(QStringLiteral("ca.key")), QStringLiteral("-out"),
                                 authorityFile(), QStringLiteral("-days"), QStringLiteral("3650"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=Velmora Test CA"),
                                 QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                 QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
        !r)
        return r;
    const QString local = QStringLiteral("DNS:localhost,IP:127.0.0.1");
    if (auto r = signedPair(QStringLiteral("server"), QStringLiteral("localhost"), local, 3650, server); !r)
        return r;
    // Same names as the first server, but a newly made key, so its fingerprint differs.
    if (auto r = signedPair(QStringLiteral("server2"), QStringLiteral("localhost"), local, 3650, server2); !r)
        return r;
    if (auto r = signedPair(QStringLiteral("wrongname"), QStringLiteral("other.invalid"),
                            QStringLiteral("DNS:other.invalid"), 3650, wrongName);
        !r)
        return r;
    // A negative validity ends the certificate before today.
    if (auto r = signedPair(QStringLiteral("expired"), QStringLiteral("localhost"), local, -1, expired); !r)
        return r;
    // The tuples hold pointers, so the loop fills the members themselves. Here req -x509 signs
    // with the pair's own key; neither a request file nor the authority takes part.
    for (auto [pair, name, cn] : {std::tuple{&selfSigned, QStringLiteral("selfsigned"), QStringLiteral("localhost")},
                                  std::tuple{&client, QStringLiteral("client"), QStringLiteral("velmora-client")}}) {
        pair->certificate = path(name + QStringLiteral(".pem"));
        pair->key = path(name + QStringLiteral(".key"));
        if (auto r = run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + EcKey +
                         QStringList{QStringLiteral("-keyout"), pair->key, QStringLiteral("-out"), pair->certificate,
                                     QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
                                     QStringLiteral("/CN=") + cn, QStringLiteral("-addext"),
                                     QStringLiteral("subjectAltName=DNS:") + cn});
            !r)
            return r;
        if (auto r = combine(*pair); !r)
            return r;
    }
    return ::testing::AssertionSuccess();
}

QSslCertificate TlsTestCertificates::authority() const
{
    // A missing or unreadable file gives an empty list, and the caller then gets a null
    // certificate.
    const QList<QSslCertificate> list = QSslCertificate::fromPath(authorityFile());
    return list.isEmpty() ? QSslCertificate() : list.first();
}

void TlsTestCertificates::trustAuthorityInProcess()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // Saved on the first call only; a second call would otherwise save a configuration that
    // already holds the authority, and the destructor would leave it in place.
    if (!m_trusted)
        m_saved = conf;
    conf.addCaCertificate(authority());
    QSslConfiguration::setDefaultConfiguration(conf);
    m_trusted = true;
}

TlsTestCertificates::~TlsTestCertificates()
{
    // Without this test an object that never changed the default would replace it with the unset
    // m_saved.
    if (!m_trusted)
        return;
    QSslConfiguration::setDefaultConfiguration(m_saved);
}

QString TlsTestCertificates::fingerprintOf(const QString &pemFile)
{
    const QList<QSslCertificate> list = QSslCertificate::fromPath(pemFile);
    if (list.isEmpty())
        return QString();
    // Upper-case hex with colons, so bytes 0x0a 0xff read "0A:FF"; a SHA-256 digest gives 95
    // characters.
    return QString::fromLatin1(list.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}
