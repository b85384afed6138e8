/*
 * Turns one data view object into what a worksheet cell needs: position, visibility, value and
 * format. of_register must come first, because of_init reads the data view at once; of_init then
 * fixes type, text, row count and static format, and the per-row methods rest on these. Reading
 * the static format also records which properties carry an expression, and those flags decide
 * whether a row can use the shared static format or needs one of its own. Row formats pass through
 * two caches, first by the stored values the expressions read, then by the evaluated answers, so a
 * new format object is made just for a look not met before.
 */
#include "export/n_dwr_field.h"

#include "export/n_dwr_colors.h"
#include "runtime/dataview/expr.h"
#include "xlswriter/n_xls_workbook.h"

#include <cstdlib>

namespace {
// A null or empty string, "!" and "?" all count as no answer, so callers fall back to their
// defaults instead of taking these marks as values.
bool noAnswer(const QString& a)
{
    return a.isNull() || a.isEmpty() || a == QLatin1String("!") || a == QLatin1String("?");
}

// "yes" is matched in either case; whatever else arrives, a null string included, counts as false.
bool yesOrOne(const QString& v)
{
    return v.toLower() == QLatin1String("yes") || v == QLatin1String("1");
}

// Replaces every occurrence of `keyword`, found without regard to case, searching again from the start
// after each replacement.
void replaceKeyword(QString& s, const QString& keyword, const QString& replacement)
{
    // The search restarts at 0, so the loop ends only if the replacement does not itself contain
    // the keyword. The bracketed keywords passed by of_change_format meet this.
    for (int p = int(s.indexOf(keyword, 0, Qt::CaseInsensitive)); p >= 0;
         p = int(s.indexOf(keyword, 0, Qt::CaseInsensitive)))
        s.replace(p, keyword.size(), replacement);
}
}  // namespace

// Stores plain pointers and reads nothing through them yet. They must outlive the field, since
// later row calls still use the data view, the writer and the colour map.
int n_dwr_field::of_register(dwr::DataView* adw_dw, n_xls_workbook* anvo_writer, n_dwr_colors* anvo_colors)
{
    idw_dw = adw_dw;
    invo_writer = anvo_writer;
    invo_colors = anvo_colors;
    return 1;
}

// The order matters: the column type must be known before the kind is derived and before
// of_setformat, which picks default number formats by type. The result is that of of_setformat, so
// -1 means no format object could be had.
int n_dwr_field::of_init(const QString& as_dwo_name, int ai_dwo_type)
{
    is_dwo_name = as_dwo_name;
    ii_dwo_type = ai_dwo_type;
    if (ii_dwo_type == 1 || ii_dwo_type == 2) {
        is_coltype = of_get_item_coltype();
    } else if (ii_dwo_type == 3) {
        is_coltype = "s";
        is_text = of_unquote(idw_dw->describe(prop(".text")));
    }
    // An id that is negative or reads as 0 becomes 0, the mark by which of_getvalue reads the item
    // by name instead of by number.
    if (ii_dwo_type == 1)
        m_column = std::max(0, dwr::toInt(idw_dw->describe(prop(".id"))));
    // The row count is taken once here and bounds the later row calls; rows added to the data view
    // after of_init are treated as lying past the end.
    il_dw_row_count = idw_dw->rowcount();
    ii_column_display_type = of_get_column_display_type();
    m_lookupExpr = "LookUpDisplay(" + is_dwo_name + ")";
    // The type letters are turned into an enum once, so that reading a value for each row needs no
    // string comparisons.
    m_kind = is_coltype == "s"    ? Kind::Text
             : is_coltype == "n"  ? Kind::Number
             : is_coltype == "d"  ? Kind::Date
             : is_coltype == "dt" ? Kind::DateTime
             : is_coltype == "t"  ? Kind::Time
                                  : Kind::Other;
    return of_setformat();
}

