// A split grid: the edges of layout objects along one axis, snapped together within a tolerance. The
// gaps between neighbouring splits in ascending order are the sheet's columns (or a band's rows). A
// split keeps its index (from 1) for the life of the grid; sorted positions count from 1 too.
#pragma once
#include <vector>

class n_dwr_grid {
public:
    int ii_round_init_ratio = 20;  // tolerance for layouts in unit 0
    int ii_round_ratio = 20;       // tolerance in force: nearer than this is the same split
    long il_split_count = 0;

    long of_add_split(long al_val);
    int of_get_splits_between(long al_split_ind_from, long al_split_ind_to) const;
    long of_find_split(long al_val) const;
    long of_find_min_split() const;
    long of_find_max_split() const;
    int of_get_split_count() const { return int(il_split_count); }
    int of_get_pos(long al_start_ind, long al_stop_ind, long& al_pos, int& ai_merge_cnt) const;
    long of_get_col_width(long al_col) const;

private:
    // Sorted position (from 1) of a split index, 0 when the index is not in the grid.
    long positionOf(long index) const;

    std::vector<long> il_splitter;          // element i-1: value of split i
    std::vector<long> il_splitter_ind_ord;  // element p-1: index of the split at sorted position p
    std::vector<long> m_posOfIndex;         // element i-1: sorted position of split i
};
