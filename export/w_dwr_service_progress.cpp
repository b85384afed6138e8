#include "export/w_dwr_service_progress.h"

#include "export/n_dwr_service.h"
#include "runtime/layout.h"

#include <QKeyEvent>

w_dwr_service_progress::w_dwr_service_progress() : rt::Window("w_dwr_service_progress", rt::WindowKind::Response)
{
    setWindowTitle("保存到Excel中......");
    setUnitsSize(1883, 456);
    setFixedSize(size());

    uo_bar = new QProgressBar(this);
    uo_bar->setRange(0, 100);
    uo_bar->setValue(0);
    uo_bar->setTextVisible(false);
    place(uo_bar, 50, 84, 1769, 68);

    st_remain = new QLabel(this);
    st_remain->setEnabled(false);
    st_remain->setFont(rt::font("MS Sans Serif", 8));
    // The percentage is disabled (it takes no focus) but must stay readable: it keeps the normal text colour.
    QPalette pal = st_remain->palette();
    pal.setColor(QPalette::Disabled, QPalette::WindowText, pal.color(QPalette::Active, QPalette::WindowText));
    st_remain->setPalette(pal);
    place(st_remain, 55, 192, 1303, 76);

    cb_cancel = new QPushButton("取消", this);
    cb_cancel->setFont(rt::font("MS Sans Serif", 8));
    cb_cancel->setText("取消(&C)");
    cb_cancel->setDefault(true);
    place(cb_cancel, 1426, 172, 393, 108);
    connect(cb_cancel, &QPushButton::clicked, this, [this] { cb_cancel_clicked(); });
    centre();
}

void w_dwr_service_progress::onOpen()
{
    setWindowTitle("保存EXECL");
    parm = qobject_cast<n_dwr_service*>(rt::message().powerObjectParm.data());
    cb_cancel->setFocus();
    if (!parm)
        return;
    parm->iw_progress = this;
    QMetaObject::invokeMethod(parm.data(), "ue_process_work", Qt::QueuedConnection);
}

int w_dwr_service_progress::ue_show_progress(int ai_progress)
{
    uo_bar->setValue(ai_progress);
    st_remain->setText(QString("已导出:%1%").arg(ai_progress, 2, 10, QChar('0')));
    return 0;
}

void w_dwr_service_progress::cb_cancel_clicked()
{
    if (parm)
        parm->of_cancel();
    closeWindow();
}

void w_dwr_service_progress::onClose()
{
    // Closed by its close box while the run goes on: that is a cancel too.
    if (parm && parm->iw_progress == this)
        parm->of_cancel();
}

void w_dwr_service_progress::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Esc cancels, and so does Enter: the cancel button is the window's default button.
        cb_cancel->click();
        return;
    default:
        rt::Window::keyPressEvent(e);
    }
}

namespace points {
void registerProgressWindow()
{
    if (!rt::isWindowRegistered("w_dwr_service_progress"))
        rt::registerWindow("w_dwr_service_progress", [] { return new w_dwr_service_progress; });
}
}  // namespace points
