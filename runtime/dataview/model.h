// The model of a data view definition and its text form.
//
// A definition is a list of lines, each `kind(key=value key=value ... )`. Values are bare words
// (letters, digits, "_", ".", "-", "#") or double-quoted text in which "~" escapes: ~" quote, ~t tab,
// ~r carriage return, ~n line feed, ~~ tilde. A value in parentheses is kept as written (group `by`).
// A property whose value holds a tab is a default value, a tab and an expression evaluated per row.
//
//   dataview(units=0 processing=1 rows_per_detail=1 color=16777215 )
//   header(height=80 )  detail(height=76 )  summary(height=0 )  footer(height=0 )
//   table(update=lsz updatewhere=0 retrieve="SELECT ..." sort="" filter="" )
//   argument(name=a_lsh type=long )
//   field(name=lsh type=long dbname="lsz.lsh" key=yes update=yes values="..." edit.style=ddlb ... )
//   group(level=1 header.height=70 trailer.height=70 by=("unit" ) newpage=yes )
//   text(band=header name=lsh_t text="..." x=9 y=8 width=247 height=64 ... )
//   column(band=detail id=1 name=lsh x=9 y=8 width=247 height=64 format="[general]" ... )
//   compute(band=summary name=c_sum expression="sum(fse for all)" ... )
//   line(band=header name=l_1 x1=32 y1=84 x2=901 y2=84 ... )
//
// The same text is what the data view answers for its whole syntax, lines separated by CR LF.
#pragma once
#include "runtime/dataview/value.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace rt::dv {

// Ordered attributes; keys are matched without regard to case and kept as written.
class Props {
public:
    bool has(const QString& key) const { return find(key) >= 0; }
    QString get(const QString& key, const QString& def = QString()) const
    {
        const int i = find(key);
        return i < 0 ? def : m_items[size_t(i)].second;
    }
    int getInt(const QString& key, int def = 0) const;
    bool getBool(const QString& key, bool def = false) const;  // "yes"/"1"/"true"
    void set(const QString& key, const QString& value);
    void remove(const QString& key);
    const std::vector<std::pair<QString, QString>>& items() const { return m_items; }

private:
    int find(const QString& key) const;
    std::vector<std::pair<QString, QString>> m_items;
};

struct CodeEntry {
    QString display;
    QString data;  // the stored value as text
};

struct ColumnDef {
    QString name;
    QString declared;  // "char(25)", "long", "decimal(4)" ...
    ColType type = ColType::String;
    int size = 0;      // the first number in the declared type's parentheses
    QString dbname;    // "lsz.lsh"
    bool key = false;
    bool updatable = false;
    QString editStyle; // "edit" (default), "ddlb", "dddw", "checkbox", "radiobuttons", "editmask"
    std::vector<CodeEntry> codes;
    QHash<QString, int> codeByData;  // data text -> index in codes (first wins)
    Props props;
    QString dbColumn() const;  // the column part of dbname
};

struct BandDef {
    QString name;  // "header", "detail", "summary", "footer"
    Props props;
};

struct GroupDef {
    int level = 0;
    QStringList by;  // column names or expressions
    Props props;
};

struct ObjectDef {
    QString kind;    // "text", "column", "compute", "line", "rectangle", "bitmap" ...
    QString name;
    Props props;
    int column = -1;  // column objects: index into Model::columns
};

struct ArgDef {
    QString name;
    QString type;
};

struct Model {
    QString name;  // the data view's name ("d_lsz")
    Props dw;
    Props table;
    std::vector<BandDef> bands;
    std::vector<ArgDef> args;
    std::vector<ColumnDef> columns;
    std::vector<GroupDef> groups;
    std::vector<ObjectDef> objects;

    int columnIndex(const QString& name) const;  // -1 when not a column
    int objectIndex(const QString& name) const;  // -1 when no such object
    const BandDef* band(const QString& name) const;
    // Height of a band by its full name ("header", "header.1", "trailer.2", "detail"); -1 when none.
    int bandHeight(const QString& bandName) const;
    QStringList bandNames() const;
    void rebuildIndexes();

    // The definition as text, CR LF between lines.
    QString toSyntax() const;
    // Reads a definition; nullopt with a message naming the line on error.
    static std::optional<Model> parse(const QString& text, QString* error = nullptr);

private:
    QHash<QString, int> m_colIndex;  // lower-case name -> index
    QHash<QString, int> m_objIndex;
};

// Quotes a value for the text form when it is not a bare word.
QString quoteValue(const QString& v);
// Reads the "~" escapes of a quoted value (without its quotes).
QString unescapeValue(QStringView v);
// Splits a code table text "display<TAB>data/display<TAB>data/" into entries.
std::vector<CodeEntry> parseCodeTable(const QString& values);

}  // namespace rt::dv
