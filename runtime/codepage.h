// Code-page conversion of the run time: text between the bytes of a narrow code page and UTF-16.
// Code page 0 stands for the system's ANSI code page. Linux has none of its own, so it is a setting:
// the environment variable LOYALTY_ANSI_CODEPAGE (a Windows code-page number), 936 when unset.
// Lengths are explicit everywhere: embedded NUL characters are converted like any other character and
// texts of any length convert whole. This header uses only the standard library so that the spreadsheet
// writer can use it without a GUI.
#pragma once
#include <string>
#include <string_view>

namespace rt::codepage {

// The system's ANSI code page (the setting above; re-read on every call).
unsigned ansi();

// Checks the ANSI setting: empty when it is unset or names a code page this system converts, else a
// message for the user saying what is wrong with it (ansi() then falls back to 936).
std::string ansi_setting_problem();

// True when the code page (0 = ANSI) can be converted on this system.
bool supported(unsigned codepage);

// Decodes bytes of `codepage` (0 = ANSI) into UTF-16. A byte sequence that is not valid in the code page
// becomes U+FFFD. Sets *ok to false (and returns an empty text) when the code page is not supported.
std::u16string to_utf16(std::string_view bytes, unsigned codepage, bool* ok = nullptr);

// Encodes UTF-16 text in `codepage` (0 = ANSI). A character the code page cannot represent (an unpaired
// surrogate included) is written as `default_char`, and *used_default is set when that happened. Sets *ok
// to false (and returns an empty string) when the code page is not supported.
std::string from_utf16(std::u16string_view text, unsigned codepage, char default_char = '?',
                       bool* used_default = nullptr, bool* ok = nullptr);

// A reusable encoder from UTF-16 into one code page: one conversion descriptor for many texts (a writer
// converts every cell with it), its shift state reset after each text. Not for use by two threads.
class encoder {
public:
    explicit encoder(unsigned codepage);  // 0 = ANSI
    ~encoder();
    encoder(const encoder&) = delete;
    encoder& operator=(const encoder&) = delete;
    bool valid() const;
    unsigned codepage() const { return codepage_; }
    // As from_utf16, with this encoder's code page.
    std::string encode(std::u16string_view text, char default_char = '?', bool* used_default = nullptr);

private:
    unsigned codepage_;
    void* cd_;
};

// UTF-8 <-> UTF-16 without a code-page table (invalid input becomes U+FFFD).
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace rt::codepage
