#include "runtime/layout.h"
#include "runtime/fieldwidth.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <cmath>

namespace rt {

void fitWidth(QLineEdit* field, const QString& longest)
{
    const QMargins text = field->textMargins();
    const int frame = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field) : 0;
    // The line edit keeps 2 pixels on each side of its text, and room for the cursor.
    const int needed = field->fontMetrics().horizontalAdvance(longest) + text.left() + text.right() + 2 * frame + 6;
    if (field->width() < needed)
        field->resize(needed, field->height());
}

int ux(int units) { return int(std::lround(units / 4.57)); }
int uy(int units) { return int(std::lround(units / 4.0)); }
int unitsFromPxX(int px) { return int(std::lround(px * 4.57)); }
int unitsFromPxY(int px) { return px * 4; }

bool isTransparent(long code) { return code == kColorTransparent; }

QColor color(long code)
{
    const QPalette pal = qApp ? QApplication::palette() : QPalette();
    switch (code) {
    case kColorButtonFace: return pal.color(QPalette::Button);
    case kColorHighlight: return pal.color(QPalette::Highlight);
    case kColorTransparent: return QColor(Qt::transparent);
    case kColorWindowText: return pal.color(QPalette::WindowText);
    case kColorWindowBackground: return pal.color(QPalette::Base);
    case 276856960: return pal.color(QPalette::AlternateBase);  // application workspace
    case 81324524: return pal.color(QPalette::ButtonText);
    default: break;
    }
    if (code < 0 || code > 0xFFFFFF)
        return pal.color(QPalette::Window);
    return QColor(int(code & 0xFF), int((code >> 8) & 0xFF), int((code >> 16) & 0xFF));
}

long colorCode(const QColor& c)
{
    return long(c.red()) + long(c.green()) * 256 + long(c.blue()) * 65536;
}

QFont font(const QString& face, int points, int weight, bool italic, bool underline)
{
    QFont f(face);
    // Faces of the legacy desktop are not on this system; the fallback list keeps Chinese text legible.
    f.setFamilies({face, "Noto Sans CJK SC", "Noto Sans"});
    f.setPointSize(points > 0 ? points : 9);
    f.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

QString pictureResource(const QString& legacyName)
{
    QString n = legacyName;
    n.replace('\\', '/');
    while (n.startsWith("./"))
        n = n.mid(2);
    const QString exact = ":/" + n;
    if (QFile::exists(exact))
        return exact;
    // Legacy picture names ignore case ("toexcel1.gif" is "toExcel1.gif").
    const QFileInfo fi(exact);
    const QStringList hits = QDir(fi.path()).entryList({fi.fileName()}, QDir::Files, QDir::NoSort);
    return hits.isEmpty() ? exact : fi.path() + "/" + hits.first();
}

QPixmap picture(const QString& legacyName)
{
    // Each picture is read once and kept for the windows that show it later: the program's pictures are
    // a few dozen small ones, and Qt's pixmap cache, which would otherwise keep them, is off
    // (installRuntime).
    static auto* kept = new QHash<QString, QPixmap>();  // never destroyed: windows may paint until the end
    auto it = kept->constFind(legacyName);
    if (it == kept->cend())
        it = kept->insert(legacyName, QPixmap(pictureResource(legacyName)));
    return *it;
}

}  // namespace rt
