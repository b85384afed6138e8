// Draws the pictures of the windows from a list (name, size, style, caption) and writes a resource file
// that carries each picture under its legacy name, "image/<name>". The files are PNG whatever their name
// says: the picture loader reads the format from the content.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

// One frame of the swipe animation: a member card runs through the slot of a stripe reader from left to
// right under the caption; the reader's lamp turns green at the end of the swipe.
static void drawSwipe(QImage& img, int frame, int frames, const QString& caption)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = img.rect();
    QLinearGradient bg(r.topLeft(), r.bottomLeft());
    bg.setColorAt(0, QColor(250, 252, 255));
    bg.setColorAt(1, QColor(214, 228, 246));
    p.fillRect(r, bg);
    const double w = r.width(), h = r.height();
    // Caption along the top.
    QFont f("Noto Sans CJK SC");
    f.setPixelSize(int(h * 0.13));
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(30, 70, 140));
    p.drawText(QRectF(0, h * 0.03, w, h * 0.18), Qt::AlignCenter, caption);
    // The card: its lower part runs inside the slot, so it is drawn before the reader body.
    const QRectF slot(w * 0.08, h * 0.56, w * 0.84, h * 0.05);
    const double cw = w * 0.34, ch = h * 0.36;
    const double x0 = slot.left() - cw * 0.35, x1 = slot.right() - cw * 0.65;
    const double cx = x0 + (x1 - x0) * frame / std::max(1, frames - 1);
    const QRectF card(cx, slot.top() - ch * 0.72, cw, ch);
    QPainterPath cp;
    cp.addRoundedRect(card, 8, 8);
    QLinearGradient cg(card.topLeft(), card.bottomRight());
    cg.setColorAt(0, QColor(255, 190, 70));
    cg.setColorAt(1, QColor(230, 110, 30));
    p.fillPath(cp, cg);
    p.setPen(QPen(QColor(160, 80, 20), 1.5));
    p.drawPath(cp);
    p.fillRect(QRectF(card.left() + 1, card.top() + ch * 0.50, cw - 2, ch * 0.16), QColor(40, 40, 48));
    QFont cf("Noto Sans CJK SC");
    cf.setPixelSize(int(ch * 0.2));
    cf.setBold(true);
    p.setFont(cf);
    p.setPen(Qt::white);
    p.drawText(QRectF(card.left(), card.top() + ch * 0.08, cw, ch * 0.36), Qt::AlignCenter, "会员卡");
    // The reader: a dark body with the slot along its top and a lamp.
    const QRectF body(w * 0.06, slot.top(), w * 0.88, h * 0.30);
    QPainterPath bp;
    bp.addRoundedRect(body, 10, 10);
    QLinearGradient rg(body.topLeft(), body.bottomLeft());
    rg.setColorAt(0, QColor(86, 96, 112));
    rg.setColorAt(1, QColor(44, 50, 62));
    p.fillPath(bp, rg);
    p.fillRect(slot, QColor(20, 22, 28));
    const bool done = frame >= frames - 2;
    p.setPen(Qt::NoPen);
    p.setBrush(done ? QColor(60, 220, 90) : QColor(240, 70, 60));
    p.drawEllipse(QPointF(body.right() - w * 0.07, body.bottom() - h * 0.08), h * 0.03, h * 0.03);
    // The direction of the swipe under the reader.
    p.setPen(QPen(QColor(30, 70, 140), 3, Qt::SolidLine, Qt::RoundCap));
    const double ay = h * 0.93;
    p.drawLine(QPointF(w * 0.30, ay), QPointF(w * 0.70, ay));
    p.drawLine(QPointF(w * 0.70, ay), QPointF(w * 0.66, ay - h * 0.03));
    p.drawLine(QPointF(w * 0.70, ay), QPointF(w * 0.66, ay + h * 0.03));
}

