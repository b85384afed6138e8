// Little-endian record building for the Excel 97 writer classes: fields are appended to a byte string
// in place, so that building a record costs no allocation per field. Each field keeps the low bytes of
// its value, as the record layouts require.
#pragma once
#include "xlswriter/xls_blob.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace biff8 {

constexpr std::uint32_t kRecordLimit = 8224;  // largest record, 4-byte header included
constexpr std::uint16_t kContinue = 0x003C;

inline void put8(std::string& s, std::uint32_t v) { s.push_back(static_cast<char>(v & 0xFF)); }
inline void put16(std::string& s, std::uint32_t v)
{
    char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
    s.append(b, 2);
}
inline void put32(std::string& s, std::uint32_t v)
{
    char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
                 static_cast<char>((v >> 24) & 0xFF)};
    s.append(b, 4);
}
inline void putd(std::string& s, double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}
// A short record built on the stack (cell records): no allocation, appended to a buffer as a view.
class small_record {
public:
    small_record(std::uint32_t id, std::uint32_t length)
    {
        put16(id);
        put16(length);
    }
    void put16(std::uint32_t v)
    {
        b_[n_++] = static_cast<char>(v & 0xFF);
        b_[n_++] = static_cast<char>((v >> 8) & 0xFF);
    }
    void put32(std::uint32_t v)
    {
        put16(v & 0xFFFF);
        put16(v >> 16);
    }
    void putd(double d)
    {
        std::memcpy(b_ + n_, &d, 8);  // little-endian IEEE double, as the format stores it
        n_ += 8;
    }
    std::string_view view() const { return std::string_view(b_, n_); }
    const char (&bytes() const)[32] { return b_; }
    std::size_t size() const { return n_; }

private:
    char b_[32] = {};
    std::size_t n_ = 0;
};

// The start of a cell record: header, row, column and XF index.
inline small_record cell_record(std::uint32_t id, std::uint32_t length, std::uint32_t row, std::uint32_t col,
                                std::uint32_t xf)
{
    small_record r(id, length);
    r.put16(row);
    r.put16(col);
    r.put16(xf);
    return r;
}

// Record header: identifier and body length.
inline void header(std::string& s, std::uint32_t id, std::uint32_t length)
{
    put16(s, id);
    put16(s, length);
}

// EXTERNSHEET naming a sheet of this workbook by its 8-bit name (the form both writers' sheets use).
inline void externsheet(std::string& r, std::string_view name)
{
    header(r, 0x0017, static_cast<std::uint32_t>(2 + name.size()));
    put8(r, static_cast<std::uint32_t>(name.size()));
    put8(r, 3);
    r.append(name);
}

// A record longer than the limit, split into a first piece that keeps its identifier (body length
// limit - 4) and CONTINUE records of at most `limit` body bytes each. Shorter records come back as
// they are.
inline xls::blob add_continue(const xls::blob& record, std::uint32_t limit = kRecordLimit)
{
    if (record.size() <= limit)
        return record;
    const std::string& r = record.bytes();
    std::string out;
    out.reserve(r.size() + 4 * (r.size() / limit + 1));
    out.append(r, 0, limit);
    out[2] = static_cast<char>((limit - 4) & 0xFF);
    out[3] = static_cast<char>(((limit - 4) >> 8) & 0xFF);
    std::size_t at = limit;
    while (at < r.size()) {
        std::size_t n = std::min<std::size_t>(limit, r.size() - at);
        header(out, kContinue, static_cast<std::uint32_t>(n));
        out.append(r, at, n);
        at += n;
    }
    return xls::blob(std::move(out));
}

}  // namespace biff8
