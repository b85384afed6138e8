/*
 * Seals a text under a key text with libsodium and opens it again. Both directions share ready()
 * and deriveKey(), and agree on one layout: nonce, then authentication tag and ciphertext, the
 * whole in Base64.
 */
#include "runtime/devices/cipher.h"

#include <QByteArray>
#include <sodium.h>

namespace rt::devices {
namespace {
bool ready()
{
    // sodium_init() returns 1 when the library was already initialised, so only a negative result
    // is a failure. The static keeps the first outcome for the whole run.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Hashes a key text of any length to the exact size the secret box needs, without salt, so the
// same text gives the same key in both directions.
void deriveKey(const QString& key, unsigned char out[crypto_secretbox_KEYBYTES])
{
    const QByteArray k = key.toUtf8();
    crypto_generichash(out, crypto_secretbox_KEYBYTES, reinterpret_cast<const unsigned char*>(k.constData()),
                       size_t(k.size()), nullptr, 0);
}
}  // namespace

bool encryptString(const QString& plain, const QString& key, QString& out)
{
    if (!ready())
        return false;
    unsigned char k[crypto_secretbox_KEYBYTES];
    deriveKey(key, k);
    const QByteArray p = plain.toUtf8();
    // With a 24-byte nonce and a 16-byte tag, a 5-byte text takes 45 bytes, or 60 Base64
    // characters.
    QByteArray buf(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + p.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(buf.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(p.constData()),
                          size_t(p.size()), nonce, k);
    sodium_memzero(k, sizeof k);
    out = QString::fromLatin1(buf.toBase64());
    return true;
}

bool decryptString(const QString& stored, const QString& key, QString& out)
{
    if (!ready())
        return false;
    const QByteArray buf = QByteArray::fromBase64(stored.trimmed().toLatin1());
    const int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Shorter input cannot hold nonce and tag, and the size of p below would become negative.
    // Exactly 40 bytes is the sealed empty text.
    if (buf.size() < overhead)
        return false;
    unsigned char k[crypto_secretbox_KEYBYTES];
    deriveKey(key, k);
    QByteArray p(buf.size() - overhead, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(buf.constData());
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(p.data()),
                                              nonce + crypto_secretbox_NONCEBYTES,
                                              size_t(buf.size()) - crypto_secretbox_NONCEBYTES, nonce, k);
    sodium_memzero(k, sizeof k);
    // A wrong key or any altered byte fails the tag check, and out is not assigned.
    if (rc != 0)
        return false;
    out = QString::fromUtf8(p);
    return true;
}
}  // namespace rt::devices
