// Operator passwords: stored as Argon2id hashes. A row written before hashing was introduced still holds
// the password in plain text; such a row is recognised, accepted once and then replaced by its hash.
#pragma once
#include <QString>
#include <QVariant>

namespace kestova {

// The stored form of a password: an Argon2id hash string (salt and parameters included). Returns the
// empty text only when hashing itself fails (out of memory).
QString hash_password(const QString& password);

enum class PasswordCheck {
    Mismatch,     // wrong password, or no stored password at all (NULL)
    Match,        // the typed password matches the stored hash
    LegacyMatch,  // the stored value is plain text and equals the typed password: rehash it now
};

// Checks a typed password against the value stored in oper.passwd. A NULL stored value never matches.
PasswordCheck verify_password(const QString& typed, const QVariant& stored);

// True when the stored value is a hash of ours (not a legacy plain-text password).
bool is_password_hash(const QString& stored);

}  // namespace kestova
