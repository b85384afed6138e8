// Ordered list of unsigned 32-bit keys numbered by position from 1; users keep their own data in arrays
// indexed by that position. Lookups go through an index from key to its first position, so finding a row
// or column among many registered ones costs the same as among few.
#pragma once
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

class n_associated_ulong_srv {
public:
    using ulong = std::uint32_t;

    virtual ~n_associated_ulong_srv() = default;

    // Appends the key (no uniqueness check) and returns its position; 0 for an absent value.
    ulong of_add_key(std::optional<ulong> val);
    // The first position holding the key; 0 when none does (or the value is absent).
    ulong of_find_key(std::optional<ulong> val) const { return of_get_key_index(val); }
    ulong of_get_key_index(std::optional<ulong> val) const;
    // The key at a position 1..count; std::nullopt beyond the count (and for the invalid position 0).
    std::optional<ulong> of_get_key(std::optional<ulong> index) const;
    ulong of_get_keys_count() const { return static_cast<ulong>(il_keys.size()); }
    // Sorts ascending and drops duplicates; positions change. Returns 1.
    int of_sort_keys();
    // Position of the smallest key >= from (the last such position on ties); 0 when none.
    ulong of_get_index_min_key(std::optional<ulong> from) const;

private:
    std::vector<ulong> il_keys;
    std::unordered_map<ulong, ulong> index_;  // key -> first position
};
