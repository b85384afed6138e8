// String service of the export: splitting, joining, key values, search and replace, padding and
// trimming, character tests, escaping for data-view expressions and the Cyrillic code-page letters.
// Texts are UTF-16 (one code unit is one character); std::nullopt stands for the legacy NULL. Positions
// count from 1, 0 is "no position". Arrays are 0-based vectors holding elements 1..n of the legacy
// arrays. The class has no state.
#pragma once
#include <optional>
#include <string>
#include <vector>

class n_dwr_string {
public:
    using nstring = std::optional<std::u16string>;
    using nbool = std::optional<bool>;
    using nlong = std::optional<long>;
    using array = std::vector<std::u16string>;

    // Splitting, joining and key values
    nlong of_parsetoarray(const nstring& as_source, const nstring& as_delimiter, array& as_array) const;
    nstring of_gettoken(nstring& as_source, const nstring& as_separator) const;
    long of_stringtoarray(const nstring& as_source, const nstring& as_separator, array& as_result) const;
    long of_arraytostring(const array& as_source, const nstring& as_delimiter, nstring& as_ref_string) const;
    nstring of_getkeyvalue(const nstring& as_source, const nstring& as_keyword, const nstring& as_separator) const;
    std::optional<int> of_setkeyvalue(nstring& as_source, const nstring& as_keyword, const nstring& as_keyvalue,
                                      const nstring& as_separator) const;

    // Search, replace and count
    nlong of_lastpos(const nstring& as_source, const nstring& as_target, nlong al_start) const;
    nlong of_lastpos(const nstring& as_source, const nstring& as_target) const;
    nstring of_globalreplace(const nstring& as_source, const nstring& as_old, const nstring& as_new,
                             nbool ab_ignorecase) const;
    nstring of_globalreplace(const nstring& as_source, const nstring& as_old, const nstring& as_new) const;
    nlong of_countoccurrences(const nstring& as_source, const nstring& as_target) const;
    nlong of_countoccurrences(const nstring& as_source, const nstring& as_target, nbool ab_ignorecase) const;

    // Padding, trimming and cleaning
    nstring of_padleft(const nstring& as_source, nlong al_length) const;
    nstring of_padright(const nstring& as_source, nlong al_length) const;
    nstring of_lefttrim(const nstring& as_source) const;
    nstring of_lefttrim(const nstring& as_source, nbool ab_remove_spaces) const;
    nstring of_lefttrim(const nstring& as_source, nbool ab_remove_spaces, nbool ab_remove_nonprint) const;
    nstring of_righttrim(const nstring& as_source) const;
    nstring of_righttrim(const nstring& as_source, nbool ab_remove_spaces) const;
    nstring of_righttrim(const nstring& as_source, nbool ab_remove_spaces, nbool ab_remove_nonprint) const;
    nstring of_trim(const nstring& as_source) const;
    nstring of_trim(const nstring& as_source, nbool ab_remove_spaces) const;
    nstring of_trim(const nstring& as_source, nbool ab_remove_spaces, nbool ab_remove_nonprint) const;
    nstring of_removenonprint(const nstring& as_source) const;
    nstring of_removewhitespace(const nstring& as_source) const;
    std::u16string of_remove_last_spaces_and_empty_rows(const nstring& as_source) const;
    std::u16string of_remove_last_spaces_empty_rows(const nstring& as_source) const;

    // Character tests, quoting and word capitals
    nbool of_islower(const nstring& as_source) const;
    nbool of_isupper(const nstring& as_source) const;
    nbool of_iswhitespace(const nstring& as_source) const;
    nbool of_isalpha(const nstring& as_source) const;
    nbool of_isalphanum(const nstring& as_source) const;
    nstring of_quote(const nstring& as_source) const;
    nbool of_isspace(const nstring& as_source) const;
    nbool of_ispunctuation(const nstring& as_source) const;
    nstring of_wordcap(const nstring& as_source) const;
    bool of_isempty(const nstring& as_source) const;
    nbool of_isprintable(const nstring& as_source) const;
    nbool of_isformat(const nstring& as_source) const;
    nbool of_iscomparisonoperator(const nstring& as_source) const;
    nbool of_isarithmeticoperator(const nstring& as_source) const;
    nbool of_isnum(const nstring& as_source) const;

    // Expression text and code-page letters
    std::u16string of_text_for_expression(const nstring& a_str) const;
    nstring of_text_for_text(const nstring& a_str) const;
    nstring of_win2dos(const nstring& str) const;
    nstring of_dos2win(const nstring& str) const;

    // Case mapping used by the folding searches: one code unit to one code unit.
    static std::u16string lower(std::u16string s);
    static std::u16string upper(std::u16string s);
};
