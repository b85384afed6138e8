#include "app/password.h"

#include <sodium.h>

namespace kestova {

namespace {
bool sodiumReady()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}
}  // namespace

QString hash_password(const QString& password)
{
    if (!sodiumReady())
        return {};
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool is_password_hash(const QString& stored)
{
    return stored.startsWith(QLatin1String("$argon2id$"));
}

PasswordCheck verify_password(const QString& typed, const QVariant& stored)
{
    if (stored.isNull())
        return PasswordCheck::Mismatch;
    const QString s = stored.toString();
    if (is_password_hash(s)) {
        if (!sodiumReady())
            return PasswordCheck::Mismatch;
        const QByteArray hash = s.trimmed().toLatin1();
        const QByteArray utf8 = typed.toUtf8();
        return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0
                   ? PasswordCheck::Match
                   : PasswordCheck::Mismatch;
    }
    // A legacy row: the password in plain text, compared character for character.
    return s == typed ? PasswordCheck::LegacyMatch : PasswordCheck::Mismatch;
}

}  // namespace kestova
