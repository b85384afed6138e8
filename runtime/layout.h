// Legacy layout units and colour codes, converted in one place.
#pragma once
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

namespace rt {

// x px = units / 4.57, y px = units / 4 (146 px = 667 units, 41 px = 164 units).
int ux(int units);
int uy(int units);
int unitsFromPxX(int px);
int unitsFromPxY(int px);

// Legacy colour codes: plain RGB as B*65536 + G*256 + R, and the system colours.
constexpr long kColorButtonFace = 67108864;
constexpr long kColorHighlight = 134217741;
constexpr long kColorTransparent = 536870912;
constexpr long kColorWindowText = 33554432;
constexpr long kColorWindowBackground = 1073741824;
QColor color(long code);
bool isTransparent(long code);
// The legacy RGB code of a colour.
long colorCode(const QColor& c);

// A font given as the legacy layout describes it: face, size in points, weight (400 normal, 700 bold).
QFont font(const QString& face, int points, int weight = 400, bool italic = false, bool underline = false);

// A picture by its legacy name ("image\lt_button.gif"), looked up among the compiled-in resources.
QPixmap picture(const QString& legacyName);
QString pictureResource(const QString& legacyName);

}  // namespace rt
