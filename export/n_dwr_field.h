// One object of an exported band that becomes cells: a column, a computed field or a text. It reads
// its kind, type, text and static format from the data view once, and answers per row where it lies,
// whether it is visible, its value and its cell format (a copy of the static format with the
// row-dependent properties evaluated).
#pragma once
#include "export/dwr_common.h"
#include "xlswriter/calendar_values.h"
#include "xlswriter/n_xls_format.h"

#include <QHash>
#include <QString>
#include <array>
#include <string>
#include <unordered_map>
#include <optional>
#include <variant>
#include <vector>

class n_xls_workbook;
class n_dwr_colors;

// The value of a field on one row: none (a NULL item or no data), text, number, date, date and time,
// or time.
using dwr_value = std::variant<std::monostate, QString, double, dwr::date, dwr::datetime, dwr::time>;

class n_dwr_field {
public:
    int ii_dwo_type = 0;  // 1 column, 2 computed field, 3 text
    QString is_dwo_name;
    QString is_coltype;   // "s", "n", "d", "dt", "t" or "-"
    int ii_colsize = 0;
    long il_xsplit_ind_from = 0;
    long il_xsplit_ind_to = 0;
    long il_ysplit_ind_from = 0;
    long il_ysplit_ind_to = 0;
    QString is_text;
    dwr::DataView* idw_dw = nullptr;
    int ii_column_display_type = 0;
    n_xls_format_ref invo_format;
    n_xls_workbook* invo_writer = nullptr;
    n_dwr_colors* invo_colors = nullptr;
    bool ib_color_expr = false;
    bool ib_bg_color_expr = false;
    bool ib_format_expr = false;
    bool ib_font_face_expr = false;
    bool ib_font_height_expr = false;
    bool ib_font_italic_expr = false;
    bool ib_font_underline_expr = false;
    bool ib_font_weight_expr = false;
    bool ib_alignment_expr = false;
    QString is_color_expr;
    QString is_bg_color_expr;
    QString is_format_expr;
    QString is_font_face_expr;
    QString is_font_height_expr;
    QString is_font_italic_expr;
    QString is_font_underline_expr;
    QString is_font_weight_expr;
    QString is_alignment_expr;
    bool ib_custom_format = false;
    int ii_row_in_detail = 1;
    long il_dw_row_count = 0;

    int of_register(dwr::DataView* adw_dw, n_xls_workbook* anvo_writer, n_dwr_colors* anvo_colors);
    int of_init(const QString& as_dwo_name, int ai_dwo_type);
    QString of_get_item_coltype();

    // Geometry and visibility, in the data view's units; the forms with a row read that row's values.
    long of_describe_expr(const QString& as_expr, long al_row);
    long of_get_x1();
    long of_get_x2();
    long of_get_y1();
    long of_get_y2();
    long of_get_y1(long al_row);
    long of_get_y2(long al_row);
    int of_get_visible(long al_row);
    dwr_value of_getvalue(long al_row);

    // Static format and property descriptions.
    int of_setformat();
    int of_check_property(const QString& as_property_name, bool& ab_is_expression, QString& as_expression,
                          QString& as_value);
    QString of_descr_numformat();
    long of_descr_font_height();
    bool of_descr_font_italic();
    int of_descr_font_underline();
    bool of_descr_font_weight();
    QString of_descr_alignment();
    int of_descr_bg_color();
    QString of_descr_font_face();
    int of_descr_color();
    int of_get_column_display_type();
    static QString of_unquote(const QString& as_str);
    QString of_change_format(QString& as_format, const QString& as_type) const;

    // True when the object's top and height are the same on every row.
    bool of_fixed_rows();

    // Per-row format.
    n_xls_format_ref of_get_format(long al_row);
    int of_eval_bg_color(const n_xls_format_ref& anvo_format, long al_row);
    int of_eval_color(const n_xls_format_ref& anvo_format, long al_row);
    int of_eval_font_face(const n_xls_format_ref& anvo_format, long al_row);
    int of_eval_numformat(const n_xls_format_ref& anvo_format, long al_row);
    int of_eval_font_height(const n_xls_format_ref& anvo_format, long al_row);
    int of_eval_font_italic(const n_xls_format_ref& anvo_format, long al_row);
    int of_eval_font_underline(const n_xls_format_ref& anvo_format, long al_row);
    int of_eval_font_weight(const n_xls_format_ref& anvo_format, long al_row);
    int of_eval_alignment(const n_xls_format_ref& anvo_format, long al_row);
    int of_set_color(const n_xls_format_ref& a_format, long al_row);
    int of_set_bg_color(const n_xls_format_ref& a_format, long al_row);

private:
    QString prop(const char* suffix) const { return is_dwo_name + QLatin1String(suffix); }
    // A geometry or visibility property read as of_describe_expr reads it. The data view's answer does
    // not change during an export, so it is read once: a fixed number is kept, an expression is
    // evaluated for each row asked.
    struct RowProperty {
        bool loaded = false;
        bool isExpression = false;
        long value = -1;
        QString expression;
        dwr::Expr compiled;
    };
    long rowProperty(RowProperty& p, const char* suffix, long al_row);
    RowProperty m_x, m_width, m_y, m_height, m_visible;
    // Per-row formats already made, by the evaluated answers of the row-dependent properties: rows that
    // look alike share one format object.
    QHash<QString, n_xls_format_ref> m_rowFormats;
    QString m_formatKey;
    // The row-dependent properties in the order of the format's key.
    struct RowDependent {
        bool on;
        const QString& text;
        dwr::Expr& compiled;
    };
    std::array<RowDependent, 9> rowDependent();
    // The format of data view row `r` by the answers of its row-dependent properties; `kept` tells
    // whether the format is one of m_rowFormats.
    n_xls_format_ref formatByAnswers(long r, long al_row, bool& kept);
    // When the row-dependent properties read nothing but values of their row, the formats are also kept
    // by those values, so that a row whose values were met before takes its format without evaluating
    // anything. 0: not yet known; 1: kept by values; -1: the properties read more.
    int m_byValues = 0;
    std::vector<int> m_valueColumns;  // numbered from 1
    std::string m_valuesKey;
    std::unordered_map<std::string, n_xls_format_ref> m_formatsByValues;
    // The expression's value on the field row of `al_row`; false when that row has no data.
    bool evalOnRow(const QString& expr, dwr::Expr& compiled, long al_row, QString& answer);
    int evalColorIndex(const QString& answer) const;

    int m_column = 0;  // the column number of a column object, 0 for other objects
    enum class Kind { Text, Number, Date, DateTime, Time, Other } m_kind = Kind::Other;  // is_coltype
    QString m_lookupExpr;  // the text shown for the stored value
    dwr::Expr m_lookup;
    // The shown text of each stored value met so far (of a code table column).
    QHash<QString, std::optional<QString>> m_lookupOf;
    QHash<qint64, std::optional<QString>> m_lookupOfLong;
    std::optional<QString> m_lookupOfNull;
    // The row-dependent properties compiled, in the order of of_get_format.
    dwr::Expr m_bgColorC, m_colorC, m_formatC, m_fontFaceC, m_underlineC, m_italicC, m_weightC, m_alignmentC,
        m_fontHeightC;
};
