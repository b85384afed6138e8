// Byte string of the spreadsheet writer: record bytes and UTF-16LE text. A type of its own, so that a
// byte string is never mistaken for text (the writer has overloads for both).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace xls {

class blob {
public:
    blob() = default;
    explicit blob(std::string bytes) : bytes_(std::move(bytes)) {}
    blob(const char* data, std::size_t size) : bytes_(data, size) {}
    blob(std::initializer_list<std::uint8_t> bytes)
    {
        bytes_.reserve(bytes.size());
        for (auto b : bytes)
            bytes_.push_back(static_cast<char>(b));
    }

    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const char* data() const { return bytes_.data(); }
    std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }
    const std::string& bytes() const { return bytes_; }
    std::string& bytes() { return bytes_; }
    std::string_view view() const { return bytes_; }
    blob mid(std::size_t from, std::size_t count = std::string::npos) const { return blob(bytes_.substr(from, count)); }
    void reserve(std::size_t n) { bytes_.reserve(n); }
    void clear() { bytes_.clear(); }

    blob& operator+=(const blob& other)
    {
        bytes_ += other.bytes_;
        return *this;
    }
    friend blob operator+(blob a, const blob& b)
    {
        a += b;
        return a;
    }
    friend bool operator==(const blob&, const blob&) = default;

private:
    std::string bytes_;
};

}  // namespace xls
