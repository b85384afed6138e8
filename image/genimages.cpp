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

static void draw(QImage& img, const QString& style, const QString& caption)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = img.rect();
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
