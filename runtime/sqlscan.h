// The one reading of SQL's tokens that the script reader (rt::ScriptReader) and the reader of a statement's
// words (rt::serverWords, rt::statementWrites) share: where each token of the text begins and ends, read as
// the server's scanner reads it, so that the two never tell a text, a name or a comment apart otherwise.
//
// The text is given as bytes (UTF-8) or as a QString: every character the reading turns on is ASCII, and
// every byte or character past ASCII belongs to a word. On the server:
//   '…' reads backslash escapes where standard_conforming_strings is off, E'…' always, B'…', X'…' and
//   U&'…' never; in each but B'…' and X'…' a doubled quote stands for itself (there it ends the text, and a
//   new one begins); a text closed and opened again after blanks holding a line end (and -- comments) goes
//   on as it began; N'…' is the word N and a text;
//   "…" and U&"…" are names, $tag$…$tag$ a text (a dollar sign right after a word's letter or digit belongs
//   to the word; after a number it opens the text), -- comments end at either line end and /* */ comments
//   nest.
// On SQLite texts and names have no escapes or prefixes, `…` and […] are names too, -- comments end at a
// line feed and /* */ comments do not nest.
#pragma once
#include <QByteArray>
#include <QString>

#include <vector>

namespace rt::sqlscan {

// How a '…' text reads backslashes and quotes.
enum class Quote { Standard, Escapes, Bits, Unicode };

// A stretch of the text: the content of a text or name between its quotes (a continued text has one for
// each of its parts), `to` past its last character.
struct Piece {
    qsizetype from = 0, to = 0;
};

struct Token {
    enum Kind { Word, Name, Text, Dollar, Number, Punct };
    Kind kind = Punct;
    qsizetype begin = 0, end = 0;  // the token whole, its prefix and quotes with it
    Quote quote = Quote::Standard;  // Text: how it reads
    bool unicode = false;           // Name: U&"…"
    bool open = false;              // a text, name or dollar text that the input ends inside
    std::vector<Piece> pieces;      // Text, Name, Dollar: their content
};

namespace detail {

inline uint unit(const QString& s, qsizetype i)
{
    return s[i].unicode();
}
inline uint unit(const QByteArray& s, qsizetype i)
{
    return static_cast<unsigned char>(s[i]);
}

inline bool blank(uint c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0d);
}
inline bool digit(uint c)
{
    return c >= '0' && c <= '9';
}
inline bool wordStart(uint c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c > 0x7f;
}
inline bool wordPart(uint c)
{
    return wordStart(c) || digit(c) || c == '$';
}

}  // namespace detail

// Reads the tokens of a text one at a time, from a position on. The text may come in pieces: a token that
// runs past what there is so far is read on where it stopped once more is there.
class Lexer {
public:
    enum Step {
        Got,   // a token, the position past it
        More,  // the text ends before the token does, and more may come
        End,   // no token left: the position at the text's end
    };

    explicit Lexer(bool server = true) : m_server(server) {}
    // Whether '…' reads backslash escapes (off) or not (on).
    void setConforming(bool on) { m_conforming = on; }
    bool conforming() const { return m_conforming; }

    // The next token of `s` from `pos`, comments and blanks passed over. `final`: the text has no more.
    template <class S>
    Step next(const S& s, qsizetype& pos, bool final, Token& token);

    // Whether the text ended inside a /* */ comment (after End with `final`).
    bool inComment() const { return m_inComment; }
    // Each -- comment passed over from here on goes to `into` (its text after the dashes); none: null.
    void keepLineComments(std::vector<Piece>* into) { m_lineComments = into; }
    // The text lost its first `by` characters.
    void shift(qsizetype by)
    {
        m_at -= by;
        m_begin -= by;
        m_partial.begin -= by;
        m_pieceFrom -= by;
        for (Piece& p : m_partial.pieces) {
            p.from -= by;
            p.to -= by;
        }
    }

private:
    enum class Stage { None, BlockComment, Text, Name, Dollar };
    template <class S>
    Step text(const S& s, qsizetype& pos, bool final, Token& token);
    template <class S>
    qsizetype continuation(const S& s, qsizetype p, bool final) const;

    bool m_server;
    bool m_conforming = true;
    bool m_inComment = false;
    std::vector<Piece>* m_lineComments = nullptr;
    // A token (or comment) begun and not yet read to its end.
    Stage m_stage = Stage::None;
    qsizetype m_begin = 0;      // where it began
    qsizetype m_at = 0;         // how far it is read
    qsizetype m_pieceFrom = 0;  // where the content being read began
    int m_depth = 0;            // of a /* */ comment
    qsizetype m_tagLength = 0;  // of a $tag$, which begins at m_begin
    QChar m_close;              // the quote that closes a name
    Token m_partial;
};

