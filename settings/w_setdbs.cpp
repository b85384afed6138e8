/*
 * Builds a form of four database connection values and writes the changed ones to the
 * configuration file. Opening puts a placeholder in each field instead of the stored value, so a
 * save can tell an untouched field from a typed one. Typed values are enciphered, turned back as a
 * test and collected, and one call then writes them together. The program has to be restarted for
 * them to count, as the closing box says.
 */
#include "settings/w_setdbs.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "runtime/controls.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"

namespace kestova {

// The name has to match the one that w_setup lists for its button, or openSetting finds no
// registered window.
static rt::WindowRegistrar reg("w_setdbs", [] { return new w_setdbs; });

w_setdbs::w_setdbs() : rt::Window("w_setdbs", rt::WindowKind::Response)
{
    setWindowTitle("数据库服务器设置");
    setUnitsSize(1600, 1000);
    gb_1 = new QGroupBox(this);
    place(gb_1, 80, 40, 1440, 640);
    auto row = [this](QLabel*& label, QLineEdit*& edit, const char* text, int y) {
        label = rt::label(this, text, 150, y, 420, 88, {.align = Qt::AlignRight | Qt::AlignVCenter});
        edit = new QLineEdit(this);
        place(edit, 620, y, 780, 88);
    };
    row(st_1, sle_1, "数据库IP地址", 110);
    row(st_4, sle_dbname, "数据库名称", 250);
    row(st_2, sle_2, "数据库用户名", 390);
    row(st_3, sle_3, "数据库密码", 530);
    sle_3->setEchoMode(QLineEdit::Password);
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    p_2->setFocusPicture("image\\lt_button1.gif");
    place(p_2, 420, 760, 366, 120);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_1->setFocusPicture("image\\lt_exit1.gif");
    place(p_1, 860, 760, 366, 120);
    setTabOrder(sle_1, sle_dbname);
    setTabOrder(sle_dbname, sle_2);
    setTabOrder(sle_2, sle_3);
    setTabOrder(sle_3, p_2);
    connect(p_2, &rt::PictureButton::clicked, this, &w_setdbs::p_2_clicked);
    connect(p_1, &rt::PictureButton::clicked, this, &w_setdbs::p_1_clicked);
    centre();
}

void w_setdbs::onOpen()
{
    for (QLineEdit* e : {sle_1, sle_dbname, sle_2, sle_3})
        e->setText(kPlaceholder);
}

void w_setdbs::p_2_clicked()
{
    struct Field {
        QLineEdit* edit;
        QLabel* label;
        const char* key;
    };
    // The order decides which field is named first when several fail the check: password, address,
    // database name, user.
    const Field fields[] = {
        {sle_3, st_3, "DBPWD"}, {sle_1, st_1, "DATASOURCE"}, {sle_dbname, st_4, "DBNAME"}, {sle_2, st_2, "DBUSER"}};
    // Every changed value is checked first, then all are written at once: either the file holds all of
    // them or it stays as it was.
    QList<rt::ProfileEntry> entries;
    for (const Field& f : fields) {
        if (f.edit->text() == kPlaceholder)
            continue;
        const QString plain = f.edit->text().trimmed();
        const QString stored = set_dbpwd(plain).trimmed();
        // The stored form must decipher to the trimmed input, because a value that cannot be
        // turned back would leave the program without its connection. The return comes before the
        // write, so values already collected are dropped too.
        if (stored.isEmpty() || get_dbpwd(stored).trimmed() != plain) {
            rt::messagebox("错误", "“" + f.label->text() + "”的内容无法保存，设置未作任何修改。",
                           rt::Icon::Exclamation);
            f.edit->setFocus();
            return;
        }
        entries.append({QStringLiteral("DATABASE Setup"), QString::fromLatin1(f.key), stored});
    }
    // With four untouched placeholders the list is empty and the write is skipped. A failed write
    // returns with the form still open, so the typed values are not lost.
    if (!entries.isEmpty() && rt::SetProfileStrings(ini_file, entries) != 1) {
        rt::messagebox("错误",
                       "数据库服务器信息未能保存到配置文件 " + ini_file + " ，设置未作任何修改。\r\n\r\n原因:" +
                           rt::ProfileWriteError(),
                       rt::Icon::Exclamation);
        return;
    }
    rt::messagebox("提示", "数据库服务器信息设置成功,请重新运行软件!");
    closeWindow();
}

void w_setdbs::p_1_clicked()
{
    closeWindow();
}

}  // namespace kestova
