#include "mainwin/w_main.h"

#include "app/card.h"

#include "app/dwsort.h"

#include "app/dbhelpers.h"
#include "app/externals.h"
#include "app/globals.h"
#include "mainwin/journal_list.h"
#include "app/events.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/desktop.h"
#include "runtime/functions.h"
#include "runtime/keystate.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/serverwait.h"
#include "runtime/profile.h"

#include <QApplication>
#include <QDir>
#include <cmath>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace kestova {

static rt::WindowRegistrar reg("main", [] { return new w_main; });

void BandLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QFont f = font();
    const bool underline = f.underline();
    f.setUnderline(false);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetricsF fm(f);
    // Chinese characters fill about 0.88 em above the baseline and 0.12 em below it.
    const qreal em = QFontInfo(f).pixelSize();
    const qreal baseline = (height() + 0.76 * em) / 2;
    const qreal advance = fm.horizontalAdvance(text());
    const QRect r = contentsRect();
    const qreal free = r.width() - advance;
    qreal x = r.left();
    if (alignment() & Qt::AlignRight)
        x += free;
    else if (alignment() & Qt::AlignHCenter)
        x += free / 2;
    p.drawText(QPointF(x, baseline), text());
    // The underline goes just below the characters, inside the band (the faces' own underline lies lower).
    if (underline) {
        const qreal y = std::min(baseline + 0.12 * em + 1, height() - 1.0);
        p.fillRect(QRectF(x, y, std::min(advance, width() - x), std::max(1.0, em / 16)), p.pen().color());
    }
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
    BandLabel::mouseReleaseEvent(e);
}

namespace {
const long kBlue = 49 + 117 * 256 + 206 * 65536;  // RGB(49,117,206)

void setWeight(QLabel* l, int weight)
{
    QFont f = l->font();
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
}

// Pictures of the launchers: the normal picture and the one shown while the control has the focus.
struct FocusPictures {
    const char* normal;
    const char* focused;  // nullptr: no picture on getting the focus
};
}  // namespace

QString w_main::systemTitle()
{
    return QStringLiteral("会员积分管理系统（连锁版）");
}

std::function<void(const QString&)>& w_main::helpOpener()
{
    static std::function<void(const QString&)> f = [](const QString& path) {
        // The file goes to the desktop's default application; a missing file or no viewer is told.
        if (!QFileInfo::exists(path))
            rt::messagebox("提示！", "找不到使用说明：" + QDir::toNativeSeparators(path));
        else
            rt::openWithDesktop(path, [path](const QString&) {
                rt::messagebox("提示！",
                               "本机没有可以打开使用说明的程序，请用浏览器打开：" + QDir::toNativeSeparators(path));
            });
    };
    return f;
}

