/*
 * Reads and writes the map's values by casting the table's entries to n_cst_hash_long_entry, the
 * type that the map's own factory creates.
 */
#include "xlswriter/n_cst_hash.h"

std::optional<long> n_cst_hash_long::of_get_value(key_arg key) const
{
    auto* e = static_cast<n_cst_hash_long_entry*>(of_find_hash_entry(key));
    if (!e)
        return std::nullopt;
    return e->il_value;
}

int n_cst_hash_long::of_set_value(key_arg key, std::optional<long> value)
{
    auto* e = static_cast<n_cst_hash_long_entry*>(of_get_hash_entry(key));
    if (!e)
        return -1;
    e->il_value = value;
    return 1;
}
