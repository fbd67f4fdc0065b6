#include "updater/UpdateSignature.h"

#include <QFile>
#include <cstring>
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

namespace {
// Ed25519 checks [S]B = R + [k]A with k = SHA-512(R || A || message) mod L.
// Only k needs the message, and SHA-512 takes it in pieces, so a file is
// verified from blocks without ever being held whole. The rules are those
// of crypto_sign_verify_detached: S must be canonical, and the result is
// compared with R as encoded.
bool verifyStreamed(QIODevice &in, const unsigned char *sig, const unsigned char *publicKey)
{
    const unsigned char *r = sig;
    const unsigned char *s = sig + 32;
    // S below the group order L: reducing it must leave it as it is.
    unsigned char wide[64] = {};
    std::memcpy(wide, s, 32);
    unsigned char reduced[32];
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    if (sodium_memcmp(reduced, s, 32) != 0)
        return false;
    if (!crypto_core_ed25519_is_valid_point(publicKey))
        return false;

    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, r, 32);
    crypto_hash_sha512_update(&state, publicKey, 32);
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char *>(block.constData()),
                                  static_cast<unsigned long long>(n));
    }
    unsigned char digest[64];
    crypto_hash_sha512_final(&state, digest);
    unsigned char k[32];
    crypto_core_ed25519_scalar_reduce(k, digest);

    unsigned char sB[32], kA[32], check[32];
    if (crypto_scalarmult_ed25519_base_noclamp(sB, s) != 0 || crypto_scalarmult_ed25519_noclamp(kA, k, publicKey) != 0 ||
        crypto_core_ed25519_sub(check, sB, kA) != 0)
        return false;
    return crypto_verify_32(check, r) == 0;
}
} // namespace

bool VerifyFileSignature(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    const QByteArray sig = rawSignature(signature);
    if (!sodiumReady() || sig.isEmpty() || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return verifyStreamed(file, reinterpret_cast<const unsigned char *>(sig.constData()),
                          reinterpret_cast<const unsigned char *>(publicKey.constData())) &&
           file.error() == QFileDevice::NoError;
}
