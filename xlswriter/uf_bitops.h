// Bit operations on unsigned 32-bit values for the sheet password verifiers. std::nullopt stands for a
// value that is not given. The exclusive or covers the low 16 bits only.
#pragma once
#include <cstdint>
#include <optional>

using uf_ulong = std::optional<std::uint32_t>;

// Shifted left; bits beyond bit 31 are dropped, a count of 32 or more (or a negative one) gives 0.
uf_ulong uf_bitshl(uf_ulong al_val, int ai_bitcount);
// Shifted right; a count of 32 or more (or a negative one) gives 0.
uf_ulong uf_bitshr(uf_ulong al_val, int ai_bitcount);
// Bitwise and / or of all 32 bits; an absent argument gives 0.
std::uint32_t uf_bitand(uf_ulong al_val1, uf_ulong al_val2);
std::uint32_t uf_bitor(uf_ulong al_val1, uf_ulong al_val2);
// Exclusive or of bits 0 to 15; bits 16 to 31 of the result are 0. An absent argument gives 0.
std::uint32_t uf_bitxor(uf_ulong al_val1, uf_ulong al_val2);