// Splits off the part in parentheses before matching the type name, and keeps its first number in
// ii_colsize. For example "char(20)" gives size 20 and "s". A type without parentheses leaves
// ii_colsize as it was, and an unlisted type gives "-", whose values of_getvalue leaves empty.
QString n_dwr_field::of_get_item_coltype()
{
    QString t = idw_dw->describe(prop(".coltype")).toLower().trimmed();
    const int p = int(t.indexOf('('));
    if (p >= 0) {
        int q = int(t.indexOf(',', p));
        // A comma ends the size first, so "decimal(10,2)" yields 10; without one the closing
        // parenthesis does.
        if (q < 0)
            q = int(t.indexOf(')', p));
        if (q > p)
            ii_colsize = dwr::toInt(t.mid(p + 1, q - p - 1));
        t = t.left(p).trimmed();
    }
    if (t == "char")
        return "s";
    if (t == "decimal" || t == "int" || t == "long" || t == "number")
        return "n";
    if (t == "date")
        return "d";
    if (t == "datetime" || t == "timestamp")
        return "dt";
    if (t == "time")
        return "t";
    return "-";
}

// A property with an expression is described as a quoted pair: default value, tab, expression. The
// expression is evaluated on the given row and replaces the default. An answer that is not a
// number gives -1.
long n_dwr_field::of_describe_expr(const QString& as_expr, long al_row)
{
    QString v = idw_dw->describe(as_expr);
    const int tab = int(v.indexOf('\t'));
    if (tab >= 0) {
        // Two is subtracted to drop the tab and the closing quote: in a seven-character answer
        // made of a quote, 1, a tab, x+1 and a quote, the tab is at 2, so three characters are
        // taken from 3, giving x+1.
        const QString e = v.mid(tab + 1, v.size() - tab - 2);
        v = idw_dw->evaluate(e, al_row);
    }
    return dwr::isNumber(v) ? dwr::toLong(v) : -1;
}

// The first call describes the property and settles whether it is fixed. Later calls return the
// kept number, whatever row is asked, or evaluate the expression again with the compiled form held
// in the same RowProperty.
long n_dwr_field::rowProperty(RowProperty& p, const char* suffix, long al_row)
{
    if (!p.loaded) {
        p.loaded = true;
        const QString v = idw_dw->describe(prop(suffix));
        const int tab = int(v.indexOf('\t'));
        if (tab >= 0) {
            p.isExpression = true;
            p.expression = v.mid(tab + 1, v.size() - tab - 2);
        } else {
            p.value = dwr::isNumber(v) ? dwr::toLong(v) : -1;
        }
    }
    if (!p.isExpression)
        return p.value;
    const QString v = idw_dw->evaluate(p.compiled, p.expression, al_row);
    return dwr::isNumber(v) ? dwr::toLong(v) : -1;
}

// Both calls are made for their side effect of loading the properties; the values for row 1 are
// thrown away. Without them isExpression would still be false on a field whose geometry was never
// read.
bool n_dwr_field::of_fixed_rows()
{
    rowProperty(m_y, ".y", 1);
    rowProperty(m_height, ".height", 1);
    return !m_y.isExpression && !m_height.isExpression;
}

// The forms without a row take row 1 as representative when the property is an expression.
long n_dwr_field::of_get_x1()
{
    return rowProperty(m_x, ".x", 1);
}

// The right edge is left plus width, so 100 and 50 give 150.
long n_dwr_field::of_get_x2()
{
    return rowProperty(m_x, ".x", 1) + rowProperty(m_width, ".width", 1);
}

long n_dwr_field::of_get_y1()
{
    return rowProperty(m_y, ".y", 1);
}

long n_dwr_field::of_get_y2()
{
    return rowProperty(m_y, ".y", 1) + rowProperty(m_height, ".height", 1);
}

// al_row names the first data row of a band that may show several data rows, and ii_row_in_detail
// says which of them this field shows, from 1. With al_row 5 and ii_row_in_detail 2 the field
// reads row 6. Past the last row the answer is 0.
long n_dwr_field::of_get_y1(long al_row)
{
    const long r = al_row + ii_row_in_detail - 1;
    return r <= il_dw_row_count ? rowProperty(m_y, ".y", r) : 0;
}

// Past the last row this gives 0, as of_get_y1 does, so a field without data has no height there.
long n_dwr_field::of_get_y2(long al_row)
{
    const long r = al_row + ii_row_in_detail - 1;
    return r <= il_dw_row_count ? rowProperty(m_y, ".y", r) + rowProperty(m_height, ".height", r) : 0;
}

// A field whose data row does not exist counts as invisible. A property that is not a number comes
// through as -1, not 0.
int n_dwr_field::of_get_visible(long al_row)
{
    const long r = al_row + ii_row_in_detail - 1;
    return r <= il_dw_row_count ? int(rowProperty(m_visible, ".visible", r)) : 0;
}

