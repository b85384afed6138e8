#include "operators/w_login.h"
#include "operators/w_start.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "app/dbvalues.h"
#include "app/events.h"
#include "app/keyboard.h"
#include "app/password.h"
#include "ledger/upkeep.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/keystate.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/serverwait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace kestova {

static rt::WindowRegistrar reg("w_login", [] { return new w_login; });

namespace {
const char* const kPlaceholder = "选择登录部门";
const char* const kSection = "LOGIN_MESSAGE";

QString entryText(const QVariant& number, const QVariant& name)
{
    return number.toString().trimmed() + " " + name.toString().trimmed();
}

// Selects the entry whose text equals `text` exactly; false when there is none.
bool selectEntry(QComboBox* list, const QString& text)
{
    const int i = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0)
        return false;
    list->setCurrentIndex(i);
    return true;
}

// Appends an entry "number name" for every row of the query; true when one equals `remembered`. A failed
// statement is reported once and leaves the list as far as it was filled.
bool fillEntries(QComboBox* list, const QString& sql, const QVariantList& params, const QString& remembered)
{
    bool match = false;
    rt::Transaction& t = sqlca();
    auto cur = t.declare(sql, params);
    if (cur->open() != 0) {
        sql_error();
        t.rollback();
        return false;
    }
    QVariantList row;
    cur->fetch(row);
    sql_error();
    while (t.sqlCode == 0) {
        const QString entry = entryText(row.value(0), row.value(1));
        list->addItem(entry);
        if (entry == remembered)
            match = true;
        cur->fetch(row);
    }
    cur->close();
    t.commit();
    return match;
}

// The operators could not be read: the database did not answer or refused the read (`reason`: the server's
// words, or the clerk's for a connection not made, with the server's own text in `detail`). Said once, in
// one box; it is no failed attempt of the operator.
void tellOperatorsUnread(const QString& reason, const QString& detail)
{
    rt::messagebox_with_details("数据库错误", "无法读取操作员信息，请检查数据库连接。\r\n\r\n错误原因:" + reason, detail,
                                rt::Icon::StopSign);
}

// Whether the tables the log-in reads can be read now: where another session holds one of them against
// reading (a restore on another counter, inside its unit of work for as long as it runs), a read waits until
// it lets go. That wait is made aside, on a connection of its own, while the windows are painted, for no
// longer than the program waits for a statement; false, with the clerk's words in `why` and the server's
// own text in `detail`, where the tables stay held or cannot be waited for. A look that fails leaves the
// reads to tell.
bool waitForHeldTables(rt::Transaction& t, const QStringList& tables, QString& why, QString& detail)
{
    if (t.engine() != rt::Transaction::Engine::PostgreSQL)
        return true;
    QStringList marks;
    QVariantList params;
    for (const QString& table : tables) {
        marks << "pg_catalog.to_regclass(?)";
        params << table;
    }
    const int held =
        t.selectValue("SELECT count(*) FROM pg_catalog.pg_locks l WHERE l.locktype = 'relation' AND l.granted AND "
                      "l.mode = 'AccessExclusiveLock' AND l.pid <> pg_catalog.pg_backend_pid() AND l.database = "
                      "( SELECT d.oid FROM pg_catalog.pg_database d WHERE d.datname = pg_catalog.current_database() ) "
                      "AND l.relation IN ( " + marks.join(" , ") + " )",
                      params)
            .toInt();
    const bool looked = t.sqlCode == 0;
    t.commit();
    if (!looked || held == 0)
        return true;
    bool free = false;
    rt::runAside([&] {
        rt::Transaction own;
        own.sameServerAs(t);
        own.database = t.database;
        own.autoCommit = true;
        if (own.connect() == 0) {
            own.selectValue("SELECT count(*) FROM ( SELECT 1 FROM " + tables.join(" , ") + " LIMIT 0 ) held");
            free = own.sqlCode == 0;
        }
        why = own.sqlErrText;
        detail = own.sqlErrDetail;
        own.disconnect();
    });
    return free;
}

// A push button moves the focus on arrow keys by itself. The buttons of this window leave the arrows to
// their key-down handlers, so that an arrow moves the focus once, and only where a handler moves it.
class ArrowKeysToHandlerOnly : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    }
};

