// String cipher: secret-box encryption keyed by a key text. The stored form is one Base64 line (nonce
// followed by the sealed text), so it survives a configuration file and trimming.
#pragma once
#include <QString>

namespace rt::devices {
// Enciphers `plain` with `key`; false when the cipher is not available.
bool encryptString(const QString& plain, const QString& key, QString& out);
// Deciphers a stored form; false (and `out` untouched) when the text is not a valid stored form for `key`.
bool decryptString(const QString& stored, const QString& key, QString& out);
}  // namespace rt::devices
