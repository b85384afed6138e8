// How the restore reads the text of an archive of pg_dump: in the encoding the archive's ENCODING entry names
// (pg_dump -E), turned into UTF-8, in which the restore's session talks to the server; and the names of its
// listing and its drops as the server writes them, whether pg_dump quoted every identifier or not.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestova::backup {

// The text of an archive in the encoding `encoding` (the server's name of it: "GBK", "EUC_CN", "UTF8"),
// turned into UTF-8 piece by piece as it comes: a character cut between two pieces is completed by the
// next. A script read so is tokenized as UTF-8, where no byte of a character is a quote or a backslash
// (in GBK and GB18030 the second byte of a character may be either).
class ArchiveText {
public:
    explicit ArchiveText(const QString& encoding);
    ~ArchiveText();
    ArchiveText(const ArchiveText&) = delete;
    ArchiveText& operator=(const ArchiveText&) = delete;

    // The encoding as the archive names it.
    const QString& encoding() const { return m_encoding; }
    // Whether the text is turned into UTF-8: not in UTF8, nor in SQL_ASCII, whose bytes are no characters
    // of any encoding and are taken as they are.
    bool recoded() const { return m_recoded; }
    // Whether the program reads the encoding at all.
    bool readable() const { return m_readable; }

    // `piece` as UTF-8 in `out`, the end of a character cut at its end kept for the next piece; `last`: the
    // text ends with it. False where the text holds bytes that are no character of the encoding (or ends
    // inside one): `problem` then shows them ("字节 0x81 0x20").
    bool add(const QByteArray& piece, QByteArray& out, bool last = false);
    QString problem;

private:
    QString m_encoding;
    bool m_recoded = false;
    bool m_readable = false;
    void* m_cd = nullptr;  // iconv_t
    QByteArray m_held;     // the start of a character cut at a piece's end
};

// The encoding the script's preamble sets (`SET client_encoding = '<name>';`, which pg_restore writes from
// the archive's ENCODING entry), from the script pg_restore writes of no entry; empty where it sets none.
QString scriptEncoding(const QByteArray& preamble);

// `text` (a name or a routine's signature as pg_dump or the server writes it) with every quoted identifier
// that the server writes bare unquoted: a name of lower-case letters, digits and underscores that is no
// keyword the server reserves. pg_dump --quote-all-identifiers quotes every one ("extra"."pair"), the
// server's own functions (format_type, pg_identify_object) only where a name needs it (extra.pair); so
// read, both name the same object alike.
QString plainIdentifiers(const QString& text);

}  // namespace kestova::backup
