// Operator passwords: stored as Argon2id hashes. A row written before hashing was introduced still holds
// the password in plain text; such a row is recognised, accepted once and then replaced by its hash.
#pragma once
#include <QString>
#include <QVariant>

namespace kestova {

// The stored form of a password: an Argon2id hash string (salt and parameters included) of the password
// exactly as typed, outer blanks included. Returns the empty text only when hashing itself fails (out of
// memory).
//
// A stored password may also have been kept without its outer blanks (a legacy plain-text one, or a hash
// of the interactive number of passes, two): the password set as " 12 " was kept as "12". Such a one
// matches the typed text, and also the typed text without its outer blanks, so that it is found typed
// as it was set. A hash made here (three passes) matches only the text it was made of.
QString hash_password(const QString& password);
// The hash that replaces a legacy plain-text password `plain`: it matches what `plain` matched.
QString hash_legacy_password(const QString& plain);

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
