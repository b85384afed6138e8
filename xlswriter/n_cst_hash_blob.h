// Byte-keyed hash table (n_cst_hash_blob) and its map to unsigned 32-bit values
// (n_cst_unicode_hash_long), with which the shared string table finds repeated cell texts. Keys are
// compared byte by byte; the table hashes, chains and grows like the string-keyed table.
#pragma once
#include "xlswriter/chained_hash.h"
#include "xlswriter/xls_blob.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using n_cst_hash_blob_entry = hashcore::entry<std::string>;

class n_cst_hash_blob : private hashcore::table<std::string> {
    using base = hashcore::table<std::string>;

public:
    static std::uint32_t of_hash(const xls::blob& key) { return base::of_hash(key.view()); }
    // Find or create (may grow the table first); null only when the factory yields no entry.
    n_cst_hash_blob_entry* ue_get_hash_entry(const xls::blob& key) { return get_or_create(key.view()); }
    n_cst_hash_blob_entry* of_find_hash_entry(const xls::blob& key) const { return base::of_find_hash_entry(key.view()); }
    bool of_key_exists(const xls::blob& key) const { return base::of_key_exists(key.view()); }
    int of_delete_key(const xls::blob& key) { return base::of_delete_key(key.view()); }
    long of_get_keys(std::vector<xls::blob>& keys) const;
    using base::of_extend_hash;
    using base::of_get_capacity;
    using base::of_set_max_capacity;
    int of_set_capacity(long n) { return base::of_set_capacity(n); }
    using base::field_count;
    using base::max_capacity;
    long chain_of(const xls::blob& key) const { return base::chain_of(key.view()); }

protected:
    virtual n_cst_hash_blob_entry* ue_create_entry() { return nullptr; }

private:
    n_cst_hash_blob_entry* create_entry() final { return ue_create_entry(); }
};

struct n_cst_unicode_hash_long_entry : n_cst_hash_blob_entry {
    std::uint32_t il_value = 0;
};

class n_cst_unicode_hash_long : public n_cst_hash_blob {
public:
    // Stores the value under the key (one entry per key). Returns 1, or -1 when no entry was obtained.
    int of_set_value(const xls::blob& key, std::uint32_t value);
    // The value stored under the key; std::nullopt when the key is absent.
    std::optional<std::uint32_t> of_get_value(const xls::blob& key) const;
    // The entry itself, so that a caller can keep the stored key bytes instead of a copy of its own.
    n_cst_unicode_hash_long_entry* find(const xls::blob& key) const
    {
        return static_cast<n_cst_unicode_hash_long_entry*>(of_find_hash_entry(key));
    }
    n_cst_unicode_hash_long_entry* get(const xls::blob& key)
    {
        return static_cast<n_cst_unicode_hash_long_entry*>(ue_get_hash_entry(key));
    }

protected:
    n_cst_hash_blob_entry* ue_create_entry() override { return new n_cst_unicode_hash_long_entry; }
};