template <class S>
Lexer::Step Lexer::next(const S& s, qsizetype& pos, bool final, Token& token)
{
    using namespace detail;
    const qsizetype n = s.size();
    if (m_stage == Stage::Text || m_stage == Stage::Name || m_stage == Stage::Dollar)
        return text(s, pos, final, token);
    for (;;) {
        if (m_stage == Stage::BlockComment) {
            qsizetype i = m_at;
            while (i < n && m_depth > 0) {
                const uint c = unit(s, i);
                if ((c == '*' || (m_server && c == '/')) && i + 1 >= n && !final)
                    break;
                if (c == '*' && i + 1 < n && unit(s, i + 1) == '/') {
                    --m_depth;
                    i += 2;
                } else if (m_server && c == '/' && i + 1 < n && unit(s, i + 1) == '*') {
                    ++m_depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            m_at = i;
            if (m_depth > 0 && !final)
                return More;
            m_stage = Stage::None;
            m_inComment = m_depth > 0;
            pos = i;
        }
        if (pos >= n)
            return End;
        const uint c = unit(s, pos);
        // Whether the character `k` past the one at `pos` may still come.
        const auto waiting = [&](qsizetype k) { return pos + k >= n && !final; };
        const auto at = [&](qsizetype k) { return pos + k < n ? unit(s, pos + k) : 0u; };
        if (blank(c)) {
            ++pos;
            continue;
        }
        if ((c == '-' || c == '/') && waiting(1))
            return More;
        if (c == '-' && at(1) == '-') {
            // To the line's end: on the server a carriage return ends it too.
            qsizetype i = pos + 2;
            while (i < n && unit(s, i) != '\n' && !(m_server && unit(s, i) == '\r'))
                ++i;
            if (i >= n && !final)
                return More;
            if (m_lineComments)
                m_lineComments->push_back({pos + 2, i});
            pos = i;
            continue;
        }
        if (c == '/' && at(1) == '*') {
            m_stage = Stage::BlockComment;
            m_depth = 1;
            m_at = pos + 2;
            continue;
        }
        // A text or name begins here: read on in text() until it ends, also over later calls.
        const auto begin = [&](Token::Kind kind, Stage stage, qsizetype content) {
            m_partial = Token();
            m_partial.kind = kind;
            m_partial.begin = m_begin = pos;
            m_stage = stage;
            m_at = m_pieceFrom = content;
        };
        if (c == '\'') {
            begin(Token::Text, Stage::Text, pos + 1);
            m_partial.quote = m_server && !m_conforming ? Quote::Escapes : Quote::Standard;
            return text(s, pos, final, token);
        }
        if (m_server && (c == 'e' || c == 'E' || c == 'b' || c == 'B' || c == 'x' || c == 'X')) {
            // E'…', B'…', X'…': the letter alone before the quote (else it begins a word).
            if (waiting(1))
                return More;
            if (at(1) == '\'') {
                begin(Token::Text, Stage::Text, pos + 2);
                m_partial.quote = c == 'e' || c == 'E' ? Quote::Escapes : Quote::Bits;
                return text(s, pos, final, token);
            }
        }
        if ((c == 'u' || c == 'U') && (m_server || at(1) == '&')) {
            // U&'…' (on the server) and U&"…".
            if (waiting(1) || (at(1) == '&' && waiting(2)))
                return More;
            if (at(1) == '&' && ((m_server && at(2) == '\'') || at(2) == '"')) {
                const bool name = at(2) == '"';
                begin(name ? Token::Name : Token::Text, name ? Stage::Name : Stage::Text, pos + 3);
                m_partial.quote = Quote::Unicode;
                m_partial.unicode = true;
                m_close = QChar(u'"');
                return text(s, pos, final, token);
            }
        }
        if (c == '"' || (!m_server && (c == '`' || c == '['))) {
            begin(Token::Name, Stage::Name, pos + 1);
            m_close = QChar(c == '[' ? u']' : char16_t(c));
            return text(s, pos, final, token);
        }
        if (c == '$' && m_server) {
            // $$ or $tag$ opens a text that runs to the same tag; $1 is a parameter.
            qsizetype e = pos + 1;
            if (e < n && wordStart(unit(s, e)))
                while (e < n && (wordStart(unit(s, e)) || digit(unit(s, e))))
                    ++e;
            if (e >= n && !final)
                return More;
            if (e < n && unit(s, e) == '$') {
                begin(Token::Dollar, Stage::Dollar, e + 1);
                m_tagLength = e + 1 - pos;
                return text(s, pos, final, token);
            }
        }
        token.pieces.clear();
        token.quote = Quote::Standard;
        token.unicode = token.open = false;
        token.begin = pos;
        qsizetype e = pos + 1;
        if (wordStart(c)) {
            token.kind = Token::Word;
            while (e < n && wordPart(unit(s, e)))
                ++e;
        } else if (digit(c) || (c == '.' && digit(at(1)))) {
            if (c == '.' && waiting(1))
                return More;
            // A number, and what the server reads with it as one (trailing junk): letters and digits, and a
            // dollar sign once a letter came.
            token.kind = Token::Number;
            bool letter = false;
            for (; e < n; ++e) {
                const uint d = unit(s, e);
                if (wordStart(d))
                    letter = true;
                else if (!(digit(d) || d == '.' || (d == '$' && letter)))
                    break;
            }
        } else {
            token.kind = Token::Punct;
            if (c == '.' && waiting(1))
                return More;
        }
        if (token.kind != Token::Punct && e >= n && !final)
            return More;
        token.end = pos = e;
        return Got;
    }
}

// Reads on the text, name or dollar text begun (m_partial) from where it stopped.
template <class S>
Lexer::Step Lexer::text(const S& s, qsizetype& pos, bool final, Token& token)
{
    using namespace detail;
    const qsizetype n = s.size();
    const auto done = [&](qsizetype end, bool open) {
        m_partial.end = pos = end;
        m_partial.open = open;
        m_stage = Stage::None;
        token = std::move(m_partial);
        m_partial = Token();
        return Got;
    };
    if (m_stage == Stage::Dollar) {
        const S tag = s.mid(m_begin, m_tagLength);
        const qsizetype found = s.indexOf(tag, m_at);
        if (found < 0) {
            if (!final) {
                m_at = qMax(m_at, n - m_tagLength + 1);
                return More;
            }
            m_partial.pieces.push_back({m_pieceFrom, n});
            return done(n, true);
        }
        m_partial.pieces.push_back({m_pieceFrom, found});
        return done(found + m_tagLength, false);
    }
    const bool name = m_stage == Stage::Name;
    const uint close = name ? m_close.unicode() : '\'';
    const Quote q = m_partial.quote;
    qsizetype i = m_at;
    for (;;) {
        if (i >= n) {
            m_at = i;
            if (!final)
                return More;
            m_partial.pieces.push_back({m_pieceFrom, n});
            return done(n, true);
        }
        const uint c = unit(s, i);
        if (!name && c == '\\' && q == Quote::Escapes) {
            if (i + 1 >= n && !final) {
                m_at = i;
                return More;
            }
            i += 2;
            continue;
        }
        if (c != close) {
            ++i;
            continue;
        }
        // A doubled quote stands for itself, but in B'…' and X'…' and a [name].
        const bool doubles = !(name ? close == ']' : q == Quote::Bits);
        if (doubles && i + 1 >= n && !final) {
            m_at = i;
            return More;
        }
        if (doubles && i + 1 < n && unit(s, i + 1) == close) {
            i += 2;
            continue;
        }
        // The closing quote; on the server a text goes on where it is opened again after a line end.
        const qsizetype again = name || !m_server ? -1 : continuation(s, i + 1, final);
        if (again == -2) {
            m_at = i;
            return More;
        }
        m_partial.pieces.push_back({m_pieceFrom, i});
        if (again < 0)
            return done(i + 1, false);
        i = m_pieceFrom = again + 1;
    }
}

// Where a text closed just before `p` goes on: the index of the quote that opens its next part, after
// blanks that hold a line end and -- comments that end at one, as the server reads it; -1 where it does
// not go on, -2 where that is not known until more of the text is there.
template <class S>
qsizetype Lexer::continuation(const S& s, qsizetype p, bool final) const
{
    using namespace detail;
    const qsizetype n = s.size();
    bool lineEnd = false;
    for (;;) {
        if (p >= n)
            return final ? -1 : -2;
        const uint c = unit(s, p);
        if (c == '\n' || c == '\r') {
            lineEnd = true;
            ++p;
        } else if (blank(c)) {
            ++p;
        } else if (c == '-') {
            if (p + 1 >= n)
                return final ? -1 : -2;
            if (unit(s, p + 1) != '-')
                return -1;
            while (p < n && unit(s, p) != '\n' && unit(s, p) != '\r')
                ++p;
            if (p >= n)
                return final ? -1 : -2;
        } else {
            return c == '\'' && lineEnd ? p : -1;
        }
    }
}

}  // namespace rt::sqlscan