// The placeholder stands last in the unit list, where Down finds no entry below it: Down there goes on to
// the first unit, as a choice of it.
class DownFromPlaceholder : public QObject {
public:
    DownFromPlaceholder(QComboBox* list, std::function<void()> chosen)
        : QObject(list), m_list(list), m_chosen(std::move(chosen))
    {
        list->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Down ||
            m_list->currentText() != kPlaceholder || m_list->count() < 2)
            return false;
        m_list->setCurrentIndex(0);
        m_chosen();
        return true;
    }

private:
    QComboBox* m_list;
    std::function<void()> m_chosen;
};

}  // namespace

QString entry_number(const QString& entry)
{
    const int blank = entry.indexOf(' ');
    return blank < 0 ? QString() : entry.left(blank).trimmed();
}

std::function<int()>& w_login::screenWidthSource()
{
    static std::function<int()> f;
    return f;
}

w_login::w_login() : rt::Window("w_login", rt::WindowKind::Main)
{
    setWindowTitle("登录 会员积分管理系统 V3.0");
    setWindowIcon(QIcon(rt::picture("image\\logo.ico")));
    setUnitsSize(1495, 892);
    const QFont tahoma = rt::font("Tahoma", 9);

    // Created in the order of the control list; the background is raised to the bottom afterwards.
    ddlb_2 = new QComboBox(this);
    ddlb_1 = new QComboBox(this);
    cb_2 = new QPushButton("退  出", this);
    cb_1 = new QPushButton("确  定", this);
    sle_2 = new QLineEdit(this);
    p_bg = new QLabel(this);

    ddlb_2->setFont(tahoma);
    ddlb_2->setEditable(false);
    place(ddlb_2, 663, 320, 544, 80);
    ddlb_1->setFont(tahoma);
    ddlb_1->setEditable(false);
    ddlb_1->setMaxVisibleItems(12);
    place(ddlb_1, 663, 196, 544, 80);
    for (QPushButton* b : {cb_2, cb_1}) {
        b->setFont(tahoma);
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    place(cb_2, 873, 580, 256, 80);
    place(cb_1, 475, 580, 256, 80);
    sle_2->setFont(rt::font("Tahoma", 10));
    sle_2->setEchoMode(QLineEdit::Password);
    place(sle_2, 663, 444, 544, 80);
    p_bg->setPixmap(rt::picture("image\\login.jpg"));
    p_bg->setScaledContents(true);
    p_bg->setFocusPolicy(Qt::NoFocus);
    place(p_bg, 0, 0, 1486, 812);
    p_bg->lower();

    // Tab order: unit list, operator list, password, confirm, exit.
    setTabOrder(ddlb_1, ddlb_2);
    setTabOrder(ddlb_2, sle_2);
    setTabOrder(sle_2, cb_1);
    setTabOrder(cb_1, cb_2);

    connect(ddlb_1, &QComboBox::activated, this, [this](int) { unit_selected(); });
    new DownFromPlaceholder(ddlb_1, [this] { unit_selected(); });
    connect(cb_1, &QPushButton::clicked, this, [this] { cb_1_clicked(); });
    connect(cb_2, &QPushButton::clicked, this, [this] { closeWindow(); });
    // Installed before the key-down handlers, so that it runs after them.
    for (QPushButton* b : {cb_1, cb_2})
        b->installEventFilter(new ArrowKeysToHandlerOnly(b));
    onKeyDown(cb_1, [this] { cb_1_on_keydown(); });
    onKeyDown(cb_2, [this] { cb_2_on_keydown(); });
    // The exit button's handler moves the focus only: Enter on it closes the window as its click does.
    rt::setOwnEnterHandler(cb_2, false);
    onKeyDown(sle_2, [this] { sle_2_on_keyenter(); });
    centre();
}

void w_login::onOpen()
{
    const int width = screenWidthSource() ? screenWidthSource()()
                                          : (QGuiApplication::primaryScreen()
                                                 ? QGuiApplication::primaryScreen()->geometry().width()
                                                 : 0);
    if (width < 1024) {
        rt::messagebox("注意", "屏幕分辨率必须等于或大于1024X768");
        closeWindow();
        return;
    }

    // A database without this program's units (another program's, on the right server) is said once as
    // such, and so is a role that may not read a table this window reads, with every such table named;
    // nothing is read from the database or written to it, and the database settings open to choose
    // another. One look at the catalogue answers both.
    rt::Transaction& t = sqlca();
    QStringList present, unreadable;
    const bool looked = t.dialect().tableAccess(t, {"unit", "oper", "xtcs"}, present, unreadable);
    if (looked && (!present.contains("unit") || !unreadable.isEmpty())) {
        t.rollback();
        rt::messagebox("数据库错误",
                       !present.contains("unit")
                           ? "数据库“" + t.database + "”中没有本系统的数据，不能登录。\r\n\r\n"
                                                      "请在数据库连接设置中选择本系统的数据库，然后重新运行软件。"
                           : refused_text(t, unreadable, "，不能登录"),
                       rt::Icon::StopSign);
        closeWindow();
        rt::open("w_setdbs");
        return;
    }
    t.commit();
    ddlb_1->clear();
    QString why, detail;
    if (!waitForHeldTables(t, {"unit", "oper", "xtcs"}, why, detail)) {
        tellOperatorsUnread(why, detail);
        ddlb_1->addItem(kPlaceholder);
        return;
    }
    const QString rememberedUnit = rt::ProfileString(ini_file, kSection, "UNIT", "");
    const bool match = fillEntries(ddlb_1, "SELECT id , name FROM unit where id <> 999 order by id", {},
                                   rememberedUnit);
    if (match) {
        selectEntry(ddlb_1, rememberedUnit);
        unit_selected();
        // Unit and operator as remembered: only the password is left to type.
        const QString rememberedUser = rt::ProfileString(ini_file, kSection, "USER", "");
        if (!rememberedUser.isEmpty() && ddlb_2->currentText() == rememberedUser)
            sle_2->setFocus();
    } else {
        ddlb_1->addItem(kPlaceholder);
        ddlb_1->setCurrentIndex(ddlb_1->count() - 1);
    }
}

void w_login::unit_selected()
{
    const QString unit = entry_number(ddlb_1->currentText());
    const QString rememberedUser = rt::ProfileString(ini_file, kSection, "USER", "");
    ddlb_2->clear();
    // The unit column is numeric: an entry without a number (the placeholder) has no operators.
    bool numeric = false;
    const qlonglong unitNo = unit.toLongLong(&numeric);
    // After the server dropped the connection the list would stay empty on every choice: connect anew. A
    // server that cannot be reached is told once, and the list stays empty.
    if (numeric && !dbs_answers() && connect_dbs() != 1) {
        tellOperatorsUnread(sqlca().sqlErrText, sqlca().sqlErrDetail);
        return;
    }
    const bool match =
        numeric && fillEntries(ddlb_2, "select id , name from oper where unit = ? order by id", {unitNo},
                               rememberedUser);
    if (match)
        selectEntry(ddlb_2, rememberedUser);
    else if (ddlb_2->count() > 0)
        ddlb_2->setCurrentIndex(0);
}

void w_login::cb_1_clicked()
{
    rt::BusyCursor busy;
    function_login();
}

int w_login::function_login()
{
    if (ddlb_1->currentText() == kPlaceholder) {
        rt::messagebox("提示", "请选择登录部门!");
        ddlb_1->setFocus();
        return 0;
    }
    if (ddlb_2->currentText().trimmed().isEmpty()) {
        rt::messagebox("提示", "请选择操作员!");
        ddlb_2->setFocus();
        return 0;
    }
    const QString unitEntry = ddlb_1->currentText();
    const QString userEntry = ddlb_2->currentText();
    const QString oprno = entry_number(userEntry);
    rt::Transaction& t = sqlca();

    // The operator's row; the globals take its values before the tests (a failed attempt leaves the
    // values of the operator tried). Without a row the status stays empty and the attempt fails.
    QVariant status = QString();
    QVariant stored;
    QVariantList row;
    const QString operSql = "select name , passwd , unit , lev , flag from oper where id = ?";
    int found = t.selectInto(operSql, {oprno}, row);
    if (found < 0) {
        // A connection the server has dropped does not come back by itself: when the server does not
        // answer on it, connect anew and read the operator again.
        const QString firstText = t.sqlErrText;
        t.rollback();
        if (dbs_answers())
            t.sqlErrText = firstText;  // the server answers: the read itself was refused
        else if (connect_dbs() == 1)
            found = t.selectInto(operSql, {oprno}, row);
        // otherwise the text says why no connection could be made
    }
    if (found < 0) {
        const QString text = t.sqlErrText, detail = t.sqlErrDetail;
        t.rollback();
        tellOperatorsUnread(text, detail);
        return 0;
    }
    if (found == 0) {
        g_name = row.value(0).toString();
        stored = row.value(1);
        g_passwd = stored.toString();
        g_unit = row.value(2).toInt();
        g_lev = row.value(3).toString().trimmed();
        status = row.value(4);
    }

    auto fail = [this] {
        ++v_try;
        if (v_try > 3)
            closeWindow();  // the fourth failure ends the program
        return 0;
    };

    // A NULL status admits nobody.
    if (status.isNull() || status.toString().trimmed() != "0") {
        rt::messagebox("提示", "用户状态错!");
        ddlb_2->setFocus();
        return fail();
    }
    // A NULL password admits nobody; a legacy plain-text password is replaced by its hash below.
    const PasswordCheck check = verify_password(sle_2->text(), stored);
    if (check == PasswordCheck::Mismatch) {
        rt::messagebox("提示", "用户密码错!");
        sle_2->clear();
        sle_2->setFocus();
        return fail();
    }

    g_oprid = oprno;
    if (check == PasswordCheck::LegacyMatch) {
        const QString hash = hash_legacy_password(stored.toString());
        if (!hash.isEmpty() && t.execute("update oper set passwd = ? where id = ?", {hash, g_oprid}) == 0)
            g_passwd = hash;
    }

    // The default permission string of the level, for an operator who has none.
    if (t.selectInto("select prems from oper where id = ?", {g_oprid}, row) == 0 && row.value(0).isNull()) {
        t.execute("update oper set prems = '111111111' where id = ? and lev = '9'", {g_oprid});
        t.execute("update oper set prems = '000000000' where id = ? and lev = '1'", {g_oprid});
        t.execute("update oper set prems = '111100000' where id = ? and lev = '0'", {g_oprid});
        t.execute("update oper set prems = '101000000' where id = ? and lev = '8'", {g_oprid});
    }
    if (t.selectInto("select current_data from xtcs", {}, row) == 0)
        g_xtrq = datetime_of(row.value(0));
    t.commit();
    // An upgrade that postings need and that this role may not make has been told: the log-in stops, and
    // the database settings open to choose another role.
    if (upgrade_schema(sqlca()) == kUpgradeRefused) {
        closeWindow();
        rt::open("w_setdbs");
        return 0;
    }
    // A posting of this role that would fail for want of a right on a table the program made (made without
    // it by an older version, say) is told once, with what to grant, before it fails; the log-in goes on.
    {
        QStringList jobs, tables, grants;
        const bool looked = rights_lacking(t, jobs, tables, grants);
        t.commit();
        if (looked && !tables.isEmpty())
            rt::messagebox("提示", rights_lacking_text(t, jobs, tables, grants), rt::Icon::Exclamation);
    }
    run_after_login();

    if (w_start::rebuildDue(t, g_xtrq)) {
        // First log-in of a new year, or a rebuild of this year left undone: the birthday rebuild opens the
        // main window itself.
        closeWindow();
        rt::open("w_start");
        t.commit();
        return 0;
    }
    QPointer<w_login> self(this);
    rt::open("main");
    t.commit();
    // The entries of this log-in, for the next one, once the main window has shown: the file is synced to
    // the disk, which a busy disk holds up for a good part of a second. A failed write leaves the file as
    // it was.
    QTimer::singleShot(0, qApp, [file = ini_file, unitEntry, userEntry] {
        if (rt::SetProfileStrings(file, {{kSection, "UNIT", unitEntry}, {kSection, "USER", userEntry}}) != 1)
            rt::messagebox("提示", "本次登录的部门和操作员未能记入配置文件 " + file + "。\r\n\r\n原因:" +
                                       rt::ProfileWriteError(),
                           rt::Icon::Exclamation);
    });
    if (self)
        self->closeWindow();
    return 0;
}

void w_login::cb_1_on_keydown()
{
    on_rleftarrow();
    on_udownarrow();
    if (rt::keyDown(Qt::Key_Return) || rt::keyDown(Qt::Key_Enter)) {
        rt::BusyCursor busy;
        function_login();
    }
}

void w_login::cb_2_on_keydown()
{
    on_rleftarrow();
    on_udownarrow();
    if (rt::keyDown(Qt::Key_Left))
        cb_1->setFocus();
}

void w_login::sle_2_on_keyenter()
{
    on_enterdown();
    on_udownarrow();
    if (rt::keyDown(Qt::Key_Up))
        ddlb_2->setFocus();
}

}  // namespace kestova
