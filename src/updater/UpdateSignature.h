#pragma once
// Detached Ed25519 signatures of everything the update host serves: for each
// file NAME the host also serves NAME.sig, the 64 signature bytes (raw, or
// as base64 text).

#include <QByteArray>
#include <QString>

// The project's release key (public half only; the private half never leaves
// the release machine). A setting can replace it.
inline constexpr const char *DefaultReleasePublicKey = "Y0CRKsBlj37KD6UPyXgmYp9OY1rZhkQiiJNvylaZGaE=";

// 32 key bytes from base64 text; empty when the text is not a key.
QByteArray DecodePublicKey(const QString &base64);

// True only when signature (raw 64 bytes or base64 of them) was made over
// data by the private half of publicKey (32 bytes).
bool VerifyDetachedSignature(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);

// The same over a file's bytes, read in blocks: a file of any size is
// checked without being held in memory.
bool VerifyFileSignature(const QString &path, const QByteArray &signature, const QByteArray &publicKey);
