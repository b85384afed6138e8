/*
 * Shifts pass an absent value on as absent, while and, or and exclusive or turn it into 0.
 */
#include "xlswriter/uf_bitops.h"

uf_ulong uf_bitshl(uf_ulong v, int n)
{
    if (!v)
        return std::nullopt;
    // Shifting by a negative count or by 32 or more is undefined in C++.
    if (n < 0 || n >= 32)
        return 0u;
    return static_cast<std::uint32_t>(*v << n);
}

uf_ulong uf_bitshr(uf_ulong v, int n)
{
    if (!v)
        return std::nullopt;
    if (n < 0 || n >= 32)
        return 0u;
    return static_cast<std::uint32_t>(*v >> n);
}

std::uint32_t uf_bitand(uf_ulong a, uf_ulong b) { return a && b ? (*a & *b) : 0u; }

std::uint32_t uf_bitor(uf_ulong a, uf_ulong b) { return a && b ? (*a | *b) : 0u; }

std::uint32_t uf_bitxor(uf_ulong a, uf_ulong b) { return a && b ? ((*a ^ *b) & 0xFFFFu) : 0u; }
