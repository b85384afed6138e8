#include "app/journal_common.h"

#include "app/dbhelpers.h"
#include "app/schema.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "runtime/window.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QPalette>
#include <QLocale>
#include <algorithm>
#include <QRegularExpression>

namespace kestova::journal {

QString date_text(const QDate& d)
{
    return d.toString("yyyy-MM-dd");
}

QDate parse_date(const QString& text)
{
    static const QRegularExpression re("^\\s*(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})\\s*$");
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

void toggle_calendar(QCalendarWidget* c)
{
    const bool show = !c->isVisible();
    c->setVisible(show);
    c->setEnabled(show);
    if (show)
        c->raise();
}

QCalendarWidget* new_calendar(QWidget* parent)
{
    auto* c = new QCalendarWidget(parent);
    c->setGridVisible(true);
    c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    c->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    c->setFirstDayOfWeek(Qt::Monday);
    c->setSelectedDate(rt::today());
    c->setAutoFillBackground(true);
    c->hide();
    c->setEnabled(false);
    return c;
}

void fit_calendar(QCalendarWidget* c)
{
    // At least the size it needs to show six weeks, and wholly inside its window.
    const QSize need = c->sizeHint().expandedTo(c->size());
    QWidget* p = c->parentWidget();
    const int x = std::clamp(c->x(), 0, std::max(0, p->width() - need.width()));
    const int y = std::clamp(c->y(), 0, std::max(0, p->height() - need.height()));
    c->setGeometry(x, y, std::min(need.width(), p->width()), std::min(need.height(), p->height()));
}

void take_date(QCalendarWidget* c, QLineEdit* field)
{
    c->hide();
    c->setEnabled(false);
    field->setText(date_text(c->selectedDate()));
}

void focus_all(QLineEdit* e)
{
    e->setFocus();
    e->selectAll();
}

int lock_table(rt::Transaction& t, const QString& table)
{
    if (t.engine() == rt::Transaction::Engine::SQLite)
        // A write that changes nothing begins the unit of work, which takes the write lock.
        return t.execute("DELETE FROM " + table + " WHERE 1 = 0");
    return t.execute("LOCK TABLE " + table + " IN EXCLUSIVE MODE");
}

int lock_journal(rt::Transaction& t)
{
    if (t.engine() == rt::Transaction::Engine::SQLite)
        // The write lock is the database's: a write that changes nothing begins the unit of work, which
        // takes it. It goes to the system row, since the journal is written by the posting layer alone.
        return lock_table(t, "xtcs");
    return t.execute("LOCK TABLE lsz IN ACCESS EXCLUSIVE MODE");
}

int archive_journal(rt::Transaction& t)
{
    const QString cols = journal_columns().join(", ");
    return t.execute("INSERT INTO his_lsz (" + cols + ") SELECT " + cols + " FROM lsz");
}

int refuse_held_journal(rt::Transaction& t)
{
    std::vector<JournalHolder> holders;
    if (!journal_holders(t, holders))
        return t.sqlCode < 0 ? t.sqlCode : -1;
    if (holders.empty())
        return 0;
    QStringList lines;
    for (const JournalHolder& h : holders)
        lines << h.dependency;
    t.sqlCode = -1;
    t.sqlDbCode = -1;
    t.sqlErrText = lines.join('\n') + "\n(2BP01)";
    t.sqlErrDetail.clear();
    return -1;
}

bool DbFailure::toldAsJobRefusal(rt::Transaction& t, const QString& job)
{
    // Refused before anything was sent, in the words of owner_may_not_create.
    if (dbCode == kOwnerMayNotCreate)
        return true;
    QString words = owners_job_refused(t, dbCode, job);
    if (words.isEmpty())
        words = held_journal_refused(t, text, job);
    if (words.isEmpty())
        return false;
    detail = text;
    text = words;
    return true;
}

void DbFailure::show() const
{
    if (code < 0 && !text.trimmed().isEmpty())
        rt::messagebox_with_details("数据库错误", text, detail, rt::Icon::StopSign);
}

int open_window(const QString& name, const QString& function)
{
    if (!rt::isWindowRegistered(name)) {
        rt::messagebox("提示！", "“" + function + "”功能在本系统中尚未提供，暂时不能使用。");
        return -1;
    }
    return rt::open(name);
}


}  // namespace kestova::journal
