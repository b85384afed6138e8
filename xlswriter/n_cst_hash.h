// String-keyed hash table (n_cst_hash) and its string-to-long map (n_cst_hash_long).
// Keys are UTF-16 texts compared exactly (case and trailing blanks count); an absent key (std::nullopt,
// the legacy NULL) is stored as a new entry on every store and is never found.
#pragma once
#include "xlswriter/chained_hash.h"

#include <optional>
#include <string>

using n_cst_hash_entry = hashcore::entry<std::u16string>;

class n_cst_hash : public hashcore::table<std::u16string> {
public:
    // Find or create the entry of a key (may grow the table first).
    n_cst_hash_entry* of_get_hash_entry(key_arg key) { return get_or_create(key); }

protected:
    // The entry factory of the abstract table: no entry. Descendants create their own entry class.
    virtual n_cst_hash_entry* of_create_entry() { return nullptr; }

private:
    n_cst_hash_entry* create_entry() final { return of_create_entry(); }
};

struct n_cst_hash_long_entry : n_cst_hash_entry {
    std::optional<long> il_value = 0;
};

class n_cst_hash_long : public n_cst_hash {
public:
    // The value stored under the key; std::nullopt when the key is not stored (or its value is NULL).
    std::optional<long> of_get_value(key_arg key) const;
    // Stores the value under the key, replacing an earlier one. Returns 1 (-1 if no entry was obtained).
    int of_set_value(key_arg key, std::optional<long> value);

protected:
    n_cst_hash_entry* of_create_entry() override { return new n_cst_hash_long_entry; }
};