// An empty variant stands for no data: a row out of range, a NULL item, an invalid date or time,
// or an unsupported type. A text object gives the same text on each valid row, so it too vanishes
// past the last row.
dwr_value n_dwr_field::of_getvalue(long al_row)
{
    const long r = al_row + ii_row_in_detail - 1;
    if (r > il_dw_row_count || r < 1)
        return {};
    if (ii_dwo_type == 3)
        return is_text;
    if (ii_dwo_type != 1 && ii_dwo_type != 2)
        return {};
    rt::DataView* dv = idw_dw->dv();
    // Display type 1 exports the stored value with its own type; the others export the text the
    // user sees, so even a numeric column then yields a string.
    if (ii_column_display_type != 1) {
        // The text a code table shows depends on the stored value alone: each value is looked up once.
        if (!dv || m_column <= 0)
            return idw_dw->evaluate(m_lookup, m_lookupExpr, r);
        // Without a held item the value is treated as NULL, which lets the cache below handle both
        // cases alike.
        const rt::dv::Value* held = dv->itemref(int(r), m_column);
        static const rt::dv::Value kNull;
        const rt::dv::Value& stored = held ? *held : kNull;
        // Longs are keyed by their raw number, which spares making a string for each row; other
        // kinds are keyed by their text. NULL has its own slot because a null QString compares
        // equal to an empty one as a hash key.
        std::optional<QString>& shown = stored.isNull()                           ? m_lookupOfNull
                                        : stored.kind() == rt::dv::Value::Long    ? m_lookupOfLong[stored.rawLong()]
                                        : stored.kind() == rt::dv::Value::String ? m_lookupOf[stored.stringRef()]
                                                                                  : m_lookupOf[stored.toString()];
        // The optional tells "not looked up yet" from "looked up and empty", so an empty display
        // text is not evaluated again on the next row.
        if (!shown)
            shown = idw_dw->evaluate(m_lookup, m_lookupExpr, r);
        return *shown;
    }
    if (!dv)
        return {};
    // A column is read by its number, a computed field by its name. A NULL item has no value: its cell
    // stays blank (with the field's format), never 0 or an empty date.
    // A column's value is read in place: a pass over every row copies no value it only looks at.
    rt::dv::Value computed;
    const rt::dv::Value* held = m_column > 0 ? dv->itemref(int(r), m_column) : nullptr;
    // The computed value is held in a local declared outside this block, because held points to it
    // until the end of the method.
    if (m_column <= 0) {
        computed = dv->getitem(int(r), is_dwo_name);
        held = &computed;
    }
    if (!held || held->isNull())
        return {};
    const rt::dv::Value& v = *held;
    switch (m_kind) {
    case Kind::Text:
        return v.toString();
    case Kind::Number:
        return v.toDecimal().toDouble();
    case Kind::Date: {
        const QDate d = v.toDate();
        if (!d.isValid())
            return {};
        return dwr::date(d.year(), d.month(), d.day());
    }
    case Kind::DateTime: {
        // from the stored milliseconds, without a round trip through the local time zone
        const qint64 ms = v.dateTimeMs();
        // The quotient by the 86400000 milliseconds of a day is used as a Julian day number and
        // the remainder as the time of day. A quotient of 2451545 with a remainder of 3600000
        // gives 1 January 2000, 01:00.
        const QDate d = QDate::fromJulianDay(ms / 86400000);
        if (!d.isValid())
            return {};
        // The last part is passed in millionths of a second, so 250 milliseconds become 250000.
        const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms % 86400000));
        return dwr::datetime(dwr::date(d.year(), d.month(), d.day()),
                             dwr::time(t.hour(), t.minute(), t.second(), t.msec() * 1000));
    }
    case Kind::Time: {
        const QTime t = v.toTime();
        if (!t.isValid())
            return {};
        return dwr::time(t.hour(), t.minute(), t.second(), t.msec() * 1000);
    }
    case Kind::Other:
        break;
    }
    return {};
}

// ---- static format --------------------------------------------------------------------------------

