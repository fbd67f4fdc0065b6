#include "updater/UpdateSignature.h"

#include <QFile>
#include <sodium.h>

namespace {
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray rawSignature(const QByteArray &signature)
{
    if (signature.size() == crypto_sign_BYTES)
        return signature;
    const auto decoded =
        QByteArray::fromBase64Encoding(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.size() == crypto_sign_BYTES)
        return decoded.decoded;
    return {};
}
} // namespace

QByteArray DecodePublicKey(const QString &base64)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return {};
    return decoded.decoded;
}

bool VerifyDetachedSignature(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey)
{
    const QByteArray sig = rawSignature(signature);
    if (!sodiumReady() || sig.isEmpty() || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.constData()),
                                       reinterpret_cast<const unsigned char *>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

bool VerifyFileSignature(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    const QByteArray sig = rawSignature(signature);
    if (!sodiumReady() || sig.isEmpty() || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Ed25519ph would sign a hash; plain Ed25519 needs the whole message, so
    // archives are verified from one read (they are capped in size).
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    return VerifyDetachedSignature(data, sig, publicKey);
}
