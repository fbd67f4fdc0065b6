/*
 * Checks detached Ed25519 signatures over a block of memory or over a file. Both public checks
 * first bring the signature to its 64 raw bytes with rawSignature(), then fetch the shared
 * function table from sodium(), which opens libsodium on first use. Memory goes to the library's
 * one-shot call, while a file is hashed block by block in verifyStreamed(). Any failure on the
 * way, from a missing library to a key of the wrong size, gives the same false as a wrong
 * signature.
 */
#include "updater/UpdateSignature.h"

#include <QFile>
#include <cstring>
#include <dlfcn.h>
#include <sodium.h>

namespace {
// The library is opened when a signature is first checked, not at every
// start: most starts check none. Without it nothing verifies.
#define VELMORA_SODIUM_FUNCTIONS(X)                                                                                    \
    X(sodium_init)                                                                                                     \
    X(sodium_memcmp)                                                                                                   \
    X(crypto_sign_verify_detached)                                                                                     \
    X(crypto_core_ed25519_scalar_reduce)                                                                               \
    X(crypto_core_ed25519_is_valid_point)                                                                              \
    X(crypto_core_ed25519_sub)                                                                                         \
    X(crypto_hash_sha512_init)                                                                                         \
    X(crypto_hash_sha512_update)                                                                                       \
    X(crypto_hash_sha512_final)                                                                                        \
    X(crypto_scalarmult_ed25519_base_noclamp)                                                                          \
    X(crypto_scalarmult_ed25519_noclamp)                                                                               \
    X(crypto_verify_32)

// One pointer for each name in the list above, typed from the libsodium header. A new function
// therefore needs only a line in that list to be declared and bound.
struct Sodium {
#define VELMORA_SODIUM_MEMBER(name) decltype(&::name) name = nullptr;
    VELMORA_SODIUM_FUNCTIONS(VELMORA_SODIUM_MEMBER)
#undef VELMORA_SODIUM_MEMBER
};

template <typename F>
bool bind(void *library, const char *name, F &to)
{
    // The address is stored even when it is null, so the result has to be tested before the
    // pointer is called.
    to = reinterpret_cast<F>(::dlsym(library, name));
    return to != nullptr;
}

const Sodium *sodium()
{
    // A function-local static is set up once, even with several threads calling. A failed load is
    // kept as well: later calls get null without a second attempt.
    static const Sodium *const loaded = []() -> const Sodium * {
        void *library = ::dlopen(VELMORA_SODIUM_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static Sodium s;
#define VELMORA_SODIUM_BIND(name) &&bind(library, #name, s.name)
        // Expands to true && bind(...) && bind(...), one for each name, and stops at the first
        // symbol the library lacks.
        const bool all = true VELMORA_SODIUM_FUNCTIONS(VELMORA_SODIUM_BIND);
#undef VELMORA_SODIUM_BIND
        // sodium_init() gives 1 when the library was already initialised, so only a negative
        // result counts as failure.
        if (!all || s.sodium_init() < 0)
            return nullptr;
        return &s;
    }();
    return loaded;
}

QByteArray rawSignature(const QByteArray &signature)
{
    // The length decides the form: 64 bytes are taken as raw, and base64 of 64 bytes is 88
    // characters with padding, so the two cannot be confused. Raw bytes must not be trimmed, as
    // one of them may equal a blank.
    if (signature.size() == crypto_sign_BYTES)
        return signature;
    const auto decoded =
        QByteArray::fromBase64Encoding(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.size() == crypto_sign_BYTES)
        return decoded.decoded;
    return {};
}
} // namespace

// 32 key bytes are 44 base64 characters with padding. Blanks around the text are dropped, but a
// wrong character inside it makes the whole key empty.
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
    const Sodium *lib = sodium();
    // The key's size is tested here because the library takes a bare pointer and reads 32 bytes
    // from it.
    if (!lib || sig.isEmpty() || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return lib->crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.constData()),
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
bool verifyStreamed(const Sodium &lib, QIODevice &in, const unsigned char *sig, const unsigned char *publicKey)
{
    // The signature is R in its first 32 bytes and S in the last 32.
    const unsigned char *r = sig;
    const unsigned char *s = sig + 32;
    // S below the group order L: reducing it must leave it as it is.
    unsigned char wide[64] = {};
    // The reduction takes 64 little-endian bytes, so S fills the low half and the zeroed upper
    // half leaves its value unchanged.
    std::memcpy(wide, s, 32);
    unsigned char reduced[32];
    lib.crypto_core_ed25519_scalar_reduce(reduced, wide);
    if (lib.sodium_memcmp(reduced, s, 32) != 0)
        return false;
    if (!lib.crypto_core_ed25519_is_valid_point(publicKey))
        return false;

    crypto_hash_sha512_state state;
    lib.crypto_hash_sha512_init(&state);
    lib.crypto_hash_sha512_update(&state, r, 32);
    lib.crypto_hash_sha512_update(&state, publicKey, 32);
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        // A read error must not pass for the end of the file, which is the 0 tested next.
        if (n < 0)
            return false;
        if (n == 0)
            break;
        lib.crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char *>(block.constData()),
                                      static_cast<unsigned long long>(n));
    }
    unsigned char digest[64];
    lib.crypto_hash_sha512_final(&state, digest);
    unsigned char k[32];
    lib.crypto_core_ed25519_scalar_reduce(k, digest);

    unsigned char sB[32], kA[32], check[32];
    // The equation is solved for R: check = [S]B - [k]A. The noclamp variants are needed because S
    // and k are used as they are; clamping would change their bits.
    if (lib.crypto_scalarmult_ed25519_base_noclamp(sB, s) != 0 ||
        lib.crypto_scalarmult_ed25519_noclamp(kA, k, publicKey) != 0 || lib.crypto_core_ed25519_sub(check, sB, kA) != 0)
        return false;
    return lib.crypto_verify_32(check, r) == 0;
}
} // namespace

bool VerifyFileSignature(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    const QByteArray sig = rawSignature(signature);
    const Sodium *lib = sodium();
    if (!lib || sig.isEmpty() || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The stream is judged first, then the file's own error state, so a read that stopped on an
    // error does not count as a whole file.
    return verifyStreamed(*lib, file, reinterpret_cast<const unsigned char *>(sig.constData()),
                          reinterpret_cast<const unsigned char *>(publicKey.constData())) &&
           file.error() == QFileDevice::NoError;
}
