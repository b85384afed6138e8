// Chained hash table shared by the string-keyed table (n_cst_hash) and the byte-keyed table of the
// spreadsheet writer (n_cst_hash_blob). Both hash their key unit by unit (h = h * 33 + unit, then
// h + h / 32, all modulo 2^32), keep m + 1 chain heads with entries placed at (hash mod m) + 1, insert at
// the head of a chain, grow by powers of two while relinking the entries in ascending chain order, and
// list keys chain by chain. The exact order matters: it decides the order in which keys are listed.
// Keys may be absent (the legacy NULL): an absent key hashes to 0, lives in chain 1 and never matches.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace hashcore {

template <class Str>
struct entry {
    virtual ~entry() = default;
    entry* invo_next = nullptr;
    std::optional<Str> key;  // absent for an entry stored under an absent key
    std::uint32_t il_hash = 0;
};

template <class Str>
class table {
public:
    using unit = typename Str::value_type;
    using view = std::basic_string_view<unit>;
    using key_arg = std::optional<view>;
    using entry_t = entry<Str>;

    table() : invo_fields(8, nullptr) {}
    virtual ~table()
    {
        for (auto& head : invo_fields) {
            while (head) {
                entry_t* e = head;
                head = e->invo_next;
                delete e;
            }
        }
    }
    table(const table&) = delete;
    table& operator=(const table&) = delete;

    static std::uint32_t of_hash(key_arg key)
    {
        if (!key)
            return 0;
        std::uint32_t h = 0;
        for (unit c : *key)
            h = h * 33u + static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<unit>>(c));
        return h + (h >> 5);
    }

    entry_t* of_find_hash_entry(key_arg key) const
    {
        if (!key)
            return nullptr;
        std::uint32_t h = of_hash(key);
        for (entry_t* e = invo_fields[slot(h)]; e; e = e->invo_next)
            if (matches(e, h, *key))
                return e;
        return nullptr;
    }

    bool of_key_exists(key_arg key) const { return of_find_hash_entry(key) != nullptr; }

    // Find or create. Grows first when the table holds more entries than m. Returns null only when the
    // factory yields no entry; then nothing is inserted.
    entry_t* get_or_create(key_arg key)
    {
        if (il_field_count > il_field_max_value)
            of_extend_hash(1);
        std::uint32_t h = of_hash(key);
        std::size_t i = slot(h);
        if (key) {
            for (entry_t* e = invo_fields[i]; e; e = e->invo_next)
                if (matches(e, h, *key))
                    return e;
        }
        entry_t* e = create_entry();
        if (!e)
            return nullptr;
        ++il_field_count;
        e->invo_next = invo_fields[i];
        e->il_hash = h;
        if (key)
            e->key.emplace(key->begin(), key->end());
        invo_fields[i] = e;
        return e;
    }

    int of_delete_key(key_arg key)
    {
        if (!key)
            return 1;
        std::uint32_t h = of_hash(key);
        std::size_t i = slot(h);
        entry_t* kept = nullptr;
        for (entry_t* e = invo_fields[i]; e;) {
            entry_t* next = e->invo_next;
            if (matches(e, h, *key)) {
                if (invo_fields[i] == e)
                    invo_fields[i] = next;
                else
                    kept->invo_next = next;
                --il_field_count;
                delete e;
            } else {
                kept = e;
            }
            e = next;
        }
        return 1;
    }

    // Every stored key (absent keys as std::nullopt), chain by chain, each chain from its head.
    long of_get_keys(std::vector<std::optional<Str>>& keys) const
    {
        std::vector<std::optional<Str>> out;
        out.reserve(static_cast<std::size_t>(il_field_count));
        for (entry_t* head : invo_fields)
            for (entry_t* e = head; e; e = e->invo_next)
                out.push_back(e->key);
        keys = std::move(out);
        return static_cast<long>(keys.size());
    }

    long of_get_capacity() const { return il_field_max_value + 1; }

    int of_extend_hash(long power)
    {
        if (power < 1 || power > 31)
            return -1;
        std::uint64_t oldSize = static_cast<std::uint64_t>(il_field_max_value) + 1;
        std::uint64_t newSize = oldSize << power;
        if (newSize > 0x80000000ull)
            return -1;
        if (il_max_capacity != -1 && newSize > static_cast<std::uint64_t>(il_max_capacity))
            return -1;
        il_field_max_value = static_cast<long>(newSize - 1);
        invo_fields.resize(static_cast<std::size_t>(newSize), nullptr);
        for (std::size_t i = 0; i < oldSize; ++i) {
            entry_t* kept = nullptr;
            for (entry_t* e = invo_fields[i]; e;) {
                entry_t* next = e->invo_next;
                std::size_t p = slot(e->il_hash);
                if (p == i) {
                    kept = e;
                } else {
                    if (invo_fields[i] == e)
                        invo_fields[i] = next;
                    else
                        kept->invo_next = next;
                    e->invo_next = invo_fields[p];
                    invo_fields[p] = e;
                }
                e = next;
            }
        }
        return 1;
    }

    int of_set_capacity(std::optional<long> wanted)
    {
        long cap = of_get_capacity();
        if (!wanted || *wanted <= cap)
            return 1;
        double x = std::log(static_cast<double>(*wanted - 1)) / std::log(2.0) -
                   std::log(static_cast<double>(cap)) / std::log(2.0) + 0.00001;
        long p = static_cast<long>(std::trunc(x)) + 1;
        if (p > 0)
            return of_extend_hash(p);
        return 1;
    }

    int of_set_max_capacity(long wanted)
    {
        if (wanted < 0) {
            il_max_capacity = -1;
        } else {
            long cap = of_get_capacity();
            il_max_capacity = wanted < cap ? cap : wanted;
        }
        return 1;
    }

    long field_count() const { return il_field_count; }
    long max_capacity() const { return il_max_capacity; }
    long field_max_value() const { return il_field_max_value; }
    // 1-based chain index of a stored key (0 when absent); lets tests check the placement rule.
    long chain_of(key_arg key) const
    {
        entry_t* e = of_find_hash_entry(key);
        return e ? static_cast<long>(slot(e->il_hash)) + 1 : 0;
    }

protected:
    // Entry factory; the base yields none. Descendants return a new entry of their own entry class.
    virtual entry_t* create_entry() { return nullptr; }

private:
    std::size_t slot(std::uint32_t h) const { return h % static_cast<std::uint32_t>(il_field_max_value); }
    static bool matches(const entry_t* e, std::uint32_t h, view key)
    {
        return e->il_hash == h && e->key && view(*e->key) == key;
    }

    std::vector<entry_t*> invo_fields;  // chain heads, 0-based here (chain i of the design is element i-1)
    long il_field_max_value = 7;
    long il_field_count = 0;
    long il_max_capacity = -1;
};

}  // namespace hashcore
