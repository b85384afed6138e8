/*
 * Stores keys in a list and keeps a hash index beside it for finding a key's position. Adding
 * updates both; sorting renumbers the keys and rebuilds the index, so positions taken earlier may
 * no longer hold.
 */
#include "export/support/n_associated_ulong_srv.h"

#include <algorithm>

n_associated_ulong_srv::ulong n_associated_ulong_srv::of_add_key(std::optional<ulong> val)
{
    if (!val)
        return 0;
    il_keys.push_back(*val);
    auto pos = static_cast<ulong>(il_keys.size());
    // emplace leaves an existing entry alone, so a repeated key keeps its first position.
    index_.emplace(*val, pos);
    return pos;
}

n_associated_ulong_srv::ulong n_associated_ulong_srv::of_get_key_index(std::optional<ulong> val) const
{
    if (!val)
        return 0;
    auto it = index_.find(*val);
    return it == index_.end() ? 0 : it->second;
}

std::optional<n_associated_ulong_srv::ulong> n_associated_ulong_srv::of_get_key(std::optional<ulong> index) const
{
    if (!index || *index == 0 || *index > il_keys.size())
        return std::nullopt;
    return il_keys[*index - 1];
}

int n_associated_ulong_srv::of_sort_keys()
{
    std::sort(il_keys.begin(), il_keys.end());
    il_keys.erase(std::unique(il_keys.begin(), il_keys.end()), il_keys.end());
    index_.clear();
    for (std::size_t i = 0; i < il_keys.size(); ++i)
        index_.emplace(il_keys[i], static_cast<ulong>(i + 1));
    return 1;
}

n_associated_ulong_srv::ulong n_associated_ulong_srv::of_get_index_min_key(std::optional<ulong> from) const
{
    if (!from)
        return 0;
    // Scans the whole list, so it need not be sorted. The test with <= lets the key 0xFFFFFFFF be
    // found and makes the last of equal keys win.
    ulong result = 0, smallest = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < il_keys.size(); ++i) {
        if (il_keys[i] >= *from && il_keys[i] <= smallest) {
            result = static_cast<ulong>(i + 1);
            smallest = il_keys[i];
        }
    }
    return result;
}
