// The colour map of one export: layout colour codes to palette indexes of the workbook. Black, white,
// red, green and blue and the transparent code have fixed indexes; every other colour takes a custom
// palette slot from 63 down to 13, registered with the workbook at once. The five fixed colours keep
// their slots: a colour that finds no free slot is shown in the nearest colour of the palette.
#pragma once
#include "export/support/n_associated_ulong_srv.h"

#include <array>
#include <cstdint>

class n_xls_workbook;

class n_dwr_colors : public n_associated_ulong_srv {
public:
    n_dwr_colors();

    n_xls_workbook* invo_writer = nullptr;

    // The first slot that is never given to a custom colour (8 to 12 hold the five fixed colours).
    static constexpr int kFirstCustomSlot = 13;

    // The RGB value a colour code stands for now: plain colours and the transparent code unchanged,
    // system colour codes resolved through the run time's colour table.
    long of_get_color(long al_color) const;
    // The palette index of an RGB value (or the transparent code): a fixed index, its custom slot
    // (registered on first use), or the nearest palette colour when no slot is free.
    int of_get_custom_color_index(long al_color);

    // The colour of a system display element by its legacy index (what the desktop uses now).
    static long getsyscolor(unsigned long nindex);

private:
    int nearestSlot(long rgb) const;
    std::array<long, 56> m_palette{};  // entry i: the colour of palette slot 8 + i
};