int n_dwr_field::of_setformat()
{
    // Builds the format that rows share when nothing depends on the row, and that row formats are
    // copied from. The of_descr_ calls also fill the expression flags, so they must all run before
    // ib_custom_format is computed. Without a writer or a format object the method returns -1 and
    // leaves that flag untouched.
    int li_ret = 1;
    invo_format = invo_writer ? invo_writer->of_addformat() : nullptr;
    if (!invo_format)
        li_ret = -1;
    if (li_ret == 1) {
        QString ls_format = of_descr_numformat();
        // A missing format becomes a keyword that of_change_format then replaces by the default
        // for the column type, for instance "yyyy-mm-dd hh:mm" for "dt".
        if (ls_format.isEmpty())
            ls_format = "[General]";
        of_change_format(ls_format, is_coltype);
        invo_format->of_set_num_format(dwr::u16(ls_format));
        invo_format->of_set_font(dwr::u16(of_descr_font_face()));
        invo_format->of_set_size(int(std::int16_t(of_descr_font_height())));
        invo_format->of_set_italic(of_descr_font_italic());
        invo_format->of_set_underline(of_descr_font_underline());
        invo_format->of_set_bold(of_descr_font_weight());
        // The writer's word for justified text is "justify"; the description's "justified" would leave
        // the cell at the general alignment.
        const QString align = of_descr_alignment();
        invo_format->of_set_align(dwr::u16(align == "justified" ? QStringLiteral("justify") : align));
        // The second call adds the vertical position to the horizontal one set just before.
        invo_format->of_set_align(u"top");
        if (is_coltype == "s")
            invo_format->of_set_text_wrap(true);
        // A result of 0 or below means there is no colour to set, and the format keeps its
        // default.
        int li_color_index = of_descr_color();
        if (li_color_index > 0)
            invo_format->of_set_color(li_color_index);
        li_color_index = of_descr_bg_color();
        if (li_color_index > 0)
            invo_format->of_set_bg_color(li_color_index);
    }
    if (li_ret == 1) {
        // The object's own border decides first; the setting of the whole data view matters just
        // for objects without a positive border number.
        const QString border = idw_dw->describe(prop(".Border"));
        if (dwr::isNumber(border) && dwr::toInt(border) > 0)
            invo_format->of_set_border(1);
        else if (dwr::toInt(idw_dw->describe("Dataview.Processing")) == 1)
            invo_format->of_set_border(7);
        // One expression is enough to send the rows through of_get_format's caches; with none, the
        // static format serves them all.
        ib_custom_format = ib_color_expr || ib_bg_color_expr || ib_alignment_expr || ib_font_face_expr ||
                           ib_font_height_expr || ib_font_italic_expr || ib_font_underline_expr ||
                           ib_font_weight_expr || ib_format_expr;
    }
    return li_ret;
}

// Splits a described property into its static value and its expression, and returns -1 when there
// is no answer. The outputs are written only when found, so the caller's flag must start as false.
// For a quoted pair of 255, a tab and an expression, as_value becomes 255 without the leading
// quote, and as_expression loses the closing one.
int n_dwr_field::of_check_property(const QString& as_property_name, bool& ab_is_expression, QString& as_expression,
                                   QString& as_value)
{
    const QString a = idw_dw->describe(is_dwo_name + '.' + as_property_name);
    if (noAnswer(a))
        return -1;
    const int tab = int(a.indexOf('\t'));
    if (tab >= 0) {
        QString e = a.mid(tab + 1);
        if (e.endsWith('"'))
            e.chop(1);
        as_expression = e;
        // A blank expression does not count, so the property stays static.
        ab_is_expression = !e.trimmed().isEmpty();
        QString v = a.left(tab);
        if (v.startsWith('"'))
            v.remove(0, 1);
        as_value = v;
    } else {
        as_value = a;
    }
    return 1;
}

// As with the other of_descr_ methods, the return value is the static part, while the call also
// records the expression for the row formats.
QString n_dwr_field::of_descr_numformat()
{
    QString v;
    return of_check_property("Format", ib_format_expr, is_format_expr, v) == 1 ? v : QString();
}

// The sign is dropped, so -12 and 12 both give size 12; a missing or non-numeric height gives 10.
long n_dwr_field::of_descr_font_height()
{
    QString v;
    if (of_check_property("Font.Height", ib_font_height_expr, is_font_height_expr, v) == 1 && dwr::isNumber(v))
        return std::abs(int(std::int16_t(dwr::toLong(v))));
    return 10;
}

bool n_dwr_field::of_descr_font_italic()
{
    QString v;
    return of_check_property("Font.Italic", ib_font_italic_expr, is_font_italic_expr, v) == 1 && yesOrOne(v);
}

int n_dwr_field::of_descr_font_underline()
{
    QString v;
    return of_check_property("font.underline", ib_font_underline_expr, is_font_underline_expr, v) == 1 && yesOrOne(v)
               ? 1
               : 0;
}

