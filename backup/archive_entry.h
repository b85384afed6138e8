// Each statement of the script pg_restore writes from an archive judged with the entry it comes in: pg_restore
// names each entry before its statements in a comment "-- Name: <name>; Type: <kind>; Schema: <schema>;
// Owner: -" ("-- Data for Name: …" before a table's rows), the entries in the order of the selection list
// it was given, each once (the entries of rights after all others, event triggers and materialized views'
// data after those); the drops of --clean come first, without such comments. A statement stands only where
// pg_dump writes it: default privileges in an entry of default privileges, rights in an entry of rights and
// on its object, a table's rows (COPY or INSERT) in the table's data entry (a partition's through the table
// at the top of its tree, as --load-via-partition-root writes them), the large-object calls on an
// object the script made, a sequence's value in the sequence's entry, an alteration of a relation or
// routine on one the script made, a drop of an object an entry of the selection names.
#pragma once
#include "backup/archive_statement.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace kestova::backup {

class ArchiveEntries {
public:
    // `selected`: the lines of the archive's listing (pg_restore --list) of the entries restored, in the
    // order of the selection list.
    explicit ArchiveEntries(const QStringList& selected = QStringList());

    // The -- comments read before a statement. False where one names an entry that is not the next the
    // script may write: none of the selection, one named before, or one out of order (a comment a
    // definition carries in its own text); `refused` gets that comment.
    bool noted(const std::vector<QByteArray>& notes, QByteArray& refused);
    // Whether a statement that runs, read as `a`, stands where pg_dump writes it in the entry named last
    // (none before the first: the drops).
    bool fits(const ArchiveStatement& a);

    // The entry named last: its kind, schema ("-" where none) and name as the comment gives them.
    struct Entry {
        QString kind, schema, name;
    };
    const Entry& entry() const { return m_entry; }

private:
    bool dropNamed(const std::vector<rt::SqlWord>& w) const;
    bool rightsOfEntry(const std::vector<rt::SqlWord>& w) const;
    bool rowsOfEntry(const std::vector<rt::SqlWord>& w, size_t table) const;
    bool largeObject(const std::vector<rt::SqlWord>& w);
    bool altersMade(const std::vector<rt::SqlWord>& w) const;
    void notePartition(const std::vector<rt::SqlWord>& w);
    QString rootOf(const QString& table) const;

    struct Listed {
        QString what;  // the line after its numbers: "<kind> <schema> <name> <owner>"
    };
    std::vector<Listed> m_order;  // the selection in the order pg_restore writes it
    size_t m_next = 0;            // the first entry not yet named
    QSet<QString> m_named;        // every "<kind> <schema> <name…>" the selection's lines begin with
    Entry m_entry;
    bool m_inEntry = false;
    QSet<QString> m_made;           // "<relation or routine>\n<schema>\n<name>" of the entries named so far
                                    // (a constraint's index among the relations)
    QHash<QString, QString> m_partitionOf;  // "<schema>\n<name>" of each partition the script made a table of
                                            // (PARTITION OF, ATTACH PARTITION): its table's
    QSet<QString> m_largeObjects;   // made by the script (lo_create)
    bool m_largeObjectOpen = false; // opened by lo_open, not yet closed
};

}  // namespace kestova::backup
