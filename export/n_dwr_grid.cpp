/*
 * Keeps the split values in the order they were added, with two arrays that record their sorted
 * order and its inverse. Adding a split updates all three together, so the position, merge and
 * width queries read the arrays without sorting. Split indexes stay fixed, while sorted positions
 * shift as smaller values arrive.
 */
#include "export/n_dwr_grid.h"

#include <cstdlib>

long n_dwr_grid::of_find_split(long al_val) const
{
    // The first stored match wins, not the nearest: with a tolerance of 20 and splits 100 and 125,
    // the value 115 gives the index of 100. A distance of exactly 20 is a new split.
    for (size_t i = 0; i < il_splitter.size(); ++i)
        if (std::labs(il_splitter[i] - al_val) < ii_round_ratio)
            return long(i) + 1;
    return -1;
}

long n_dwr_grid::of_add_split(long al_val)
{
    const long found = of_find_split(al_val);
    if (found >= 1)
        return found;
    il_splitter.push_back(al_val);
    const long r = ++il_split_count;
    // the new split goes before the first stored value that is strictly greater
    size_t at = il_splitter_ind_ord.size();
    for (size_t p = 0; p < il_splitter_ind_ord.size(); ++p)
        if (il_splitter[size_t(il_splitter_ind_ord[p] - 1)] > al_val) {
            at = p;
            break;
        }
    il_splitter_ind_ord.insert(il_splitter_ind_ord.begin() + long(at), r);
    m_posOfIndex.resize(il_splitter.size());
    // Positions before the insertion point are unchanged, so the inverse is rewritten from there
    // on.
    for (size_t p = at; p < il_splitter_ind_ord.size(); ++p)
        m_posOfIndex[size_t(il_splitter_ind_ord[p] - 1)] = long(p) + 1;
    return r;
}

long n_dwr_grid::positionOf(long index) const
{
    if (index < 1 || index > il_split_count)
        return 0;
    return m_posOfIndex[size_t(index - 1)];
}

int n_dwr_grid::of_get_pos(long al_start_ind, long al_stop_ind, long& al_pos, int& ai_merge_cnt) const
{
    const long start = positionOf(al_start_ind);
    const long stop = positionOf(al_stop_ind);
    if (start == 0 || stop == 0 || start > stop)
        return -1;
    al_pos = start;
    // Counts the extra cells beyond the first: positions 2 and 5 span three columns and give 2.
    ai_merge_cnt = int(stop - start - 1);
    return 1;
}

int n_dwr_grid::of_get_splits_between(long al_split_ind_from, long al_split_ind_to) const
{
    const long start = positionOf(al_split_ind_from);
    const long stop = positionOf(al_split_ind_to);
    if (start == 0 || stop == 0 || start > stop)
        return -1;
    return int(stop - start);
}

long n_dwr_grid::of_find_min_split() const
{
    long best = -1;
    for (size_t i = 0; i < il_splitter.size(); ++i)
        if (best < 0 || il_splitter[i] < il_splitter[size_t(best - 1)])
            best = long(i) + 1;
    return best;
}

long n_dwr_grid::of_find_max_split() const
{
    long best = -1;
    for (size_t i = 0; i < il_splitter.size(); ++i)
        if (best < 0 || il_splitter[i] > il_splitter[size_t(best - 1)])
            best = long(i) + 1;
    return best;
}

long n_dwr_grid::of_get_col_width(long al_col) const
{
    // n splits bound n - 1 columns; column c lies between sorted positions c and c + 1.
    if (al_col <= 0 || al_col >= il_split_count)
        return -1;
    return il_splitter[size_t(il_splitter_ind_ord[size_t(al_col)] - 1)] -
           il_splitter[size_t(il_splitter_ind_ord[size_t(al_col - 1)] - 1)];
}