// Bold is a yes or no in the format: 700, with either sign, is bold and 400 is not.
bool n_dwr_field::of_descr_font_weight()
{
    QString v;
    if (of_check_property("font.weight", ib_font_weight_expr, is_font_weight_expr, v) == 1 && dwr::isNumber(v))
        return std::abs(int(std::int16_t(dwr::toLong(v)))) == 700;
    return false;
}

// Code "0", an unknown code and a missing answer all end at "left".
QString n_dwr_field::of_descr_alignment()
{
    QString v;
    if (of_check_property("alignment", ib_alignment_expr, is_alignment_expr, v) != 1)
        return "left";
    if (v == "1")
        return "right";
    if (v == "2")
        return "center";
    if (v == "3")
        return "justified";
    return "left";
}

// The colour code is first resolved to an RGB value, then mapped to a palette index; the second
// step may claim a custom slot in the workbook.
int n_dwr_field::of_descr_bg_color()
{
    const QString mode = idw_dw->describe(prop(".Background.Mode"));
    // Leaving here also skips recording the background expression, so a field in mode 1 gets no
    // background on single rows either.
    if (mode.isNull() || mode == "1")
        return -1;
    QString v;
    if (of_check_property("Background.Color", ib_bg_color_expr, is_bg_color_expr, v) == 1 && dwr::isNumber(v))
        return invo_colors->of_get_custom_color_index(invo_colors->of_get_color(dwr::toLong(v)));
    return -1;
}

QString n_dwr_field::of_descr_font_face()
{
    QString v;
    return of_check_property("Font.Face", ib_font_face_expr, is_font_face_expr, v) == 1 ? v : QStringLiteral("Arial");
}

int n_dwr_field::of_descr_color()
{
    QString v;
    if (of_check_property("Color", ib_color_expr, is_color_expr, v) == 1 && dwr::isNumber(v))
        return invo_colors->of_get_custom_color_index(invo_colors->of_get_color(dwr::toLong(v)));
    return -1;
}

// The order of the tests settles columns that answer to several edit styles. The result 1 makes
// of_getvalue export the stored value; 2 to 5 make it export the display text.
int n_dwr_field::of_get_column_display_type()
{
    if (ii_dwo_type != 1)
        return 1;
    if (!noAnswer(idw_dw->describe(prop(".CheckBox.On"))))
        return 2;
    if (!noAnswer(idw_dw->describe(prop(".DDDW.Name"))))
        return 3;
    if (!noAnswer(idw_dw->describe(prop(".DDLB.Required"))))
        return 4;
    // Radio buttons return before the code table test, so such a column exports its stored value
    // even if a code table is described for it.
    const QString radio = idw_dw->describe(prop(".RadioButtons.Columns"));
    if (!noAnswer(radio) && radio != "0")
        return 1;
    if (idw_dw->describe(prop(".Edit.CodeTable")).toLower() == "yes")
        return 5;
    return 1;
}

// Surrounding quotes are removed only from a text with a line break; otherwise they are kept as
// part of the text. A tilde before a quote is dropped in both cases, so say ~"hi~" becomes say
// "hi".
QString n_dwr_field::of_unquote(const QString& as_str)
{
    if (as_str.isNull())
        return as_str;
    QString s = as_str;
    if (s.size() >= 2 && s.startsWith('"') && s.endsWith('"') && (s.contains('\r') || s.contains('\n')))
        s = s.mid(1, s.size() - 2);
    for (int p = int(s.indexOf(QLatin1String("~\""))); p >= 0; p = int(s.indexOf(QLatin1String("~\""))))
        s.replace(p, 2, QStringLiteral("\""));
    return s;
}

