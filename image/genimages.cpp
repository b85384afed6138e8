// Draws the pictures of the windows from a list (name, size, style, caption, symbol) and writes a resource
// file that carries each picture under its legacy name, "image/<name>". The files are PNG whatever their
// name says: the picture loader reads the format from the content.
//   genimages <list> <out-dir> [icon-theme-dir]
// A symbol is either an icon of the theme ("apps/help-browser": context and name) or one drawn here
// ("draw:cake"). Without the theme, or when an icon is missing from it, the picture is drawn without it, so
// the build never depends on the theme.
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#ifdef HAVE_QTSVG
#include <QSvgRenderer>
#endif

#include <cmath>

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
    // The card runs from one end of the slot to the other; what lies below the slot is hidden in the reader.
    const double x0 = slot.left() + 2, x1 = slot.right() - cw - 2;
    const double cx = x0 + (x1 - x0) * frame / std::max(1, frames - 1);
    const QRectF card(cx, slot.top() - ch * 0.72, cw, ch);
    p.save();
    p.setClipRect(QRectF(0, 0, w, slot.bottom()));
    QPainterPath cp;
    cp.addRoundedRect(card, 8, 8);
    QLinearGradient cg(card.topLeft(), card.bottomRight());
    cg.setColorAt(0, QColor(255, 190, 70));
    cg.setColorAt(1, QColor(230, 110, 30));
    p.fillPath(cp, cg);
    QLinearGradient gloss(card.topLeft(), QPointF(card.left(), card.top() + ch * 0.4));
    gloss.setColorAt(0, QColor(255, 255, 255, 90));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(cp, gloss);
    p.setPen(QPen(QColor(160, 80, 20), 1.5));
    p.drawPath(cp);
    p.fillRect(QRectF(card.left() + 1, card.top() + ch * 0.50, cw - 2, ch * 0.16), QColor(40, 40, 48));
    QFont cf("Noto Sans CJK SC");
    cf.setPixelSize(int(ch * 0.2));
    cf.setBold(true);
    p.setFont(cf);
    p.setPen(Qt::white);
    p.drawText(QRectF(card.left(), card.top() + ch * 0.08, cw, ch * 0.36), Qt::AlignCenter, "会员卡");
    p.restore();
    // The reader: a dark body with the slot along its top and a lamp.
    const QRectF body(w * 0.06, slot.top(), w * 0.88, h * 0.30);
    QRadialGradient shadow(QPointF(w / 2, body.bottom()), w * 0.46);
    shadow.setColorAt(0, QColor(20, 40, 80, 90));
    shadow.setColorAt(1, QColor(20, 40, 80, 0));
    p.save();
    p.translate(0, body.bottom());
    p.scale(1, 0.08);
    p.translate(0, -body.bottom());
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QPointF(w / 2, body.bottom()), w * 0.46, w * 0.46);
    p.restore();
    QPainterPath bp;
    bp.addRoundedRect(body, 10, 10);
    QLinearGradient rg(body.topLeft(), body.bottomLeft());
    rg.setColorAt(0, QColor(86, 96, 112));
    rg.setColorAt(1, QColor(44, 50, 62));
    p.fillPath(bp, rg);
    // A light edge along the top of the body, the slot, and a name plate.
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.5));
    p.drawLine(QPointF(body.left() + 8, body.top() + 1), QPointF(body.right() - 8, body.top() + 1));
    p.fillRect(slot, QColor(20, 22, 28));
    const QRectF plate(body.left() + w * 0.05, body.bottom() - h * 0.12, w * 0.22, h * 0.06);
    p.setPen(QPen(QColor(30, 34, 42), 1));
    p.setBrush(QColor(120, 130, 146));
    p.drawRoundedRect(plate, 3, 3);
    // The lamp with its glow: red while the card runs, green at the end.
    const bool done = frame >= frames - 2;
    const QColor lamp = done ? QColor(60, 220, 90) : QColor(240, 70, 60);
    const QPointF lc(body.right() - w * 0.07, body.bottom() - h * 0.08);
    QRadialGradient glow(lc, h * 0.07);
    glow.setColorAt(0, QColor(lamp.red(), lamp.green(), lamp.blue(), 150));
    glow.setColorAt(1, QColor(lamp.red(), lamp.green(), lamp.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(lc, h * 0.07, h * 0.07);
    p.setBrush(lamp);
    p.drawEllipse(lc, h * 0.03, h * 0.03);
    p.setBrush(QColor(255, 255, 255, 160));
    p.drawEllipse(lc - QPointF(h * 0.01, h * 0.01), h * 0.01, h * 0.01);
    // The direction of the swipe under the reader.
    p.setPen(QPen(QColor(30, 70, 140), 3, Qt::SolidLine, Qt::RoundCap));
    const double ay = h * 0.93;
    p.drawLine(QPointF(w * 0.30, ay), QPointF(w * 0.70, ay));
    p.drawLine(QPointF(w * 0.70, ay), QPointF(w * 0.66, ay - h * 0.03));
    p.drawLine(QPointF(w * 0.70, ay), QPointF(w * 0.66, ay + h * 0.03));
    p.setPen(QPen(QColor(150, 176, 214), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---- symbols drawn here: what the icon theme has no picture for ------------------------------------

// A five-pointed star around a centre.
static QPainterPath star(QPointF c, double outer, double inner)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5, r = i % 2 ? inner : outer;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    path.closeSubpath();
    return path;
}

static void fillStar(QPainter& p, QPointF c, double outer, bool red = false)
{
    const QPainterPath s = star(c, outer, outer * 0.45);
    QRadialGradient g(c - QPointF(outer * 0.3, outer * 0.4), outer * 1.3);
    g.setColorAt(0, red ? QColor(255, 160, 150) : QColor(255, 246, 160));
    g.setColorAt(0.5, red ? QColor(228, 40, 40) : QColor(252, 206, 40));
    g.setColorAt(1, red ? QColor(170, 10, 20) : QColor(230, 140, 10));
    p.fillPath(s, g);
    p.setPen(QPen(red ? QColor(255, 255, 255) : QColor(170, 95, 0), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(s);
}

// A cylinder seen from a little above: the side with a shading across and the top as an ellipse.
static void tier(QPainter& p, const QRectF& side, double top, QColor body, QColor icing)
{
    QLinearGradient g(side.topLeft(), side.topRight());
    g.setColorAt(0, body.darker(125));
    g.setColorAt(0.35, body.lighter(115));
    g.setColorAt(1, body.darker(140));
    QPainterPath path;
    path.moveTo(side.left(), side.top());
    path.lineTo(side.left(), side.bottom() - top / 2);
    path.arcTo(QRectF(side.left(), side.bottom() - top, side.width(), top), 180, 180);
    path.lineTo(side.right(), side.top());
    path.closeSubpath();
    p.fillPath(path, g);
    // Icing: the top and drips down the side.
    QPainterPath ice;
    ice.addEllipse(QRectF(side.left(), side.top() - top / 2, side.width(), top));
    const int drips = 5;
    const double dw = side.width() / drips;
    for (int i = 0; i < drips; ++i)
        ice.addRoundedRect(QRectF(side.left() + dw * i + dw * 0.15, side.top(), dw * 0.7, top * (i % 2 ? 0.9 : 1.4)),
                           dw * 0.35, dw * 0.35);
    p.fillPath(ice.simplified(), icing);
    p.setPen(QPen(body.darker(170), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// The birthday cake on a 48-unit square: two tiers on a plate with three candles, their flames lit when
// the picture announces birthdays.
static void drawCake(QPainter& p, bool lit)
{
    if (lit) {
        QRadialGradient glow(QPointF(24, 14), 24);
        glow.setColorAt(0, QColor(255, 230, 120, 200));
        glow.setColorAt(1, QColor(255, 230, 120, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(24, 14), 24, 24);
    }
    QLinearGradient plate(0, 40, 0, 47);
    plate.setColorAt(0, QColor(250, 250, 252));
    plate.setColorAt(1, QColor(170, 178, 190));
    p.setPen(QPen(QColor(120, 128, 140), 0.8));
    p.setBrush(plate);
    p.drawEllipse(QRectF(2, 39, 44, 8));
    tier(p, QRectF(6, 28, 36, 14), 7, QColor(236, 120, 150), QColor(255, 250, 240));
    tier(p, QRectF(12, 19, 24, 11), 5, QColor(150, 90, 60), QColor(255, 236, 245));
    // Candles with stripes, a wick, and a flame when lit.
    const double xs[] = {17, 24, 31};
    const QColor colours[] = {QColor(70, 130, 220), QColor(230, 70, 80), QColor(80, 180, 90)};
    for (int i = 0; i < 3; ++i) {
        const QRectF c(xs[i] - 1.6, 9, 3.2, 10.5);
        p.setPen(Qt::NoPen);
        p.setBrush(colours[i]);
        p.drawRoundedRect(c, 1, 1);
        p.setBrush(QColor(255, 255, 255, 170));
        for (double y = c.top() + 2; y < c.bottom() - 1; y += 3.5)
            p.drawRect(QRectF(c.left(), y, c.width(), 1.2));
        p.setPen(QPen(QColor(60, 50, 40), 0.9));
        p.drawLine(QPointF(xs[i], 9), QPointF(xs[i], 7.2));
        if (lit) {
            QPainterPath flame;
            flame.moveTo(xs[i], 0.8);
            flame.cubicTo(xs[i] + 3.2, 4.5, xs[i] + 2.4, 8, xs[i], 8);
            flame.cubicTo(xs[i] - 2.4, 8, xs[i] - 3.2, 4.5, xs[i], 0.8);
            QRadialGradient fg(QPointF(xs[i], 6), 4);
            fg.setColorAt(0, QColor(255, 255, 210));
            fg.setColorAt(0.5, QColor(255, 200, 40));
            fg.setColorAt(1, QColor(240, 100, 20));
            p.fillPath(flame, fg);
        }
    }
}

// The member card with a star: the mark of the system, its window icon.
static void drawCard(QPainter& p)
{
    p.save();
    p.translate(24, 25);
    p.rotate(-12);
    const QRectF card(-21, -13.5, 42, 27);
    QPainterPath cp;
    cp.addRoundedRect(card, 4, 4);
    p.fillPath(cp.translated(1.2, 1.8), QColor(0, 0, 0, 60));
    // The colours of the card of the swipe animation.
    QLinearGradient cg(card.topLeft(), card.bottomRight());
    cg.setColorAt(0, QColor(255, 190, 70));
    cg.setColorAt(1, QColor(230, 110, 30));
    p.fillPath(cp, cg);
    p.fillRect(QRectF(card.left() + 0.5, card.top() + 5, card.width() - 1, 5.5), QColor(40, 40, 48));
    p.setPen(QPen(QColor(160, 80, 20), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cp);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(card.left() + 4, card.bottom() - 6), QPointF(card.left() + 18, card.bottom() - 6));
    p.restore();
    fillStar(p, QPointF(33, 31), 12, true);
}

// A gold star with a green plus: points added.
static void drawStarPlus(QPainter& p)
{
    fillStar(p, QPointF(21, 24), 20);
    p.setPen(QPen(QColor(40, 110, 30), 1));
    QRadialGradient g(QPointF(35, 33), 11);
    g.setColorAt(0, QColor(140, 225, 100));
    g.setColorAt(1, QColor(60, 150, 40));
    p.setBrush(g);
    p.drawEllipse(QPointF(37, 37), 10, 10);
    p.setPen(QPen(Qt::white, 3.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(37, 31.5), QPointF(37, 42.5));
    p.drawLine(QPointF(31.5, 37), QPointF(42.5, 37));
}

// Gold coins, a stack and one standing in front with the yuan sign: cash stored on the card.
static void drawCoins(QPainter& p)
{
    auto coin = [&p](const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(255, 240, 150));
        g.setColorAt(0.5, QColor(246, 190, 40));
        g.setColorAt(1, QColor(200, 130, 10));
        p.setPen(QPen(QColor(150, 90, 0), 1));
        p.setBrush(g);
        p.drawEllipse(r);
    };
    for (int i = 0; i < 4; ++i)
        coin(QRectF(2, 36 - i * 6, 28, 10));
    const QRectF front(18, 14, 28, 28);
    coin(front);
    p.setPen(QPen(QColor(170, 100, 0), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(front.adjusted(3, 3, -3, -3));
    QFont f("Noto Sans CJK SC");
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(140, 80, 0));
    p.drawText(front, Qt::AlignCenter, QString::fromUtf8("¥"));
}

// The picture of a symbol at the given size: an icon of the theme (the PNG drawn for that size where the
// theme has one, else the scalable one) or a symbol drawn here. A null image when there is none.
static QImage symbol(const QString& theme, const QString& name, int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (name.startsWith("draw:")) {
        const QString what = name.mid(5);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 48.0, size / 48.0);
        if (what == "cake" || what == "cake-lit")
            drawCake(p, what == "cake-lit");
        else if (what == "card")
            drawCard(p);
        else if (what == "star-plus")
            drawStarPlus(p);
        else if (what == "coins")
            drawCoins(p);
        else
            return {};
        return img;
    }
    if (theme.isEmpty() || name.isEmpty())
        return {};
    const QString png = QString("%1/%2x%2/%3.png").arg(theme).arg(size).arg(name);
    if (QFileInfo::exists(png)) {
        QImage exact(png);
        if (!exact.isNull())
            return exact.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
#ifdef HAVE_QTSVG
    QSvgRenderer svg(QString("%1/scalable/%2.svg").arg(theme, name));
    if (svg.isValid()) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, size, size));
        return img;
    }
#endif
    // No scalable icon: the largest PNG, scaled.
    for (int s : {32, 24, 22, 16}) {
        const QImage big(QString("%1/%2x%2/%3.png").arg(theme).arg(s).arg(name));
        if (!big.isNull())
            return big.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return {};
}

// The largest bold face up to the given pixel size in which the text fits the width.
static QFont fitted(const QString& text, int pixels, double width)
{
    QFont f("Noto Sans CJK SC");
    f.setBold(true);
    for (f.setPixelSize(pixels); pixels > 9; f.setPixelSize(--pixels))
        if (QFontMetricsF(f).horizontalAdvance(text) <= width)
            break;
    return f;
}

// The pixel size of the word under an icon picture of the given height.
static int iconCaptionPixels(int height) { return std::max(11, int(height * 0.19)); }

// The background of the main window: a soft gradient with flat bands of the labels' colours behind the rows
// of labels, so that the rows read as bars whatever the length of their texts.
// "banded:<span>:<span>..." where a span is "y0-y1" (a full-width band of the labels' blue) or
// "y0-y1@x0-x1#rrggbb" (a rounded panel of that colour), in pixels.
static void drawBanded(QPainter& p, const QRectF& r, const QString& style)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(236, 243, 251));
    g.setColorAt(1, QColor(196, 216, 240));
    p.fillRect(r, g);
    const QColor band(49, 117, 206), edge(28, 78, 152);
    for (const QString& span : style.split(':').mid(1)) {
        const QString ys = span.section('@', 0, 0).section('#', 0, 0);
        const double y0 = ys.section('-', 0, 0).toDouble(), y1 = ys.section('-', 1, 1).toDouble();
        if (span.contains('@')) {
            const QString xs = span.section('@', 1).section('#', 0, 0);
            const QColor fill(QLatin1Char('#') + span.section('#', 1));
            const QRectF panel(xs.section('-', 0, 0).toDouble(), y0, 0, y1 - y0);
            p.setPen(QPen(fill.darker(118), 1));
            p.setBrush(fill);
            p.drawRoundedRect(panel.adjusted(0.5, 0.5, xs.section('-', 1, 1).toDouble() - panel.left() - 0.5, -0.5), 5, 5);
            continue;
        }
        p.fillRect(QRectF(0, y0, r.width(), y1 - y0), band);
        // A darker rule and a soft shadow on each edge that meets the light area.
        for (const auto& [y, dir] : {std::pair{y0, -1.0}, std::pair{y1, 1.0}}) {
            if (y <= 0 || y >= r.height())
                continue;
            p.fillRect(QRectF(0, dir > 0 ? y - 2 : y, r.width(), 2), edge);
            QLinearGradient s(0, y, 0, y + dir * 6);
            s.setColorAt(0, QColor(20, 50, 100, 70));
            s.setColorAt(1, QColor(20, 50, 100, 0));
            p.fillRect(QRectF(0, std::min(y, y + dir * 6), r.width(), 6), s);
        }
    }
}

static void draw(QImage& img, const QString& style, const QString& caption, const QImage& sym)
{
    if (style.startsWith("swipe")) {
        // "swipe<frame>of<frames>"
        const QStringList n = style.mid(5).split("of");
        drawSwipe(img, n.value(0).toInt() - 1, n.value(1).toInt(), caption);
        return;
    }
    // A small symbol that cannot be drawn becomes a button with its caption.
    if (style.startsWith("symbol") && sym.isNull() && img.height() < 40)
        return draw(img, style.endsWith("_hi") ? "button_hi" : "button", caption, sym);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = img.rect();
    if (style.startsWith("banded")) {
        drawBanded(p, r, style);
        return;
    }
    if (style == "splash") {
        // The start and connection windows: their text and bar stand right of the system's mark, which
        // keeps to the top left, the part the smaller window shows; a blue strip closes the bottom.
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(240, 246, 253));
        g.setColorAt(1, QColor(200, 219, 242));
        p.fillRect(r, g);
        p.drawImage(QPointF(12, 8), symbol(QString(), "draw:card", 48));
        const double strip = std::min(12.0, r.height() * 0.1);
        p.fillRect(QRectF(0, r.height() - strip, r.width(), strip), QColor(49, 117, 206));
        p.fillRect(QRectF(0, r.height() - strip, r.width(), 1.5), QColor(250, 190, 60));
        p.setPen(QPen(QColor(150, 176, 214), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    if (style.startsWith("symbol") && !sym.isNull()) {
        // The symbol alone, centred.
        p.drawImage(QPointF((r.width() - sym.width()) / 2, (r.height() - sym.height()) / 2), sym);
        return;
    }
    if ((style == "icon" || style == "framed") && !sym.isNull()) {
        // The symbol with its word below, on the window's own background or, framed, on a light panel.
        if (style == "framed") {
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, QColor(250, 252, 255));
            g.setColorAt(1, QColor(208, 224, 246));
            p.fillRect(r, g);
        }
        const QFont f = fitted(caption, iconCaptionPixels(img.height()), r.width());
        const double textH = QFontMetricsF(f).height();
        p.drawImage(QPointF((r.width() - sym.width()) / 2, std::max(0.0, (r.height() - textH - sym.height()) / 2)), sym);
        p.setFont(f);
        p.setPen(QColor(20, 45, 100));
        p.drawText(QRectF(0, r.height() - textH - 1, r.width(), textH), Qt::AlignCenter, caption);
        return;
    }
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
        // A gloss over the upper half.
        QLinearGradient gloss(r.topLeft(), QPointF(0, r.height() / 2));
        gloss.setColorAt(0, QColor(255, 255, 255, 110));
        gloss.setColorAt(1, QColor(255, 255, 255, 20));
        p.save();
        p.setClipPath(path);
        p.fillRect(QRectF(0, 0, r.width(), r.height() / 2), gloss);
        p.restore();
        p.setPen(QPen(hi ? QColor(160, 90, 10) : QColor(25, 60, 120), 1));
        p.drawPath(path);
        if (!sym.isNull()) {
            // The symbol on a light disc at the left, the caption centred in the rest.
            const double d = sym.width() + (r.height() >= 34 ? 6 : 3), m = (r.height() - d) / 2;
            QRadialGradient disc(QPointF(m + d * 0.4, m + d * 0.35), d * 0.7);
            disc.setColorAt(0, Qt::white);
            disc.setColorAt(1, hi ? QColor(255, 232, 196) : QColor(214, 230, 250));
            p.setPen(QPen(hi ? QColor(170, 100, 20) : QColor(25, 60, 120), 1));
            p.setBrush(disc);
            p.drawEllipse(QRectF(m + 1, m, d, d));
            p.drawImage(QPointF(m + 1 + (d - sym.width()) / 2, m + (d - sym.height()) / 2), sym);
            const QRectF tr(m + d + 3, 0, r.width() - m - d - 3 - m, r.height());
            p.setFont(fitted(caption, int(r.height() * 0.46), tr.width()));
            p.setPen(QColor(0, 0, 0, 90));
            p.drawText(tr.translated(1, 1), Qt::AlignCenter, caption);
            p.setPen(Qt::white);
            p.drawText(tr, Qt::AlignCenter, caption);
            return;
        }
    } else if (style.startsWith("icon") || style.startsWith("symbol") || style == "framed") {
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
        // The log-in background: the system's mark and name on a blue band along the top, and the labels of
        // the three fields, left of where the fields stand below it.
        const double bandH = r.height() * 0.215;
        QLinearGradient bg(0, 0, 0, bandH);
        bg.setColorAt(0, QColor(74, 140, 226));
        bg.setColorAt(1, QColor(36, 96, 184));
        p.fillRect(QRectF(0, 0, r.width(), bandH), bg);
        p.fillRect(QRectF(0, bandH - 1.5, r.width(), 1.5), QColor(250, 190, 60));
        const QFont tf = fitted(caption, int(r.height() * 0.11), r.width() * 0.7);
        const double titleW = QFontMetricsF(tf).horizontalAdvance(caption), markS = bandH * 0.8;
        const QImage mark = symbol(QString(), "draw:card", int(markS));
        const double x0 = (r.width() - titleW - markS - 6) / 2;
        p.drawImage(QPointF(x0, (bandH - markS) / 2), mark);
        p.setFont(tf);
        const QRectF title(x0 + markS + 6, 0, titleW + 2, bandH);
        p.setPen(QColor(0, 0, 0, 100));
        p.drawText(title.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, caption);
        p.setPen(Qt::white);
        p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, caption);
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
    if (!caption.isEmpty() && style != "login") {
        QFont f("Noto Sans CJK SC");
        const bool titled = style == "background";
        const bool tile = style.startsWith("icon") || style.startsWith("symbol") || style == "framed";
        const double share = tile ? 0.18 : titled ? 0.11 : 0.5;
        f.setPixelSize(std::max(10, int(img.height() * share)));
        f.setBold(true);
        p.setFont(f);
        if (style.startsWith("button")) {
            p.setPen(QColor(0, 0, 0, 90));
            p.drawText(r.translated(1, 1), Qt::AlignCenter, caption);
        }
        p.setPen(style.startsWith("button") ? Qt::white : QColor(30, 50, 90));
        // Icons carry their word below the picture; a background carries it as a title along the top,
        // clear of the controls that stand on it.
        QRectF tr = tile     ? QRectF(0, r.height() * 0.62, r.width(), r.height() * 0.34)
                    : titled ? QRectF(0, r.height() * 0.04, r.width(), r.height() * 0.18)
                                            : r;
        p.drawText(tr, Qt::AlignCenter, caption);
    }
}

// The size of the symbol on a picture: the whole of a symbol picture; on a captioned icon what the caption
// leaves; on a button the theme's PNG size that fits its height.
static int symbolSize(const QString& style, QSize size)
{
    const int h = size.height();
    if (style.startsWith("symbol")) {
        // A small picture takes the theme's PNG drawn for the size just below, sharper than a scaled one.
        const int s = std::min(size.width(), h);
        for (int t : {32, 24, 22, 16})
            if (s >= t && s - t <= 2)
                return t;
        return s;
    }
    if (style == "icon" || style == "framed")
        return std::min(size.width(), h - int(std::ceil(QFontMetricsF(fitted("", iconCaptionPixels(h), 1)).height())) - 2);
    return h >= 40 ? 28 : h >= 34 ? 24 : h >= 28 ? 22 : 16;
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
    const QString theme = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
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
        const QString sym = f.value(5).trimmed();
        draw(img, f[3], f[4], sym.isEmpty() ? QImage() : symbol(theme, sym, symbolSize(f[3], img.size())));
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
