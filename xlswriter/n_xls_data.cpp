#include "xlswriter/n_xls_data.h"

#include "runtime/compound_file.h"

#include <algorithm>

int n_xls_data::of_append(std::string_view bytes)
{
    if (written_)
        return -1;
    total_ += bytes.size();
    if (!blocks_.empty() && kBlockSize - blocks_.back().size() >= bytes.size()) {
        blocks_.back().append(bytes.data(), bytes.size());
        return 1;
    }
    while (!bytes.empty()) {
        if (blocks_.empty() || blocks_.back().size() == kBlockSize) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlockSize);
        }
        std::string& block = blocks_.back();
        std::size_t take = std::min(bytes.size(), kBlockSize - block.size());
        block.append(bytes.data(), take);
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
    for (auto& block : blocks_) {
        ok = ok && stream.write(block) >= 0;
        std::string().swap(block);  // each block is released as soon as the file has it
    }
    blocks_.clear();
    return ok ? 1 : -1;
}

std::string n_xls_data::bytes() const
{
    std::string all;
    for (const auto& block : blocks_)
        all += block;
    return all;
}
