/*
 * Translates data view colors into slots of the workbook's palette. of_get_color first reduces
 * system color codes to plain RGB codes, and of_get_custom_color_index then finds or assigns a
 * slot for a code. New colors fill the palette from slot 63 downwards, and once the room is used
 * up the nearest existing color is taken. m_palette mirrors the slots, so it has to change
 * together with the workbook.
 */
#include "export/n_dwr_colors.h"

#include "runtime/layout.h"
#include "xlswriter/n_xls_workbook.h"

#include <QApplication>
#include <QPalette>

namespace {
// The workbook's default palette, slots 8 to 63, as RGB codes (red + 256 green + 65536 blue).
constexpr long rgb(int r, int g, int b) { return long(r) + 256L * g + 65536L * b; }
// Entry i is slot 8 + i. Some colors occur twice, such as blue in slots 12 and 39.
constexpr std::array<long, 56> kDefaultPalette{
    rgb(0, 0, 0),       rgb(255, 255, 255), rgb(255, 0, 0),     rgb(0, 255, 0),     rgb(0, 0, 255),
    rgb(255, 255, 0),   rgb(255, 0, 255),   rgb(0, 255, 255),   rgb(128, 0, 0),     rgb(0, 128, 0),
    rgb(0, 0, 128),     rgb(128, 128, 0),   rgb(128, 0, 128),   rgb(0, 128, 128),   rgb(192, 192, 192),
    rgb(128, 128, 128), rgb(153, 153, 255), rgb(153, 51, 102),  rgb(255, 255, 204), rgb(204, 255, 255),
    rgb(102, 0, 102),   rgb(255, 128, 128), rgb(0, 102, 204),   rgb(204, 204, 255), rgb(0, 0, 128),
    rgb(255, 0, 255),   rgb(255, 255, 0),   rgb(0, 255, 255),   rgb(128, 0, 128),   rgb(128, 0, 0),
    rgb(0, 128, 128),   rgb(0, 0, 255),     rgb(0, 204, 255),   rgb(204, 255, 255), rgb(204, 255, 204),
    rgb(255, 255, 153), rgb(153, 204, 255), rgb(255, 153, 204), rgb(204, 153, 255), rgb(255, 204, 153),
    rgb(51, 102, 255),  rgb(51, 204, 204),  rgb(153, 204, 0),   rgb(255, 204, 0),   rgb(255, 153, 0),
    rgb(255, 102, 0),   rgb(102, 102, 153), rgb(150, 150, 150), rgb(0, 51, 102),    rgb(51, 153, 102),
    rgb(0, 51, 0),      rgb(51, 51, 0),     rgb(153, 51, 0),    rgb(153, 51, 102),  rgb(51, 51, 153),
    rgb(51, 51, 51)};
}  // namespace

// Each object works on its own copy, since custom colors overwrite entries.
n_dwr_colors::n_dwr_colors() : m_palette(kDefaultPalette) {}

long n_dwr_colors::getsyscolor(unsigned long nindex)
{
    const QPalette pal = qApp ? QApplication::palette() : QPalette();
    // An index without a case below gets the active window color.
    QPalette::ColorRole role = QPalette::Window;
    QPalette::ColorGroup group = QPalette::Active;
    switch (nindex) {
    case 5: role = QPalette::Base; break;               // window
    case 6: role = QPalette::Shadow; break;             // window frame
    case 7: role = QPalette::WindowText; break;         // menu text
    case 8: role = QPalette::WindowText; break;         // window text
    case 9: role = QPalette::HighlightedText; break;    // caption text
    case 12: role = QPalette::AlternateBase; break;     // application workspace
    case 13: role = QPalette::Highlight; break;
    case 14: role = QPalette::HighlightedText; break;
    case 15: role = QPalette::Button; break;            // button face
    case 16: role = QPalette::Dark; break;              // button shadow
    case 17: role = QPalette::Text; group = QPalette::Disabled; break;  // grey text
    case 18: role = QPalette::ButtonText; break;
    case 20: role = QPalette::Light; break;             // button highlight
    case 21: role = QPalette::Shadow; break;
    case 22: role = QPalette::Midlight; break;
    case 23: role = QPalette::ToolTipText; break;
    case 24: role = QPalette::ToolTipBase; break;
    case 26: role = QPalette::Link; break;
    default: break;
    }
    return rt::colorCode(pal.color(group, role));
}

long n_dwr_colors::of_get_color(long al_color) const
{
    // Plain RGB codes and 0x20000000 pass unchanged; the latter has its own answer in
    // of_get_custom_color_index.
    if (al_color <= 0xFFFFFF || al_color == 0x20000000)
        return al_color;
    long result;
    if (al_color == 0x4000000)
        result = getsyscolor(15);
    else if (al_color == 0x10000000)
        result = getsyscolor(12);
    else if (al_color >= 0x8000000 && al_color - 0x8000000 <= 30)
        result = getsyscolor(static_cast<unsigned long>(al_color - 0x8000000));
    else
        result = rt::colorCode(rt::color(al_color));  // window text, window background and other codes
    return result < 0 ? 0 : result;
}

// Compares squared distances over red, green and blue. On a tie the lower slot stays, because only
// a smaller distance replaces it. Code 0xFE is 1 away from the red in slot 10 and gets that slot.
int n_dwr_colors::nearestSlot(long c) const
{
    const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
    int best = 8;
    long bestDist = -1;
    for (int i = 0; i < 56; ++i) {
        const long p = m_palette[size_t(i)];
        const long dr = r - (p & 0xFF), dg = g - ((p >> 8) & 0xFF), db = b - ((p >> 16) & 0xFF);
        const long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = 8 + i;
        }
    }
    return best;
}

// Fixed colors are answered before any key is stored, so they use up no custom slot. Negative
// codes give -1.
int n_dwr_colors::of_get_custom_color_index(long al_color)
{
    switch (al_color) {
    case 0x20000000: return 65;
    case 0: return 8;
    case 0xFFFFFF: return 9;
    case 0xFF: return 10;
    case 0xFF0000: return 12;
    case 0xFF00: return 11;
    default: break;
    }
    if (al_color < 0)
        return -1;
    const auto key = static_cast<ulong>(al_color);
    // Keys are numbered from 1 in the order they were added, so the first custom color has slot 63
    // and the second 62. A color asked for again gets the same slot.
    if (const ulong p = of_find_key(key); p > 0)
        return 64 - int(p);
    // The last key that fits lands on kFirstCustomSlot. Later colors are not stored, so slots
    // already handed out keep their color.
    if (of_get_keys_count() >= ulong(64 - kFirstCustomSlot))
        return nearestSlot(al_color & 0xFFFFFF);
    const int slot = 64 - int(of_add_key(key));
    const int red = int(al_color % 256), green = int((al_color / 256) % 256), blue = int((al_color / 65536) % 256);
    if (invo_writer)
        invo_writer->of_set_custom_color(slot, red, green, blue);
    // Kept in step even without a writer, so that nearestSlot compares with the colors now in the
    // slots.
    m_palette[size_t(slot - 8)] = long(red) + 256L * green + 65536L * blue;
    return slot;
}