void w_main::prepareResources()
{
    const QIcon icon(rt::pictureResource("image\\logo.ico"));
    icon.pixmap(32);
    for (const char* name : {"image\\button_chuzhi.gif", "image\\button_sms.gif", "image\\cake1.gif",
                             "image\\dcake.gif", "image\\daochu.jpg", "image\\统计.jpg", "image\\xxcx.gif",
                             "image\\help_font.gif", "image\\help.gif", "image\\button_exit.gif",
                             "image\\button_set.gif", "image\\ckgl.gif", "image\\tjjf.gif", "image\\jfkff.gif",
                             "image\\syjf.gif", "image\\bgground.gif"})
        rt::picture(QString::fromUtf8(name));
    // The faces of the captions and of the journal list, drawn once each with the kinds of text they show.
    struct Face {
        const char* name;
        int points;
        int weight;
    };
    QImage canvas(512, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    const QString sample = systemTitle() + QStringLiteral("当前机构登录操作员姓名近期过生日的有会员积分总额 0123456789:-");
    for (const Face& f : {Face{"宋体", 12, 400}, Face{"宋体", 12, 700}, Face{"宋体", 11, 400}, Face{"宋体", 10, 400},
                          Face{"宋体", 9, 400}, Face{"新宋体", 11, 400}, Face{"Tahoma", 12, 400}, Face{"隶书", 28, 400}}) {
        painter.setFont(rt::font(QString::fromUtf8(f.name), f.points, f.weight));
        painter.drawText(0, 48, sample);
    }
}

w_main::w_main() : rt::Window("main", rt::WindowKind::Main)
{
    setWindowTitle(systemTitle());
    setWindowIcon(QIcon(rt::pictureResource("image\\logo.ico")));
    // The program's window: its exit ends the program without a question, and an Escape pressed once more
    // than a counter window needed to close would reach it. Its exit picture or the close box ends it.
    setLeftByEscape(false);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    createControls();
    // Design size: the client area of a 4690 x 2932 unit window less its frame, high enough for the cake
    // picture at the bottom; the border is fixed.
    const QSize client(rt::ux(4690) - 8, rt::uy(2844) + 1);
    setFixedSize(client);
    centre();
}

w_main::~w_main() = default;

void w_main::createControls()
{
    const QColor blue = rt::color(kBlue);
    const QColor yellow(255, 255, 0), white(255, 255, 255), green(0, 255, 0);
    const QColor listTitleFg(49, 117, 206), listTitleBg(223, 232, 247), captionBg(185, 207, 238);
    const QColor captionFg(0, 0, 128);
    const Qt::Alignment centreA = Qt::AlignCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    // The captions lie on bands of their own colour.
    auto band = [this](const QString& text, const rt::LabelStyle& style) {
        return rt::styleLabel(new BandLabel(text, this), style);
    };
    auto picture = [this](const QString& name) {
        auto* p = new rt::PictureButton(name, this);
        // Handlers move the focus among the launcher pictures; Tab does not stop on them.
        p->setFocusPolicy(Qt::ClickFocus);
        p->setCursor(Qt::ArrowCursor);
        return p;
    };

    p_11 = picture("image\\button_chuzhi.gif");
    place(p_11, 3941, 1464, 667, 164);
    st_18 = band("机构名称", {.face = "宋体", .points = 12, .text = white, .background = blue});
    place(st_18, 457, 344, 1385, 80);
    st_17 = band("当前机构:", {.face = "宋体", .points = 12, .text = green, .background = blue, .align = right});
    place(st_17, 78, 344, 384, 64);
    p_10 = picture("image\\button_sms.gif");
    place(p_10, 3995, 1716, 567, 140);
    p_9 = new QLabel(this);
    setCake("image\\cake1.gif");
    place(p_9, 105, 2652, 219, 192);
    p_9->setFixedSize(48, 48);
    st_16 = band("10 人", {.face = "Tahoma", .points = 12, .text = white, .background = blue, .underline = true});
    place(st_16, 3154, 2704, 553, 76);
    st_15 = band("会员积分总额：", {.face = "Tahoma", .points = 12, .text = yellow, .background = blue});
    place(st_15, 2670, 2704, 640, 76);
    st_14 = band("10 人", {.face = "Tahoma", .points = 12, .text = white, .background = blue, .underline = true});
    place(st_14, 2117, 2704, 471, 76);
    st_13 = band("VIP会员数量：", {.face = "Tahoma", .points = 12, .text = yellow, .background = blue});
    place(st_13, 1641, 2704, 480, 76);
    st_12 = new ClickLabel("10人 今日 1人", this);
    rt::styleLabel(st_12, {.face = "Tahoma", .points = 12, .text = white, .background = blue, .underline = true});
    st_12->setCursor(Qt::PointingHandCursor);
    place(st_12, 878, 2704, 626, 76);
    st_9 = band("显示交易操作员", {.face = "新宋体", .points = 11, .text = captionFg, .background = captionBg});
    place(st_9, 1362, 2528, 526, 72);
    st_8 = band("显示流水交易周期", {.face = "新宋体", .points = 11, .text = captionFg, .background = captionBg});
    place(st_8, 270, 2528, 599, 72);
    st_7 = band("近期过生日的有：", {.face = "Tahoma", .points = 12, .text = yellow, .background = blue});
    place(st_7, 320, 2704, 594, 76);
    st_6 = band("所有操作员交易情况统计",
                {.face = "宋体", .points = 11, .text = listTitleFg, .background = listTitleBg, .align = centreA});
    place(st_6, 1285, 468, 2139, 64);
    phl_4 = new rt::PictureButton("image\\daochu.jpg", this);
    phl_4->setFocusPolicy(Qt::ClickFocus);
    place(phl_4, 3035, 2508, 485, 96);
    phl_3 = new rt::PictureButton("image\\统计.jpg", this);
    phl_3->setFocusPolicy(Qt::ClickFocus);
    place(phl_3, 2441, 2508, 485, 96);
    ddlb_2 = new QComboBox(this);
    ddlb_2->setFont(rt::font("宋体", 10));
    place(ddlb_2, 1893, 2516, 416, 96);
    ddlb_1 = new QComboBox(this);
    ddlb_1->setFont(rt::font("宋体", 10));
    ddlb_1->addItems(period_items());
    ddlb_1->setCurrentIndex(-1);
    place(ddlb_1, 873, 2516, 416, 96);
    p_8 = picture("image\\xxcx.gif");
    place(p_8, 3941, 1284, 667, 164);
    st_11 = band("姓  名", {.face = "宋体", .points = 12, .weight = 700, .text = yellow, .background = blue});
    place(st_11, 4215, 2716, 320, 64);
    st_10 = band("登录操作员:", {.face = "宋体", .points = 12, .text = white, .background = blue, .align = right});
    place(st_10, 3813, 2716, 421, 64);
    // The operator's name lies over the right end of its caption: the caption's colon stays clear of it.
    st_10->setContentsMargins(0, 0, rt::ux(3813 + 421 - 4215), 0);
    phl_2 = new rt::PictureButton("image\\help_font.gif", this);
    phl_2->setFocusPolicy(Qt::NoFocus);
    place(phl_2, 4329, 2240, 297, 244);
    phl_1 = new rt::PictureButton("image\\help.gif", this);
    phl_1->setFocusPolicy(Qt::NoFocus);
    place(phl_1, 4059, 2324, 274, 280);
    p_7 = picture("image\\button_exit.gif");
    p_7->setCursor(Qt::PointingHandCursor);
    place(p_7, 3995, 2052, 567, 140);
    p_6 = picture("image\\button_set.gif");
    p_6->setCursor(Qt::PointingHandCursor);
    place(p_6, 3995, 1884, 567, 140);
    p_5 = picture("image\\ckgl.gif");
    place(p_5, 3941, 1104, 667, 164);
    p_4 = picture("image\\tjjf.gif");
    place(p_4, 3941, 564, 667, 164);
    p_3 = picture("image\\jfkff.gif");
    place(p_3, 3941, 924, 667, 164);
    p_2 = picture("image\\syjf.gif");
    place(p_2, 3941, 744, 667, 164);
    st_2 = band("当前时间:", {.face = "宋体", .points = 12, .text = green, .background = blue, .align = right});
    place(st_2, 3730, 336, 384, 64);
    st_5 = band("week", {.face = "宋体", .points = 12, .text = green, .background = blue});
    place(st_5, 2391, 336, 347, 64);
    st_4 = band("time", {.face = "宋体", .points = 12, .text = white, .background = blue});
    place(st_4, 4110, 332, 398, 80);
    // The date takes 11 points: the fallback face's digits are wider than the design face's.
    st_3 = band("yyyy-mm-dd", {.face = "宋体", .points = 11, .text = green, .background = blue, .align = right});
    place(st_3, 1874, 336, 517, 64);
    st_1 = band(systemTitle(), {.face = "隶书", .points = 28, .text = yellow, .background = blue, .align = centreA});
    place(st_1, 375, 120, 4018, 176);
    dw_1 = new JournalList(this);
    dw_1->setdataobject("d_lsz");
    place(dw_1, 114, 568, 3744, 1904);
    p_1 = new QLabel(this);
    p_1->setPixmap(rt::picture("image\\bgground.gif"));
    place(p_1, 0, 0, 5029, 3000);

    m_controls = {p_11, st_18, st_17, p_10, p_9,   st_16, st_15, st_14, st_13, st_12, st_9, st_8,
                  st_7, st_6,  phl_4, phl_3, ddlb_2, ddlb_1, p_8,  st_11, st_10, phl_2, phl_1, p_7,
                  p_6,  p_5,   p_4,   p_3,   p_2,   st_2,  st_5, st_4,  st_3,  st_1,  dw_1, p_1};
    // The first control lies on top, the background beneath all others.
    for (int i = int(m_controls.size()) - 1; i >= 0; --i)
        m_controls[i]->raise();
    // Tab order: the list, the period list, the operator list. The SMS, settings and exit pictures are Tab
    // stops as well, before the list: Tab from a launcher reaches them, and their arrows lead back into
    // the launcher column, which Tab does not stop on.
    p_10->setFocusPolicy(Qt::StrongFocus);
    p_6->setFocusPolicy(Qt::StrongFocus);
    p_7->setFocusPolicy(Qt::StrongFocus);
    QWidget* const order[] = {p_4, p_2, p_3, p_5, p_8, p_11, p_10, p_6, p_7, dw_1, ddlb_1, ddlb_2};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    st_14->setCursor(Qt::ArrowCursor);
    st_16->setCursor(Qt::ArrowCursor);

    // Clicks.
    connect(p_4, &rt::PictureButton::clicked, this, [this] { p_4_clicked(); });
    connect(p_2, &rt::PictureButton::clicked, this, [this] { p_2_clicked(); });
    connect(p_3, &rt::PictureButton::clicked, this, [this] { p_3_clicked(); });
    connect(p_11, &rt::PictureButton::clicked, this, [this] { p_11_clicked(); });
    connect(p_5, &rt::PictureButton::clicked, this, [this] { p_5_clicked(); });
    connect(p_8, &rt::PictureButton::clicked, this, [this] { p_8_clicked(); });
    connect(p_10, &rt::PictureButton::clicked, this, [this] { p_10_clicked(); });
    connect(p_6, &rt::PictureButton::clicked, this, [this] { p_6_clicked(); });
    connect(p_7, &rt::PictureButton::clicked, this, [this] { p_7_clicked(); });
    connect(st_12, &ClickLabel::clicked, this, [this] { st_12_clicked(); });
    // The export and statistics pictures take the focus from the click; once they are done it goes back to
    // the launcher column, where the arrows work.
    connect(phl_4, &rt::PictureButton::clicked, this, [this] {
        phl_4_clicked();
        focusBackToLaunchers();
    });
    connect(phl_3, &rt::PictureButton::clicked, this, [this] {
        phl_3_clicked();
        focusBackToLaunchers();
    });
    connect(phl_1, &rt::PictureButton::clicked, this, [this] { phl_help_clicked(); });
    connect(phl_2, &rt::PictureButton::clicked, this, [this] { phl_help_clicked(); });
    // Selections made by the user (a selection made by the program runs no handler).
    connect(ddlb_1, &QComboBox::activated, this, [this](int i) { ddlb_1_selectionchanged(i); });
    connect(ddlb_2, &QComboBox::activated, this, [this](int i) { ddlb_2_selectionchanged(i); });
    // Every click on the list goes to the sorting, which acts on header clicks only.
    connect(dw_1, &rt::DataViewControl::clicked, this, [this](int, const QString& name) { f_dwsort(name); });

    // Focus pictures.
    const std::pair<rt::PictureButton*, FocusPictures> focus[] = {
        {p_11, {"image\\button_chuzhi.gif", "image\\button_chuzhi_1.gif"}},
        {p_2, {"image\\syjf.gif", "image\\syjf_1.gif"}},
        {p_4, {"image\\tjjf.gif", "image\\tjjf_1.gif"}},
        {p_3, {"image\\jfkff.gif", "image\\jfkff_1.gif"}},
        {p_5, {"image\\ckgl.gif", "image\\ckgl_1.gif"}},
        {p_8, {"image\\xxcx.gif", "image\\xxcx_1.gif"}},
        {phl_3, {"image\\统计.jpg", "image\\统计_1.jpg"}},
        {phl_4, {"image\\daochu.jpg", "image\\daochu_1.jpg"}},
        {p_6, {"image\\button_set.gif", nullptr}},
    };
    for (const auto& [control, pics] : focus) {
        rt::PictureButton* c = control;
        const QString normal = QString::fromUtf8(pics.normal);
        if (pics.focused) {
            const QString focused = QString::fromUtf8(pics.focused);
            connect(c, &rt::PictureButton::gotFocus, this, [c, focused] { c->setPicture(focused); });
        }
        connect(c, &rt::PictureButton::lostFocus, this, [c, normal] { c->setPicture(normal); });
    }

    // Key-down handling of the six launcher pictures.
    for (rt::PictureButton* p : {p_4, p_2, p_3, p_5, p_8, p_11}) {
        onKeyDown(p, [this, p] { launcher_key(p); });
        connect(p, &rt::PictureButton::gotFocus, this, [this, p] { m_lastLauncher = p; });
    }
    // The arrows of the SMS, settings and exit pictures continue the launcher column: Up from the SMS
    // picture reaches the stored-value launcher, Down from the exit picture the add-points launcher.
    m_columnKeys = {{p_10, {p_11, p_6}}, {p_6, {p_10, p_7}}, {p_7, {p_6, p_4}}};
    for (QObject* o : m_columnKeys.keys())
        o->installEventFilter(this);
}

bool w_main::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const auto it = m_columnKeys.constFind(o);
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (it != m_columnKeys.cend() && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            (key == Qt::Key_Up ? it->first : it->second)->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return rt::Window::eventFilter(o, e);
}

void w_main::focusBackToLaunchers()
{
    QWidget* f = focusWidget();
    if (f && f != phl_3 && f != phl_4)
        return;
    rt::PictureButton* back = m_lastLauncher ? m_lastLauncher.data() : p_4;
    back->setFocus(Qt::OtherFocusReason);
}

void w_main::setCake(const QString& legacyName)
{
    m_cake = legacyName;
    p_9->setPixmap(rt::picture(legacyName));
}

// ---- opening -------------------------------------------------------------------------------------

void w_main::clock()
{
    const QDateTime now = rt::now();
    const QString s_day = now.date().toString("yyyy-MM-dd");
    st_3->setText(s_day.mid(0, 4) + "年" + s_day.mid(5, 2) + "月" + s_day.mid(8, 2) + "日");
    st_4->setText(now.time().toString("hh:mm:ss"));
    st_5->setText(now_week());
}

namespace {
// Reads the system parameters into the globals; a failed select or no row leaves them as they were.
void readParameters()
{
    rt::Transaction& t = sqlca();
    QVariantList r;
    if (t.selectInto("SELECT name, current_data, jdbz, cardlen, jfbz, qzkyxqbz FROM xtcs", {}, r) == 0) {
        xt_name = r.value(0).toString();
        g_xtrq = r.value(1).toDateTime();
        if (!g_xtrq.isValid())
            g_xtrq = QDateTime::fromString(r.value(1).toString().left(19), "yyyy-MM-dd hh:mm:ss");
        g_srtx = r.value(2).toString();
        g_cardlen = r.value(3).toInt();
        g_jfbz = r.value(4).toInt();
        g_qzkyxqbz = r.value(5).toInt();
    }
    sql_error();
}

void readUnitName()
{
    rt::Transaction& t = sqlca();
    QVariantList r;
    if (t.selectInto("SELECT name FROM unit WHERE id = ?", {g_unit}, r) == 0)
        g_unit_name = r.value(0).toString();
    sql_error();
}
}  // namespace

void w_main::onOpen()
{
    rt::Transaction& t = sqlca();
    clock();

    // Today's date is stamped into the system parameters, which are then read back.
    t.execute("UPDATE xtcs SET current_data = ?", {day_bound(rt::today())});
    sql_error();
    readParameters();

    const QString sell_hkfs = rt::ProfileString(ini_file, "setup", "INPUT_FLG", "");
    g_hkbz = sell_hkfs == "0" ? "0" : "1";
    st_1->setText(xt_name + systemTitle());
    readUnitName();
    st_18->setText(g_unit_name);

    const QString lscycle = rt::ProfileString(ini_file, "SHOW", "LsCycle", "").trimmed();
    if (lscycle.isEmpty()) {
        ddlb_1->setCurrentIndex(4);
        rt::SetProfileString(ini_file, "SHOW", "LsCycle", "4");
    } else if (lscycle.size() == 1 && lscycle[0] >= '1' && lscycle[0] <= '5') {
        ddlb_1->setCurrentIndex(lscycle.toInt() - 1);
    }
    m_periodInForce = ddlb_1->currentIndex();

    // The operator list: all operators for an administrator, else those of the own unit, by id.
    {
        std::unique_ptr<rt::Transaction::Cursor> czy_cur =
            g_lev == "9" ? t.declare("SELECT name FROM oper ORDER BY id")
                         : t.declare("SELECT name FROM oper WHERE unit = ? ORDER BY id", {g_unit});
        czy_cur->open();
        sql_error();
        QVariantList row;
        if (t.sqlCode == 0) {
            czy_cur->fetch(row);
            sql_error();
        }
        while (t.sqlCode == 0) {
            const QString vs_czy = row.value(0).toString();
            ddlb_2->addItem(vs_czy);
            v_sxczy << vs_czy;
            czy_cur->fetch(row);
        }
        czy_cur->close();
        t.commit();
    }
    if (g_lev == "9")
        ddlb_2->addItem(kAllOperators);
    else if (g_lev == "0")
        ddlb_2->addItem(kOwnOperators);
    const QString own = g_lev == "9" ? kAllOperators : g_lev == "0" ? kOwnOperators : g_name;
    // The own name may be the first entry of the list.
    ddlb_2->setCurrentIndex(ddlb_2->findText(own, Qt::MatchExactly));

    timer(0.5);

    const JournalPeriod period = journal_period(ddlb_1->currentText(), rt::today(), false, {}, {});
    rebuildList(journal_statement(t, period, ddlb_2->currentText(), v_sxczy), true);

    st_11->setText(g_name);
    st_6->setText(journal_title(ddlb_2->currentText(), ddlb_1->currentText(), nullptr));
    // The window shows first; the member counters and the birthday line, which read every member of a
    // large shop, follow its first paint.
    st_14->clear();
    st_16->clear();
    st_12->clear();
    m_figuresDue = true;

    p_4->setFocus();
    p_4->setPicture("image\\tjjf.gif");
}

void w_main::balanceColumns()
{
    if (per_unit_case()) {
        dw_1->modify("ye.visible = false");
        dw_1->modify("ye_t.visible = false");
        dw_1->modify("storedvalue.visible = false");
        dw_1->modify("storedvalue_t.visible = false");
    } else {
        dw_1->modify("ye.visible = TRUE");
        dw_1->modify("ye_t.visible = TRUE");
        dw_1->modify("storedvalue.visible = TRUE");
        dw_1->modify("storedvalue_t.visible = TRUE");
    }
}

long w_main::rebuildList(const Statement& s, bool fresh)
{
    if (fresh)
        dw_1->setdataobject("d_lsz");
    dw_1->settransobject(&sqlca());
    dw_1->setStatement(s.sql, s.params);
    balanceColumns();
    dw_1->setredraw(false);
    const long l_row = dw_1->retrieve();
    dw_1->scrolltorow(int(l_row));
    dw_1->setredraw(true);
    sqlca().commit();
    return l_row;
}

void w_main::counters()
{
    const MemberFigures figures = member_figures();
    // A failed read shows no figures rather than figures of nobody.
    if (!figures.read) {
        st_14->clear();
        st_16->clear();
        return;
    }
    st_14->setText(QString::number(figures.cards) + "  人");
    st_16->setText(figures.points.toString(2) + " 分");
}

void w_main::birthdayLine()
{
    const int n = g_srtx.trimmed().toInt();
    // A rebuild that could not run has been reported and left the former rows; the line counts the rows
    // the list window shows, never the design-time placeholder.
    ins_shengritmp(n);
    st_12->setText(birthdaycount(n));
    if (st_12->text().isEmpty())
        return;
    if (st_12->text().contains("无人")) {
        setCake("image\\cake1.gif");
    } else {
        setWeight(st_12, 600);
        setCake("image\\dcake.gif");
    }
}

bool w_main::event(QEvent* e)
{
    const bool done = rt::Window::event(e);
    if (e->type() == QEvent::Paint && m_figuresDue)
        QTimer::singleShot(0, this, [this] { dueFigures(); });
    return done;
}

void w_main::dueFigures()
{
    // During a wait for the server every statement is refused: the next paint or tick makes them.
    if (!m_figuresDue || rt::inWaitEvents())
        return;
    m_figuresDue = false;
    QPointer<w_main> self(this);
    // What the role may not do is told once, not by each of the reads it stops.
    const RefusalsToldOnce once;
    counters();
    if (self)
        birthdayLine();
}

// ---- timer ---------------------------------------------------------------------------------------

void w_main::onTimer()
{
    if (flag_in_timer == 1)
        return;
    flag_in_timer = 1;
    // The busy flag is cleared on every way out, so that one failed step does not stop later ticks.
    struct Clear {
        int& f;
        ~Clear() { f = 0; }
    } clearFlag{flag_in_timer};
    QPointer<w_main> self(this);

    clock();
    dueFigures();
    if (!self)
        return;
    rt::Message& msg = rt::message();
    if (msg.stringParm == "setup_ok") {
        // The merchant name may have changed; the title after it stays the one the window opened with.
        st_1->setText(xt_name + systemTitle());
        readParameters();
        readUnitName();
        st_18->setText(g_unit_name);
        birthdayLine();
        msg.stringParm.clear();
    }
    const QString word = msg.stringParm;
    const bool gsell = g_message == "sell_ok";
    if (word != "insert_ok" && word != "sell_ok" && word != "select_date_ok" && !gsell)
        return;
    if (!connectionUp() || !self)
        return;
    rt::BusyCursor busy;
    const QString periodItem = ddlb_1->currentText();
    const JournalPeriod period = journal_period(periodItem, rt::today(), true, g_start_date, g_end_date);
    setWeight(st_6, 500);
    rebuildList(journal_statement(sqlca(), period, ddlb_2->currentText(), v_sxczy), false);
    st_6->setText(journal_title(ddlb_2->currentText(), periodItem, periodItem == "自定义周期" ? &period : nullptr));
    m_periodInForce = ddlb_1->currentIndex();
    const RefusalsToldOnce once;
    counters();
    if (gsell || word == "insert_ok")
        birthdayLine();
    msg.stringParm.clear();
    g_message.clear();
}

bool w_main::connectionUp()
{
    if (!m_dbDown) {
        if (check_dbs() == 1)
            return true;
        // The operator has been told; the next ticks wait quietly for the connection to come back.
        m_dbDown = true;
        m_lastReconnect = rt::now();
        return false;
    }
    if (!dbs_answers()) {
        // A connection the server dropped does not come back by itself: connect anew now and then
        // (a stalled server holds each attempt up to its time-out).
        const QDateTime now = rt::now();
        if (m_lastReconnect.isValid() && m_lastReconnect.secsTo(now) >= 0 && m_lastReconnect.secsTo(now) < kReconnectSeconds)
            return false;
        m_lastReconnect = now;
        if (connect_dbs() != 1 || !dbs_answers())
            return false;
    }
    m_dbDown = false;
    return true;
}

// ---- period and operator filters -------------------------------------------------------------------

void w_main::ddlb_1_selectionchanged(int)
{
    const QString item = ddlb_1->currentText();
    const int pos = period_items().indexOf(item) + 1;
    if (pos >= 1 && pos <= 4) {
        store_setting("SHOW", "LsCycle", QString::number(pos));
    } else if (item == "自定义周期") {
        // The timer shows the chosen range when the window returns "select_date_ok"; cancelled, the
        // list shows again the period whose journal stays.
        QPointer<w_main> self(this);
        openTarget("w_qlsz_by_rq");
        if (self && rt::message().stringParm != "select_date_ok" && m_periodInForce >= 0)
            ddlb_1->setCurrentIndex(m_periodInForce);
        return;
    }
    m_periodInForce = ddlb_1->currentIndex();
    filterList(journal_period(item, rt::today(), false, {}, {}));
}

void w_main::ddlb_2_selectionchanged(int)
{
    filterList(journal_period(ddlb_1->currentText(), rt::today(), true, g_start_date, g_end_date));
}

void w_main::filterList(const JournalPeriod& period)
{
    // The data view is assigned anew: design headers, no marks, no sort criteria.
    rebuildList(journal_statement(sqlca(), period, ddlb_2->currentText(), v_sxczy), true);
    setWeight(st_6, 700);
    st_6->setText(journal_title(ddlb_2->currentText(), ddlb_1->currentText(), nullptr));
    QPointer<w_main> self(this);
    myyield(20000);
    if (self)
        setWeight(st_6, 500);
}

// ---- launchers -----------------------------------------------------------------------------------

int w_main::openTarget(const QString& name, const QString* parm)
{
    // A missing window is named by its function, never by its internal name; a window that is open
    // already comes forward (the run time's open does that everywhere).
    return parm ? open_card_window(name, *parm) : open_card_window(name);
}

namespace {
const char* const kRefuseSellCard = "该用户没有发放会员卡的权限！";
const char* const kRefuseStoredValue = "该用户没有添加现金储值的权限，请与管理员联系！";

void refuse(const char* text)
{
    rt::messagebox("提示！", QString::fromUtf8(text));
}
bool supervisorOrOperator()
{
    return g_lev == "9" || g_lev == "0" || g_lev == "8";
}
}  // namespace

long w_main::p_4_clicked()
{
    p_4->setPicture("image\\tjjf_1.gif");
    if (check_dbs() != 1)
        return -1;
    vg_open_flag = "w_addvalue";
    if (holds_right(1, "该用户没有添加积分的权限！"))
        openTarget(g_hkbz == "1" ? "w_addvalue" : "w_readcard");
    return 0;
}

long w_main::p_2_clicked()
{
    vg_open_flag = "w_post";
    if (check_dbs() != 1)
        return -1;
    if (holds_right(2, "该用户没有使用会员卡的权限！"))
        openTarget(g_hkbz == "1" ? "w_usepoint" : "w_readcard");
    return 0;
}

long w_main::openChecked(const QString& target)
{
    if (check_dbs() != 1)
        return -1;
    openTarget(target);
    return 0;
}

int w_main::openGuarded(int position, const QString& target, const char* refusal)
{
    if (holds_right(position, QString::fromUtf8(refusal)))
        return openTarget(target);
    return 0;
}

long w_main::p_3_clicked()
{
    if (check_dbs() != 1)
        return -1;
    openGuarded(3, "w_sellcard", kRefuseSellCard);
    return 0;
}

long w_main::p_11_clicked()
{
    if (check_dbs() != 1)
        return -1;
    openGuarded(13, "w_addstorevalue", kRefuseStoredValue);
    return 0;
}

long w_main::p_5_clicked()
{
    p_5->setPicture("image\\ckgl_1.gif");
    if (check_dbs() != 1)
        return -1;
    if (supervisorOrOperator())
        openTarget("w_manage");
    else
        refuse("该用户没有会员卡管理的权限！");
    return 0;
}

long w_main::p_8_clicked()
{
    p_8->setPicture("image\\xxcx_1.gif");
    return openChecked("w_query");
}

long w_main::p_10_clicked()
{
    return openChecked("w_sms");
}

long w_main::p_6_clicked()
{
    p_6->setPicture("image\\button_set1.gif");
    return openChecked("w_setup");
}

long w_main::p_7_clicked()
{
    p_7->setPicture("image\\button_exit1.gif");
    closeWindow();
    return 0;
}

long w_main::st_12_clicked()
{
    openTarget("w_birthdaybook");
    return 0;
}

long w_main::phl_4_clicked()
{
    if (!holds_right(6, "该柜员没有导出交易数据的权限！", rt::Icon::StopSign)) {
        return -1;
    }
    bool found = false;
    rt::callFunction("f_dw2excel", {QVariant::fromValue<QObject*>(dw_1->dataView())}, &found);
    if (!found)
        rt::messagebox("提示！", "导出功能在本系统中尚未提供，暂时不能导出。");
    setcurrentdirectorya(current_dir);
    return 0;
}

long w_main::phl_help_clicked()
{
    // The user's guide (HTML) lies in the program's folder.
    helpOpener()(QDir(QCoreApplication::applicationDirPath()).filePath("help/index.html"));
    return 0;
}

// ---- launcher keyboard handling ------------------------------------------------------------------

long w_main::launcher_key(rt::PictureButton* p)
{
    struct Targets {
        rt::PictureButton* down;
        rt::PictureButton* up;
    };
    const Targets t = p == p_4   ? Targets{p_2, p_8}
                      : p == p_2 ? Targets{p_3, p_4}
                      : p == p_3 ? Targets{p_5, p_2}
                      : p == p_5 ? Targets{p_8, p_3}
                      : p == p_8 ? Targets{p_11, p_5}
                                 : Targets{p_4, p_8};
    if (rt::keyDown(Qt::Key_Down)) {
        t.down->setFocus();
        return 1;
    }
    if (rt::keyDown(Qt::Key_Up)) {
        t.up->setFocus();
        return 1;
    }
    if (rt::keyDown(Qt::Key_Return) || rt::keyDown(Qt::Key_Enter))
        return launch(p, true);
    if (p == p_4 || p == p_2 || p == p_11) {
        for (int d = 0; d <= 9; ++d)
            if (rt::keyDown(Qt::Key_0 + d))
                i_cardno += QChar('0' + d);
    }
    return 0;
}

long w_main::launch(rt::PictureButton* p, bool)
{
    if (check_dbs() != 1)
        return -1;
    const bool typed = g_hkbz == "1";
    // Typed card numbers go to the transaction window and are emptied once it has closed.
    auto openTyped = [this](const QString& name) {
        const QString parm = i_cardno;
        QPointer<w_main> self(this);
        if (openTarget(name, &parm) == 1 && self)
            i_cardno.clear();
    };
    if (p == p_8) {
        openTarget("w_query");
        return 0;
    }
    if (p == p_5) {
        if (supervisorOrOperator())
            openTarget("w_manage");
        else
            refuse("该用户没有会员卡管理的权限！");
        return 0;
    }
    if (p == p_3) {
        // The same permission test as the click.
        openGuarded(3, "w_sellcard", kRefuseSellCard);
        return 0;
    }
    if (p == p_4 || p == p_2) {
        const bool add = p == p_4;
        vg_open_flag = add ? "w_addvalue" : "w_post";
        if (holds_right(add ? 1 : 2, add ? "该用户没有添加积分的权限！" : "该用户没有使用会员卡的权限！")) {
            if (typed)
                openTyped(add ? "w_addvalue" : "w_usepoint");
            else
                openTarget("w_readcard");
        }
        return 0;
    }
    // p_11
    if (!typed)
        openGuarded(13, "w_addstorevalue", kRefuseStoredValue);
    else if (holds_right(13, QString::fromUtf8(kRefuseStoredValue)))
        openTyped("w_addstorevalue");
    return 0;
}

// ---- screen scaling ------------------------------------------------------------------------------

int w_main::rsize_control(QSize screenSize)
{
    if (!screenSize.isValid()) {
        QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        screenSize = s ? s->size() : QSize(1024, 768);
    }
    const double wradio = screenSize.width() / 1024.0;
    const double hradio = screenSize.height() / 768.0;
    const double radio = wradio >= hradio ? hradio : wradio;
    if (radio == 1.0)
        return 0;
    hide();
    auto scale = [radio](int v) { return int(v * radio); };
    setFixedSize(scale(width()), scale(height()));
    for (QWidget* c : m_controls) {
        const QRect g = c->geometry();
        c->setGeometry(scale(g.x()), scale(g.y()), scale(g.width()), scale(g.height()));
        if (qobject_cast<QLabel*>(c) && !qobject_cast<rt::PictureButton*>(c) && c != p_9 && c != p_1) {
            QFont f = c->font();
            f.setPointSize(std::max(1, scale(f.pointSize())));
            c->setFont(f);
        } else if (qobject_cast<QComboBox*>(c)) {
            QFont f = c->font();
            f.setPointSize(std::max(1, scale(f.pointSize())));
            c->setFont(f);
        }
    }
    const long zoom = long(std::floor(radio * 100));
    dw_1->modify("dataview.zoom=" + QString::number(zoom < -32768 || zoom > 32767 ? 0 : zoom));
    show();
    return 0;
}

}  // namespace kestova

namespace kestova {

// ---- journal list sorting ------------------------------------------------------------------------

void w_main::f_dwsort(const QString& ls_clicked_pos)
{
    kestova::f_dwsort(*dw_1->dataView(), ls_clicked_pos);
}

}  // namespace kestova