// Changes as_format in place and also returns it. The default is chosen by is_coltype, while
// as_type only governs the limit on sections.
QString n_dwr_field::of_change_format(QString& as_format, const QString& as_type) const
{
    // One "@" anywhere discards the whole format in favour of the type's default, so a date column
    // with such a format still shows a date.
    if (as_format.contains('@'))
        as_format = "[general]";
    QString general = "@";
    if (is_coltype == "d")
        general = "yyyy-mm-dd";
    else if (is_coltype == "dt")
        general = "yyyy-mm-dd hh:mm";
    else if (is_coltype == "t")
        general = "hh:mm";
    replaceKeyword(as_format, "[general]", general);
    replaceKeyword(as_format, "[currency]", "$#,##0.00");
    replaceKeyword(as_format, "[shortdate]", "yyyy-mm-dd");
    replaceKeyword(as_format, "[date]", "yyyy-mm-dd");
    replaceKeyword(as_format, "[time]", "hh:mm");
    if (as_format.contains(';')) {
        // Sections: an empty last section is dropped, at most three for a number, and empty sections
        // vanish with their separators when joined again.
        QStringList sections = as_format.split(';');
        // For example "0.00;;" splits into "0.00" and two empty sections; the last is removed here
        // and the other is skipped below, leaving "0.00".
        if (!sections.isEmpty() && sections.back().isEmpty())
            sections.removeLast();
        qsizetype n = sections.size();
        if (as_type == "n" && n > 3)
            n = 3;
        QStringList out;
        for (qsizetype i = 0; i < n; ++i) {
            QString s = sections[i];
            s.replace('\'', '"');
            // This must follow the keyword replacement, which can put "@" into a section:
            // "[general];0" is "@;0" by now and becomes "General;0".
            s.replace('@', QLatin1String("General"));
            if (!s.isEmpty())
                out << s;
        }
        as_format = out.join(';');
    }
    // A declared size above 255 overrides all the work above: a char(300) column gets an empty
    // format string instead of "@". Row formats come through here too.
    if (ii_colsize > 255)
        as_format = QString("");
    return as_format;
}

// ---- per-row format -------------------------------------------------------------------------------

std::array<n_dwr_field::RowDependent, 9> n_dwr_field::rowDependent()
{
    // The entries refer to members of this object, so the array must not outlive it. The compiled
    // expressions are the ones the of_eval_ methods use, so a compilation made for the key serves
    // those calls as well.
    return {{{ib_bg_color_expr, is_bg_color_expr, m_bgColorC},
             {ib_color_expr, is_color_expr, m_colorC},
             {ib_format_expr, is_format_expr, m_formatC},
             {ib_font_face_expr, is_font_face_expr, m_fontFaceC},
             {ib_font_underline_expr, is_font_underline_expr, m_underlineC},
             {ib_font_italic_expr, is_font_italic_expr, m_italicC},
             {ib_font_weight_expr, is_font_weight_expr, m_weightC},
             {ib_alignment_expr, is_alignment_expr, m_alignmentC},
             {ib_font_height_expr, is_font_height_expr, m_fontHeightC}}};
}

namespace {
// Appends a value to a key so that two values give the same bytes only when they are the same value.
void appendValue(std::string& key, const rt::dv::Value& v)
{
    // The kind comes first, so a NULL and a number differ even before their contents. The length
    // before a string keeps neighbours apart: "ab" then "c" gives other bytes than "a" then "bc".
    key += char(v.kind());
    if (v.kind() == rt::dv::Value::String) {
        const QString& s = v.stringRef();
        const qsizetype n = s.size();
        key.append(reinterpret_cast<const char*>(&n), sizeof n);
        key.append(reinterpret_cast<const char*>(s.utf16()), std::size_t(n) * sizeof(char16_t));
    } else if (!v.isNull()) {
        const qint64 raw = v.rawLong();
        key.append(reinterpret_cast<const char*>(&raw), sizeof raw);
    }
}
}  // namespace

// Tries the cheapest source first: the static format, then a format known for the row's stored
// values, then formatByAnswers, which evaluates the expressions. A row past the end gets the
// static format.
n_xls_format_ref n_dwr_field::of_get_format(long al_row)
{
    if (!ib_custom_format)
        return invo_format;
    if (al_row + ii_row_in_detail - 1 > il_dw_row_count)
        return invo_format;
    const long r = al_row + ii_row_in_detail - 1;
    rt::DataView* dv = idw_dw->dv();
    // Settled on the first row that gets here and kept for later rows. A single expression that
    // reads more than its row's values rules out the value cache for the whole field, since equal
    // values would then no longer promise an equal look.
    if (m_byValues == 0) {
        std::vector<int> columns;
        m_byValues = dv ? 1 : -1;
        for (const auto& p : rowDependent()) {
            const rt::dv::Node* n = p.on ? idw_dw->compiled(p.compiled, p.text) : nullptr;
            if (n && !rt::dv::readsRowValuesOnly(*n, columns))
                m_byValues = -1;
        }
        // The collected columns count from 0, while itemref takes them from 1.
        for (int c : columns)
            m_valueColumns.push_back(c + 1);
    }
    bool kept = false;
    if (m_byValues != 1 || !dv)
        return formatByAnswers(r, al_row, kept);
    // The columns are appended in a fixed order, so the key needs no column names. If the
    // expressions read no column, the key stays empty and the rows share one entry.
    m_valuesKey.clear();
    for (int c : m_valueColumns) {
        static const rt::dv::Value kNull;
        const rt::dv::Value* held = dv->itemref(int(r), c);
        appendValue(m_valuesKey, held ? *held : kNull);
    }
    if (auto it = m_formatsByValues.find(m_valuesKey); it != m_formatsByValues.end())
        return it->second;
    n_xls_format_ref f = formatByAnswers(r, al_row, kept);
    // The static format returned when no new format could be made is not stored, so a later row
    // with the same values tries again.
    if (kept)
        m_formatsByValues.emplace(m_valuesKey, f);
    return f;
}

