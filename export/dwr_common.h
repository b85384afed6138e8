// Small helpers shared by the export driver, its bands and fields: the data view the export reads
// (with its property answers kept for the length of one export), the run time's number test and
// conversions, and UTF-16 text for the spreadsheet writer.
#pragma once
#include "runtime/dataview/dataview.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

namespace dwr {

// The run time's number test: an optionally signed decimal number, blanks around it allowed. The empty
// text is no number.
bool isNumber(const QString& s);
// Integer conversions: a text that is not a number gives 0; a decimal text is cut toward zero.
long toLong(const QString& s);
int toInt(const QString& s);

inline std::u16string u16(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

// Round to a whole number, halves away from zero (as the progress arithmetic wants it).
long roundHalfUp(double v);

// An expression evaluated on many rows: compiled once, on first use, by the data view.
struct Expr {
    QString text;
    std::shared_ptr<const rt::dv::Node> node;
    bool compiled = false;
};

// The exported data view as the export sees it. The data view does not change while it is exported,
// so the answers to property requests are kept: the analysis and the row loop ask the same few
// questions many times. Evaluation requests always go to the data view.
class DataView {
public:
    explicit DataView(rt::DataView* dv = nullptr) : m_dv(dv) {}
    bool valid() const { return !m_dv.isNull() && m_dv->hasDefinition(); }
    bool exists() const { return !m_dv.isNull(); }
    rt::DataView* dv() const { return m_dv.data(); }

    QString describe(const QString& request);
    // The value of an expression on one row, as text (the answer to evaluate("expr", row)).
    QString evaluate(const QString& expr, long row);
    // The same for an expression kept by the caller; its text may change between calls.
    QString evaluate(Expr& expr, const QString& text, long row);
    // The compiled form of an expression kept by the caller, compiled on first use; nullptr when it
    // does not compile.
    const rt::dv::Node* compiled(Expr& expr, const QString& text);
    QString modify(const QString& request);
    long rowcount() const { return m_dv ? m_dv->rowcount() : 0; }
    long findgroupchange(long row, int level) const { return m_dv ? m_dv->findgroupchange(int(row), level) : -1; }

private:
    QPointer<rt::DataView> m_dv;
    QHash<QString, QString> m_answers;
};

}  // namespace dwr
