#include "xlswriter/n_xls_data.h"

#include "runtime/compound_file.h"

#include <algorithm>

int n_xls_data::append_spanning(std::string_view bytes)
{
    total_ += bytes.size();
    while (!bytes.empty()) {
        if (left_ == 0) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
            end_ = blocks_.back().get();
            left_ = kBlockSize;
        }
        std::size_t take = std::min(bytes.size(), left_);
        std::memcpy(end_, bytes.data(), take);
        end_ += take;
        left_ -= take;
        bytes.remove_prefix(take);
    }
    return 1;
}

int n_xls_data::of_write(rt::olestream& stream)
{
    if (written_)
        return -1;
    written_ = true;
    bool ok = true;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        std::size_t n = i + 1 < blocks_.size() ? kBlockSize : kBlockSize - left_;
        ok = ok && stream.write(blocks_[i].get(), n) >= 0;
        blocks_[i].reset();  // each block is released as soon as the file has it
    }
    blocks_.clear();
    end_ = nullptr;
    left_ = 0;
    return ok ? 1 : -1;
}

std::string n_xls_data::bytes() const
{
    std::string all;
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        all.append(blocks_[i].get(), i + 1 < blocks_.size() ? kBlockSize : kBlockSize - left_);
    return all;
}