n_xls_format_ref n_dwr_field::formatByAnswers(long r, long al_row, bool& kept)
{
    // The row's answers decide its look; a look met before reuses its format object.
    // The key is built in a buffer kept from row to row, so that building it allocates nothing.
    QString& key = m_formatKey;
    key.resize(0);
    for (const auto& p : rowDependent()) {
        if (p.on)
            key += idw_dw->evaluate(p.compiled, p.text, r);
        // The separator is added for inactive properties too, which keeps each answer in its
        // place: a 255 for the background gives another key than a 255 for the text colour.
        key += QChar(0x1F);
    }
    kept = true;
    if (auto it = m_rowFormats.constFind(key); it != m_rowFormats.constEnd())
        return *it;
    // The writer and the static format can be used here, because of_setformat sets
    // ib_custom_format only after the writer has delivered a format.
    n_xls_format_ref f = invo_writer->of_addformat();
    if (!f) {
        kept = false;
        return invo_format;
    }
    // Starting from the static format means that a property whose answer is refused below keeps
    // its static setting.
    f->of_copy(*invo_format);
    if (ib_bg_color_expr)
        of_eval_bg_color(f, al_row);
    if (ib_color_expr)
        of_eval_color(f, al_row);
    if (ib_format_expr)
        of_eval_numformat(f, al_row);
    if (ib_font_face_expr)
        of_eval_font_face(f, al_row);
    if (ib_font_underline_expr)
        of_eval_font_underline(f, al_row);
    if (ib_font_italic_expr)
        of_eval_font_italic(f, al_row);
    if (ib_font_weight_expr)
        of_eval_font_weight(f, al_row);
    if (ib_alignment_expr)
        of_eval_alignment(f, al_row);
    if (ib_font_height_expr)
        of_eval_font_height(f, al_row);
    // Stored after the properties are set, so a later hit returns a finished format.
    m_rowFormats.insert(key, f);
    return f;
}

// Maps the band row to the field's data row, as the geometry methods do. On false the answer is
// untouched and callers must not use it.
bool n_dwr_field::evalOnRow(const QString& expr, dwr::Expr& compiled, long al_row, QString& answer)
{
    const long r = al_row + ii_row_in_detail - 1;
    if (r > il_dw_row_count)
        return false;
    answer = idw_dw->evaluate(compiled, expr, r);
    return true;
}

// Returns -1 for an answer that is not a number; callers take 0 and below as no colour and leave
// the format alone.
int n_dwr_field::evalColorIndex(const QString& answer) const
{
    if (!dwr::isNumber(answer))
        return -1;
    return invo_colors->of_get_custom_color_index(invo_colors->of_get_color(dwr::toLong(answer)));
}

int n_dwr_field::of_eval_bg_color(const n_xls_format_ref& anvo_format, long al_row)
{
    QString a;
    if (!evalOnRow(is_bg_color_expr, m_bgColorC, al_row, a))
        return -1;
    const int index = evalColorIndex(a);
    if (index <= 0)
        return -1;
    anvo_format->of_set_bg_color(index);
    return 1;
}

int n_dwr_field::of_eval_color(const n_xls_format_ref& anvo_format, long al_row)
{
    QString a;
    if (!evalOnRow(is_color_expr, m_colorC, al_row, a))
        return -1;
    const int index = evalColorIndex(a);
    if (index <= 0)
        return -1;
    anvo_format->of_set_color(index);
    return 1;
}

