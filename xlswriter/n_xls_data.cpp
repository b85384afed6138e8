/*
 * Grows the record buffer across blocks, then drains it into a stream. Appends fill the last block
 * before another is taken, so only the last block can be partly full and block_used can work out
 * the sizes from left_ alone. Writing happens once: written_ stays set and the block list is
 * emptied.
 */
#include "xlswriter/n_xls_data.h"

#include "runtime/compound_file.h"

#include <algorithm>

int n_xls_data::append_spanning(std::string_view bytes)
{
    total_ += bytes.size();
    while (!bytes.empty()) {
        if (left_ == 0) {
            // Makes room in the list before the block is allocated, so that push_back cannot throw
            // and leak it.
            blocks_.reserve(blocks_.size() + 1);
            const std::size_t size = size_of(blocks_.size());
            blocks_.push_back(blocks_.empty() ? new char[size] : static_cast<char*>(rt::bigblocks::take()));
            end_ = blocks_.back();
            left_ = size;
        }
        std::size_t take = std::min(bytes.size(), left_);
        std::memcpy(end_, bytes.data(), take);
        end_ += take;
        left_ -= take;
        bytes.remove_prefix(take);
    }
    return 1;
}

void n_xls_data::release() noexcept
{
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (i == 0)
            delete[] blocks_[i];
        else
            rt::bigblocks::give(blocks_[i]);
    }
    blocks_.clear();
    end_ = nullptr;
    left_ = 0;
}

int n_xls_data::of_write(rt::olestream& stream)
{
    if (written_)
        return -1;
    written_ = true;
    bool ok = true;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        // After a failed write the remaining blocks are skipped, but still given back.
        ok = ok && stream.write(blocks_[i], block_used(i)) >= 0;
        // Each large block goes back as soon as the file has it, for the next sheet to fill.
        if (i > 0) {
            rt::bigblocks::give(blocks_[i]);
            blocks_[i] = nullptr;
        }
    }
    if (!blocks_.empty()) {
        delete[] blocks_[0];
        blocks_.clear();
    }
    end_ = nullptr;
    left_ = 0;
    return ok ? 1 : -1;
}

std::string n_xls_data::bytes() const
{
    std::string all;
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        all.append(blocks_[i], block_used(i));
    return all;
}
