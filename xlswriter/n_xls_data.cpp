#include "xlswriter/n_xls_data.h"

#include "runtime/compound_file.h"

#include <algorithm>

int n_xls_data::of_add_item()
{
    ++il_count_;
    ib_arr_.emplace_back();
    ib_arr_.back().reserve(ii_max_current_size);
    ii_current_size_ = 0;
    return 1;
}

int n_xls_data::of_append(const xls::blob& ab_data)
{
    const char* p = ab_data.data();
    std::size_t n = ab_data.size();
    while (n > 0) {
        if (ii_current_size_ == ii_max_current_size)
            of_add_item();
        std::size_t room = ii_max_current_size - ii_current_size_;
        std::size_t take = std::min(room, n);
        ib_arr_.back().append(p, take);
        ii_current_size_ = static_cast<std::uint16_t>(ii_current_size_ + take);
        il_total_size_ += static_cast<std::uint32_t>(take);
        p += take;
        n -= take;
    }
    return 1;
}

int n_xls_data::of_write(rt::olestream& stream)
{
    for (const auto& chunk : ib_arr_)
        stream.write(chunk);
    ib_arr_.clear();
    ib_arr_.shrink_to_fit();
    return 1;
}