// A blank answer keeps the static font.
int n_dwr_field::of_eval_font_face(const n_xls_format_ref& anvo_format, long al_row)
{
    QString a;
    if (!evalOnRow(is_font_face_expr, m_fontFaceC, al_row, a))
        return -1;
    a = a.trimmed();
    if (a.isEmpty())
        return -1;
    anvo_format->of_set_font(dwr::u16(a));
    return 1;
}

// Unlike the font name, a blank answer does not keep the static setting: it selects the default
// format of the column type.
int n_dwr_field::of_eval_numformat(const n_xls_format_ref& anvo_format, long al_row)
{
    QString a;
    if (!evalOnRow(is_format_expr, m_formatC, al_row, a))
        return -1;
    a = a.trimmed();
    if (a.isEmpty())
        a = "[General]";
    of_change_format(a, is_coltype);
    anvo_format->of_set_num_format(dwr::u16(a));
    return 1;
}

// An answer that is not a number keeps the static size, and -9 is applied as 9.
int n_dwr_field::of_eval_font_height(const n_xls_format_ref& anvo_format, long al_row)
{
    QString a;
    if (!evalOnRow(is_font_height_expr, m_fontHeightC, al_row, a) || !dwr::isNumber(a))
        return -1;
    anvo_format->of_set_size(std::abs(int(std::int16_t(dwr::toLong(a)))));
    return 1;
}

// The answer is applied either way, so an answer other than yes or 1 switches off an italic that
// the static format had set.
int n_dwr_field::of_eval_font_italic(const n_xls_format_ref& anvo_format, long al_row)
{
    QString a;
    if (!evalOnRow(is_font_italic_expr, m_italicC, al_row, a))
        return -1;
    anvo_format->of_set_italic(yesOrOne(a));
    return 1;
}

int n_dwr_field::of_eval_font_underline(const n_xls_format_ref& anvo_format, long al_row)
{
    QString a;
    if (!evalOnRow(is_font_underline_expr, m_underlineC, al_row, a))
        return -1;
    anvo_format->of_set_underline(yesOrOne(a) ? 1 : 0);
    return 1;
}

// A non-numeric answer also counts as not bold and clears a static bold.
int n_dwr_field::of_eval_font_weight(const n_xls_format_ref& anvo_format, long al_row)
{
    QString a;
    if (!evalOnRow(is_font_weight_expr, m_weightC, al_row, a))
        return -1;
    anvo_format->of_set_bold(dwr::isNumber(a) && std::abs(int(std::int16_t(dwr::toLong(a)))) == 700);
    return 1;
}

// Sets the writer's word "justify" directly, whereas of_descr_alignment returns "justified" and
// leaves the translation to of_setformat.
int n_dwr_field::of_eval_alignment(const n_xls_format_ref& anvo_format, long al_row)
{
    QString a;
    if (!evalOnRow(is_alignment_expr, m_alignmentC, al_row, a))
        return -1;
    a = a.trimmed();
    QString word;
    if (a == "0")
        word = "left";
    else if (a == "1")
        word = "right";
    else if (a == "2")
        word = "center";
    else if (a == "3")
        word = "justify";
    else
        word = a == is_coltype ? "right" : "left";
    anvo_format->of_set_align(dwr::u16(word));
    return 1;
}

// Sets the colour on a format supplied by the caller, outside the format caches. It returns 1 in
// every case, so the result does not tell whether a colour was set; a missing row or a negative
// answer leaves the format unchanged.
int n_dwr_field::of_set_color(const n_xls_format_ref& a_format, long al_row)
{
    QString a;
    if (!evalOnRow(is_color_expr, m_colorC, al_row, a))
        return 1;
    const long c = dwr::toLong(a);
    if (c >= 0) {
        const int index = invo_colors->of_get_custom_color_index(c);
        if (index > 0)
            a_format->of_set_color(index);
    }
    return 1;
}

// The background counterpart of of_set_color, with the same return value and the same cases in
// which the format stays unchanged.
int n_dwr_field::of_set_bg_color(const n_xls_format_ref& a_format, long al_row)
{
    QString a;
    if (!evalOnRow(is_bg_color_expr, m_bgColorC, al_row, a))
        return 1;
    const long c = dwr::toLong(a);
    if (c >= 0) {
        const int index = invo_colors->of_get_custom_color_index(c);
        if (index > 0)
            a_format->of_set_bg_color(index);
    }
    return 1;
}
