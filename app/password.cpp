#include "app/password.h"

#include <QRegularExpression>
#include <optional>
#include <sodium.h>

namespace kestova {

namespace {
bool sodiumReady()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// The passes of a hash of a password kept without its outer blanks, and of one kept as typed.
constexpr unsigned long long kTrimmedPasses = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr unsigned long long kAsTypedPasses = crypto_pwhash_OPSLIMIT_INTERACTIVE + 1;

QString hashWith(const QString& password, unsigned long long passes)
{
    if (!sodiumReady())
        return {};
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), passes, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

// Whether the hash holds a password kept without its outer blanks: its passes ("t=") are the trimmed
// form's.
bool keptTrimmed(const QByteArray& hash)
{
    static const QRegularExpression passes(QStringLiteral("^\\$argon2id\\$v=\\d+\\$m=\\d+,t=(\\d+),"));
    const QRegularExpressionMatch m = passes.match(QString::fromLatin1(hash));
    return m.hasMatch() && m.captured(1).toULongLong() == kTrimmedPasses;
}

bool hashMatches(const QByteArray& hash, const QString& typed)
{
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

// The typed text without its outer blanks, when it has any: the other text a password kept so matches.
std::optional<QString> withoutOuterBlanks(const QString& typed)
{
    const QString t = typed.trimmed();
    return t == typed ? std::nullopt : std::optional(t);
}
}  // namespace

QString hash_password(const QString& password)
{
    return hashWith(password, kAsTypedPasses);
}

QString hash_legacy_password(const QString& plain)
{
    return hashWith(plain, plain == plain.trimmed() ? kTrimmedPasses : kAsTypedPasses);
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
        if (hashMatches(hash, typed))
            return PasswordCheck::Match;
        const std::optional<QString> trimmed = withoutOuterBlanks(typed);
        return trimmed && keptTrimmed(hash) && hashMatches(hash, *trimmed) ? PasswordCheck::Match
                                                                           : PasswordCheck::Mismatch;
    }
    // A legacy row: the password in plain text, kept without its outer blanks, compared character for
    // character.
    if (s == typed)
        return PasswordCheck::LegacyMatch;
    const std::optional<QString> trimmed = withoutOuterBlanks(typed);
    return trimmed && s == *trimmed ? PasswordCheck::LegacyMatch : PasswordCheck::Mismatch;
}

}  // namespace kestova
