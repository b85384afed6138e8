/*
 * Lists the byte-keyed table's keys as blobs, and stores and reads the 32-bit values through the
 * typed entry lookups get and find.
 */
#include "xlswriter/n_cst_hash_blob.h"

long n_cst_hash_blob::of_get_keys(std::vector<xls::blob>& keys) const
{
    std::vector<std::optional<std::string>> raw;
    base::of_get_keys(raw);
    std::vector<xls::blob> out;
    out.reserve(raw.size());
    // An absent key would come out as an empty blob rather than be skipped, which keeps the count
    // equal to the entries.
    for (auto& k : raw)
        out.emplace_back(k ? std::move(*k) : std::string());
    keys = std::move(out);
    return static_cast<long>(keys.size());
}

int n_cst_unicode_hash_long::of_set_value(const xls::blob& key, std::uint32_t value)
{
    auto* e = get(key);
    if (!e)
        return -1;
    e->il_value = value;
    return 1;
}

std::optional<std::uint32_t> n_cst_unicode_hash_long::of_get_value(const xls::blob& key) const
{
    auto* e = find(key);
    if (!e)
        return std::nullopt;
    return e->il_value;
}