static void draw(QImage& img, const QString& style, const QString& caption)
{
    if (style.startsWith("swipe")) {
        // "swipe<frame>of<frames>"
        const QStringList n = style.mid(5).split("of");
        drawSwipe(img, n.value(0).toInt() - 1, n.value(1).toInt(), caption);
        return;
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = img.rect();
    if (style == "calendar") {
        // A small calendar page: red top strip with two rings, a grid of days below.
        img.fill(Qt::transparent);
        const QRectF page = r.adjusted(1, 2, -1, -1);
        p.setPen(QPen(QColor(60, 70, 90), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(page, 2, 2);
        p.fillRect(QRectF(page.left() + 0.5, page.top() + 0.5, page.width() - 1, page.height() * 0.3), QColor(214, 58, 48));
        p.setPen(QPen(QColor(60, 70, 90), 1.4));
        p.drawLine(QPointF(page.left() + page.width() * 0.3, 0.5), QPointF(page.left() + page.width() * 0.3, page.top() + 3));
        p.drawLine(QPointF(page.left() + page.width() * 0.7, 0.5), QPointF(page.left() + page.width() * 0.7, page.top() + 3));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 110, 170));
        const double top = page.top() + page.height() * 0.42, cw = page.width() / 4.0, ch = page.height() * 0.18;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawRect(QRectF(page.left() + cw * (col + 0.55), top + ch * row, cw * 0.55, ch * 0.6));
        return;
    }
    if (style == "background" || style == "login") {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(232, 240, 250));
        g.setColorAt(1, QColor(190, 212, 238));
        p.fillRect(r, g);
    } else if (style.startsWith("button")) {
        img.fill(Qt::transparent);
        const bool hi = style.endsWith("_hi");
        QPainterPath path;
        path.addRoundedRect(r.adjusted(1, 1, -1, -1), 6, 6);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, hi ? QColor(255, 196, 92) : QColor(92, 150, 220));
        g.setColorAt(1, hi ? QColor(230, 140, 30) : QColor(40, 96, 176));
        p.fillPath(path, g);
        p.setPen(QPen(hi ? QColor(160, 90, 10) : QColor(25, 60, 120), 1));
        p.drawPath(path);
    } else if (style == "icon" || style == "icon_hi") {
        img.fill(Qt::transparent);
        const bool hi = style.endsWith("_hi");
        QPainterPath path;
        path.addRoundedRect(r.adjusted(2, 2, -2, -2), 12, 12);
        p.fillPath(path, hi ? QColor(255, 236, 200) : QColor(236, 243, 252));
        p.setPen(QPen(hi ? QColor(230, 140, 30) : QColor(120, 160, 210), 2));
        p.drawPath(path);
    } else {
        img.fill(QColor(240, 240, 240));
    }
    if (style == "login") {
        // The log-in background carries the labels of its three fields, left of where they stand.
        QFont lf("Noto Sans CJK SC");
        lf.setPixelSize(std::max(10, int(r.height() * 0.06)));
        p.setFont(lf);
        p.setPen(QColor(30, 50, 90));
        const char* labels[] = {"登录部门：", "操 作 员：", "密    码："};
        const double tops[] = {196.0 / 812, 320.0 / 812, 444.0 / 812};
        for (int i = 0; i < 3; ++i)
            p.drawText(QRectF(0, r.height() * tops[i], r.width() * 0.435, r.height() * 80.0 / 812),
                       Qt::AlignRight | Qt::AlignVCenter, QString::fromUtf8(labels[i]));
    }
    if (!caption.isEmpty()) {
        QFont f("Noto Sans CJK SC");
        const bool titled = style == "background" || style == "login";
        const double share = style.startsWith("icon") ? 0.18 : titled ? 0.11 : 0.5;
        f.setPixelSize(std::max(10, int(img.height() * share)));
        f.setBold(true);
        p.setFont(f);
        p.setPen(style.startsWith("button") ? Qt::white : QColor(30, 50, 90));
        // Icons carry their word below the picture; a background carries it as a title along the top,
        // clear of the controls that stand on it.
        QRectF tr = style.startsWith("icon")   ? QRectF(0, r.height() * 0.62, r.width(), r.height() * 0.34)
                    : titled ? QRectF(0, r.height() * 0.04, r.width(), r.height() * 0.18)
                                            : r;
        p.drawText(tr, Qt::AlignCenter, caption);
    }
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return 1;
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outDir);
    QString qrc = "<RCC><qresource prefix=\"/\">\n";
    QTextStream in(&list);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList f = line.split('|');
        if (f.size() < 5)
            return 1;
        QImage img(f[1].toInt(), f[2].toInt(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        draw(img, f[3], f[4]);
        const QString file = outDir + "/" + f[0] + ".png";
        if (!img.save(file, "PNG"))
            return 1;
        qrc += QString("<file alias=\"image/%1\">%2</file>\n").arg(f[0], file);
    }
    qrc += "</qresource></RCC>\n";
    QFile out(outDir + "/images.qrc");
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    out.write(qrc.toUtf8());
    return 0;
}
