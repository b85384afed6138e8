/*
 * Writes a compound file, a container of named streams laid out in 512-byte sectors, in one
 * forward pass. olestorage::open creates a temporary file beside the target, each olestream adds a
 * record to the storage's Impl, and writes go into that record until they fill sectors. Closing
 * the storage appends the small streams, the directory and the allocation tables, writes the
 * header last and renames the file onto the target. A stream refers to its record by index and the
 * record points back to the stream, so whichever ends first can detach the other. The first write
 * error sticks and makes closing delete the temporary file.
 */
#include "runtime/compound_file.h"

#include "runtime/codepage.h"
#include "runtime/leftovers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rt {
namespace {

constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kMiniCutoff = 4096;
constexpr std::uint32_t kEntriesPerSector = kSectorSize / 4;  // 128 sector numbers per FAT sector
constexpr std::uint32_t kHeaderDifat = 109;                    // FAT sector numbers held by the header
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// Buffered sectors are handed to the file once they reach 1 MiB, which saves a system call for
// each sector.
constexpr std::size_t kFlushAt = 1 << 20;
constexpr std::uint64_t kMaxStreamSize = 0x80000000;  // largest stream a file of 512-byte sectors may hold

void put16(std::string& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// While small, a stream has all its bytes in pending (under 4096 between writes) and no sectors.
// Once spilled, pending holds less than one sector between writes, and first and last mark the
// chain in the allocation table, last being the sector whose link is set when another follows.
struct StreamRec {
    std::u16string name;
    std::uint64_t size = 0;
    bool open = false;
    bool spilled = false;         // data lives in regular sectors (size reached the mini-stream cutoff)
    std::string pending;          // bytes not yet in a sector: the whole stream while small
    std::uint32_t first = kEndOfChain;
    std::uint32_t last = kEndOfChain;
    olestream* handle = nullptr;
};

// Directory order of the format: shorter names first, then by upper-cased code units.
bool name_less(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        // Only ASCII letters are folded. Names that differ just in such case are neither less than
        // the other, which olestream::open uses to find duplicates.
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return x < y;
    }
    return false;
}

std::string errno_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// The temporary name of a workbook being written: "." + its name + "." + six letters or digits.
bool is_workbook_temp(const std::string& name)
{
    const std::size_t n = name.size();
    // The shortest match is 13 characters, such as .a.xls.Ab12Cd: the dot before the suffix is at
    // n - 7 and the extension starts at n - 11. The test must match the template built in
    // olestorage::open, as it selects what the sweep takes for a leftover.
    if (n < 1 + 5 + 1 + 6 || name[0] != '.' || name[n - 7] != '.')
        return false;
    for (std::size_t i = n - 6; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    std::string ext = name.substr(n - 11, 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".xls" && n - 11 > 1;
}

}  // namespace

// fat has one entry per sector in file order, so fat.size() is the number the next sector gets,
// and sector n lies at offset (n + 1) * 512, after the header. outbuf and direct writes must
// therefore reach the file in exactly the order in which numbers were given out.
struct olestorage::Impl {
    std::string target;
    std::string temp;
    int fd = -1;
    bool failed = false;
    std::string error;
    std::vector<StreamRec> streams;
    std::vector<std::uint32_t> fat;  // next-sector links of every sector written so far
    std::string outbuf;              // sectors not yet handed to the file, in sector order
    std::uint64_t flushed = kSectorSize;  // file offset where outbuf begins (the header comes last)

    void fail(const std::string& text)
    {
        // Keeps the first error, since later ones are often only its consequences.
        if (!failed) {
            failed = true;
            error = text;
        }
    }

    // Writes bytes at the end of what the file holds so far.
    bool write_out(const char* data, std::size_t size)
    {
        // pwrite may take only part of the data or be interrupted by a signal, so the loop goes on
        // from what was written. Once failed is set nothing more is written.
        std::size_t done = 0;
        while (!failed && done < size) {
            ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(flushed + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno_text("write to " + temp, errno));
            } else if (n == 0) {
                fail("write to " + temp + ": nothing written");
            } else {
                done += static_cast<std::size_t>(n);
            }
        }
        flushed += size;
        return !failed;
    }

    bool flush()
    {
        write_out(outbuf.data(), outbuf.size());
        outbuf.clear();
        return !failed;
    }

    // Appends one sector (data padded with zeros) and returns its number.
    std::uint32_t emit(const char* data, std::size_t n, std::uint32_t link = kEndOfChain)
    {
        // The number is taken before the entry is added. The link starts as the end of a chain,
        // and the caller changes it when another sector follows.
        auto no = static_cast<std::uint32_t>(fat.size());
        fat.push_back(link);
        outbuf.append(data, n);
        outbuf.append(kSectorSize - n, '\0');
        if (outbuf.size() >= kFlushAt)
            flush();
        return no;
    }

    // Appends `count` whole sectors of a stream, written from the caller's bytes without a copy.
    void append_run(StreamRec& s, const char* data, std::size_t count)
    {
        // Runs under 4096 bytes are cheaper to copy into outbuf than to write singly. A count of 0
        // also ends here, before the arithmetic below that needs at least one sector.
        if (count < 8) {
            for (std::size_t k = 0; k < count; ++k)
                append_to_chain(s, data + k * kSectorSize, kSectorSize);
            return;
        }
        // The buffered sectors have lower numbers and must be in the file before the run is
        // written directly behind them.
        flush();
        auto first = static_cast<std::uint32_t>(fat.size());
        // Links the run in advance: with first 10 and count 8, sectors 10 to 16 point to 11 to 17,
        // and sector 17 ends the chain.
        for (std::size_t k = 0; k < count; ++k)
            fat.push_back(k + 1 < count ? first + static_cast<std::uint32_t>(k) + 1 : kEndOfChain);
        if (s.first == kEndOfChain)
            s.first = first;
        else
            fat[s.last] = first;
        s.last = first + static_cast<std::uint32_t>(count) - 1;
        write_out(data, count * kSectorSize);
    }

    // Takes at most one sector of data; emit pads a shorter piece with zeros. Only the last piece
    // of a stream may be short, or the padding would end up inside its data.
    void append_to_chain(StreamRec& s, const char* data, std::size_t n)
    {
        std::uint32_t no = emit(data, n);
        if (s.first == kEndOfChain)
            s.first = no;
        else
            fat[s.last] = no;
        s.last = no;
    }

    // Moves a stream from memory to regular sectors once it reaches the cutoff, and for good. With
    // 5000 bytes pending, 9 sectors (4608 bytes) are written and 392 bytes stay.
    void spill(StreamRec& s)
    {
        s.spilled = true;
        std::size_t full = s.pending.size() / kSectorSize * kSectorSize;
        for (std::size_t at = 0; at < full; at += kSectorSize)
            append_to_chain(s, s.pending.data() + at, kSectorSize);
        s.pending.erase(0, full);
    }

    void finish_stream(StreamRec& s)
    {
        // Only a spilled stream writes its tail here. A small one keeps its bytes in pending for
        // complete() to place in the mini stream.
        if (s.spilled && !s.pending.empty()) {
            append_to_chain(s, s.pending.data(), s.pending.size());
            s.pending.clear();
        }
        s.open = false;
        // Detaches the handle, so later calls on that olestream return kNotOpen instead of
        // reaching a finished stream.
        if (s.handle) {
            s.handle->storage_ = nullptr;
            s.handle->index_ = -1;
            s.handle = nullptr;
        }
    }

    // Writes a chain of sectors from a byte string; returns its first sector (kEndOfChain when empty).
    std::uint32_t emit_chain(const std::string& bytes)
    {
        std::uint32_t first = kEndOfChain, prev = kEndOfChain;
        for (std::size_t at = 0; at < bytes.size(); at += kSectorSize) {
            std::uint32_t no = emit(bytes.data() + at, std::min<std::size_t>(kSectorSize, bytes.size() - at));
            if (prev == kEndOfChain)
                first = no;
            else
                fat[prev] = no;
            prev = no;
        }
        return first;
    }

    // Does nothing after a successful complete(), which leaves fd at -1 and temp empty; otherwise
    // it removes the unfinished file.
    void discard()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        if (!temp.empty())
            ::unlink(temp.c_str());
        temp.clear();
    }

    int complete();
};

namespace {

// Names must be at most 31 units, so that the name and its terminating zero fit the 64 bytes in
// front of the length field.
std::string dir_entry(const std::u16string& name, int type, int color, std::uint32_t left, std::uint32_t right,
                      std::uint32_t child, std::uint32_t start, std::uint64_t size)
{
    std::string e(128, '\0');
    for (std::size_t i = 0; i < name.size(); ++i)
        put16(e, 2 * i, name[i]);
    // The length is in bytes and counts the terminating zero: Book gives 10.
    put16(e, 64, static_cast<std::uint32_t>((name.size() + 1) * 2));
    e[66] = static_cast<char>(type);
    e[67] = static_cast<char>(color);
    put32(e, 68, left);
    put32(e, 72, right);
    put32(e, 76, child);
    put32(e, 116, start);
    // 32 bits are enough for a stream, as olestream::write refuses to go beyond kMaxStreamSize.
    put32(e, 120, static_cast<std::uint32_t>(size));
    return e;
}

struct TreeNode {
    std::uint32_t left = kNoStream, right = kNoStream;
    int depth = 0;
};

// Builds a balanced tree over sorted[lo, hi) and returns its root's directory id. Every level but the
// deepest is full, so colouring the deepest level red (when it is not full) keeps the red-black rules.
std::uint32_t build_tree(const std::vector<std::uint32_t>& sorted, int lo, int hi, int depth,
                         std::vector<TreeNode>& nodes, int& maxDepth)
{
    if (lo >= hi)
        return kNoStream;
    // Takes the lower middle, so the two halves differ by at most one entry. Four entries give a
    // root at index 1, with index 0 to its left, index 2 to its right and index 3 below that.
    int mid = lo + (hi - lo - 1) / 2;
    std::uint32_t id = sorted[mid];
    nodes[id].depth = depth;
    maxDepth = std::max(maxDepth, depth);
    nodes[id].left = build_tree(sorted, lo, mid, depth + 1, nodes, maxDepth);
    nodes[id].right = build_tree(sorted, mid + 1, hi, depth + 1, nodes, maxDepth);
    return id;
}

}  // namespace

int olestorage::Impl::complete()
{
    // Streams the caller left open are finished first, so that their tails are in sectors before
    // anything else is appended.
    for (auto& s : streams)
        if (s.open)
            finish_stream(s);

    // Mini stream: the small streams one after the other, each padded to whole mini sectors.
    std::string mini;
    std::vector<std::uint32_t> minifat;
    // Holds a regular sector number for a spilled stream and a mini sector number for a small one;
    // a reader tells them apart by comparing the size with the cutoff. An empty stream keeps
    // kEndOfChain.
    std::vector<std::uint32_t> starts(streams.size(), kEndOfChain);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        StreamRec& s = streams[i];
        if (s.spilled) {
            starts[i] = s.first;
            continue;
        }
        if (s.pending.empty())
            continue;
        auto first = static_cast<std::uint32_t>(minifat.size());
        // Rounds up: 100 bytes take 2 mini sectors, the second padded with 28 zeros. The padding
        // keeps every stream's start at its mini sector number times 64.
        std::size_t count = (s.pending.size() + kMiniSectorSize - 1) / kMiniSectorSize;
        for (std::size_t k = 0; k < count; ++k)
            minifat.push_back(k + 1 < count ? first + static_cast<std::uint32_t>(k) + 1 : kEndOfChain);
        mini += s.pending;
        mini.append(count * kMiniSectorSize - s.pending.size(), '\0');
        starts[i] = first;
        s.pending.clear();
        s.pending.shrink_to_fit();
    }
    // The mini stream is itself stored in regular sectors, as a chain that the root entry points
    // to.
    std::uint32_t miniStart = emit_chain(mini);
    std::string minifatBytes;
    if (!minifat.empty()) {
        // Rounded up to whole sectors, with the rest marked free: 130 entries become 256.
        std::size_t n = (minifat.size() + kEntriesPerSector - 1) / kEntriesPerSector * kEntriesPerSector;
        minifatBytes.assign(n * 4, '\0');
        for (std::size_t k = 0; k < n; ++k)
            put32(minifatBytes, 4 * k, k < minifat.size() ? minifat[k] : kFreeSect);
    }
    std::uint32_t minifatStart = emit_chain(minifatBytes);
    auto minifatSectors = static_cast<std::uint32_t>(minifatBytes.size() / kSectorSize);

    // Directory: the root entry, then one entry per stream, in a red-black tree under the root.
    std::vector<std::uint32_t> sorted;
    for (std::size_t i = 0; i < streams.size(); ++i)
        sorted.push_back(static_cast<std::uint32_t>(i + 1));
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
        return name_less(streams[a - 1].name, streams[b - 1].name);
    });
    std::vector<TreeNode> nodes(streams.size() + 1);
    int maxDepth = 0;
    std::uint32_t top = build_tree(sorted, 0, static_cast<int>(sorted.size()), 0, nodes, maxDepth);
    // True when the deepest level is full too: 3 entries reach depth 1 and 3 + 1 equals 4. With 4
    // entries the depth is 2 and 5 is not 8, so the deepest entry is coloured red (0).
    bool perfect = sorted.size() + 1 == (std::size_t{1} << (maxDepth + 1));
    std::string dir = dir_entry(u"Root Entry", 5, 1, kNoStream, kNoStream, top, miniStart, mini.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const TreeNode& n = nodes[i + 1];
        int color = (!perfect && n.depth == maxDepth && maxDepth > 0) ? 0 : 1;
        dir += dir_entry(streams[i].name, 2, color, n.left, n.right, kNoStream, starts[i], streams[i].size);
    }
    // A sector holds four entries, so the last one is filled up with unused entries that link to
    // nothing.
    while (dir.size() % kSectorSize != 0) {
        std::string unused(128, '\0');
        put32(unused, 68, kNoStream);
        put32(unused, 72, kNoStream);
        put32(unused, 76, kNoStream);
        dir += unused;
    }
    std::uint32_t dirStart = emit_chain(dir);

    // Allocation table: enough FAT sectors to describe every sector, themselves and the DIFAT included.
    auto used = static_cast<std::uint32_t>(fat.size());
    std::uint32_t fatCount = 0, difatCount = 0;
    // The tables also take up sectors that they must describe, so the counts are recomputed until
    // they stop changing. With 128 sectors in use, the first pass gives 1 table sector, the second
    // finds 129 to describe and gives 2, and the third confirms 2.
    for (;;) {
        std::uint32_t f = (used + fatCount + difatCount + kEntriesPerSector - 1) / kEntriesPerSector;
        // Beyond the 109 numbers in the header, each extra sector holds 127 and a link to the
        // next. 110 table sectors therefore need one extra sector.
        std::uint32_t d = f > kHeaderDifat ? (f - kHeaderDifat + kEntriesPerSector - 2) / (kEntriesPerSector - 1) : 0;
        if (f == fatCount && d == difatCount)
            break;
        fatCount = f;
        difatCount = d;
    }
    std::uint32_t fatStart = used;
    std::uint32_t difatStart = used + fatCount;
    // The table sectors must have their own entries before the table is turned into bytes below.
    for (std::uint32_t k = 0; k < fatCount; ++k)
        fat.push_back(kFatSect);
    for (std::uint32_t k = 0; k < difatCount; ++k)
        fat.push_back(kDifSect);
    // One buffer can serve all the table sectors, because each pass overwrites all 128 entries.
    std::string sector(kSectorSize, '\0');
    for (std::uint32_t k = 0; k < fatCount; ++k) {
        for (std::uint32_t e = 0; e < kEntriesPerSector; ++e) {
            std::size_t at = std::size_t{k} * kEntriesPerSector + e;
            put32(sector, 4 * e, at < fat.size() ? fat[at] : kFreeSect);
        }
        // Added directly and not through emit(), which would append a second entry to fat for a
        // sector already counted.
        outbuf += sector;
        if (outbuf.size() >= kFlushAt)
            flush();
    }
    for (std::uint32_t k = 0; k < difatCount; ++k) {
        for (std::uint32_t e = 0; e < kEntriesPerSector - 1; ++e) {
            // Continues where the header's list stops: the first entry of the first extra sector
            // is number 109, counted from 0.
            std::uint32_t idx = kHeaderDifat + k * (kEntriesPerSector - 1) + e;
            put32(sector, 4 * e, idx < fatCount ? fatStart + idx : kFreeSect);
        }
        put32(sector, kSectorSize - 4, k + 1 < difatCount ? difatStart + k + 1 : kEndOfChain);
        outbuf += sector;
    }
    // Everything buffered must be out before flushed is set back to 0 for the header.
    flush();

    std::string header(kSectorSize, '\0');
    static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header.data(), kSignature, 8);
    put16(header, 24, 0x003E);  // minor version
    put16(header, 26, 0x0003);  // major version 3: 512-byte sectors
    put16(header, 28, 0xFFFE);  // little-endian
    // The shifts are powers of two and must agree with the size constants: 1 << 9 is 512 and 1 <<
    // 6 is 64.
    put16(header, 30, 9);       // sector shift
    put16(header, 32, 6);       // mini sector shift
    put32(header, 44, fatCount);
    put32(header, 48, dirStart);
    put32(header, 56, kMiniCutoff);
    put32(header, 60, minifatSectors ? minifatStart : kEndOfChain);
    put32(header, 64, minifatSectors);
    put32(header, 68, difatCount ? difatStart : kEndOfChain);
    put32(header, 72, difatCount);
    for (std::uint32_t k = 0; k < kHeaderDifat; ++k)
        put32(header, 76 + 4 * k, k < fatCount ? fatStart + k : kFreeSect);
    outbuf = header;
    // The header goes into the space left free at the start of the file. It comes last because it
    // needs the positions and counts of all the tables.
    flushed = 0;
    flush();

    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (!failed && ::fsync(fd) != 0)
        fail(errno_text("flush " + temp, errno));
    if (::close(fd) != 0 && !failed)
        fail(errno_text("close " + temp, errno));
    // Set even when close reported an error, since Linux has released the descriptor anyway and
    // discard() must not close it again.
    fd = -1;
    // The temporary file is in the target's folder, so the rename replaces the target in one step.
    // Until then an existing target is untouched.
    if (!failed && std::rename(temp.c_str(), target.c_str()) != 0)
        fail(errno_text("rename " + temp + " to " + target, errno));
    if (failed) {
        discard();
        return kWriteError;
    }
    temp.clear();
    return 0;
}

olestorage::olestorage() : d_(std::make_unique<Impl>()) {}

olestorage::~olestorage()
{
    // Streams may outlive the storage, so their pointers to it are cleared here. A storage
    // destroyed without close() drops its temporary file and does not create or change the target.
    for (auto& s : d_->streams)
        if (s.handle) {
            s.handle->storage_ = nullptr;
            s.handle->index_ = -1;
        }
    d_->discard();
}

namespace {
// The process's file-mode creation mask, as the kernel reports it in /proc/self/status.
bool process_umask(mode_t* mask)
{
    FILE* f = std::fopen("/proc/self/status", "re");
    if (!f)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        unsigned value = 0;
        // The value is octal, as in 0022. When the file cannot be opened or has no such line, the
        // function returns false and mask is left alone.
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            *mask = mode_t(value & 0777);
            found = true;
        }
    }
    std::fclose(f);
    return found;
}
}  // namespace

int olestorage::open(const std::string& filename)
{
    if (filename.empty()) {
        d_->error = "no file name";
        return kNoName;
    }
    // The refused call changes only the error text; the file being written carries on.
    if (is_open()) {
        d_->error = "a file is open already";
        return kAlreadyOpen;
    }
    struct stat st {};
    if (::stat(filename.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            d_->error = filename + " is a folder";
            return kCannotCreate;
        }
        // Renaming onto a file needs write access to the folder only, so without this check a
        // read-only target would be replaced.
        if (::access(filename.c_str(), W_OK) != 0) {
            d_->error = errno_text(filename, errno);
            return kCannotCreate;
        }
    }
    std::string dir = ".", base = filename;
    auto slash = filename.rfind('/');
    if (slash != std::string::npos) {
        // Keeps the root folder as a slash: /a.xls splits into / and a.xls, while a plain a.xls
        // keeps the current folder.
        dir = slash == 0 ? "/" : filename.substr(0, slash);
        base = filename.substr(slash + 1);
    }
    if (base.empty()) {
        d_->error = filename + " names no file";
        return kCannotCreate;
    }
    remove_leftovers(dir);
    // out/a.xls becomes out/.a.xls.XXXXXX, and mkstemp replaces the six X in place, so tmpl then
    // holds the real name.
    std::string tmpl = (dir == "/" ? std::string("/") : dir + "/") + "." + base + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        d_->error = errno_text("cannot create a file in " + dir, errno);
        return kCannotCreate;
    }
    leftovers::hold(fd);  // while this run writes, no other run takes the file for a leftover
    // mkstemp creates the file for its owner only; give it the mode a new file normally gets, or the
    // mode of the file it replaces.
    // The mask is read without setting it: setting it, even for a moment, would change it for every
    // thread of the process. When it cannot be read the file stays for its owner only.
    mode_t mask = 0;
    // For a new file with mask 022 the mode becomes 0644.
    if (::stat(filename.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    else if (process_umask(&mask))
        ::fchmod(fd, 0666 & ~mask);
    // Starts from a fresh state only after all checks have passed, dropping the streams and error
    // text of an earlier file.
    d_ = std::make_unique<Impl>();
    d_->target = filename;
    d_->temp = tmpl;
    d_->fd = fd;
    return 0;
}

int olestorage::remove_leftovers(const std::string& dir)
{
    return leftovers::sweep(dir, is_workbook_temp);
}

int olestorage::close()
{
    if (!is_open())
        return 0;
    // After a write error there is nothing worth completing: the streams are detached, the
    // temporary file is deleted and an existing target stays as it was. Closing again then returns
    // 0.
    if (d_->failed) {
        for (auto& s : d_->streams)
            if (s.open)
                d_->finish_stream(s);
        d_->discard();
        return kWriteError;
    }
    return d_->complete();
}

bool olestorage::is_open() const { return d_->fd >= 0; }

const std::string& olestorage::error_text() const { return d_->error; }

olestream::olestream() = default;

olestream::~olestream() { close(); }

int olestream::open(olestorage& storage, const std::string& name)
{
    // A handle serves one stream at a time, so opening it again finishes the previous stream
    // first, even if the new name is then refused.
    close();
    if (!storage.is_open())
        return kNotOpen;
    std::u16string wide = codepage::utf8_to_utf16(name);
    // The limit of 31 counts UTF-16 units, not UTF-8 bytes, so the name is converted before it is
    // checked.
    if (wide.empty() || wide.size() > 31 || wide.find_first_of(u"/\\:!") != std::u16string::npos)
        return kBadName;
    auto& impl = *storage.d_;
    // Closed streams stay in the list until the storage is done, so their names cannot be used
    // again either.
    for (const auto& s : impl.streams) {
        if (!name_less(s.name, wide) && !name_less(wide, s.name))
            return kDuplicate;
    }
    StreamRec rec;
    rec.name = wide;
    rec.open = true;
    rec.handle = this;
    impl.streams.push_back(std::move(rec));
    storage_ = &storage;
    // An index is kept, not a pointer, because adding further streams may move the records in
    // memory.
    index_ = static_cast<int>(impl.streams.size()) - 1;
    return 0;
}

long long olestream::write(const void* data, std::size_t size)
{
    if (!storage_ || index_ < 0)
        return kNotOpen;
    auto& impl = *storage_->d_;
    if (impl.failed)
        return kWriteError;
    StreamRec& s = impl.streams[static_cast<std::size_t>(index_)];
    // Checked before any bytes are taken, so a refused write leaves the stream as it was.
    if (s.size + size > kMaxStreamSize)
        return kTooLarge;
    const char* p = static_cast<const char*>(data);
    s.size += size;
    if (!s.spilled) {
        s.pending.append(p, size);
        if (s.pending.size() >= kMiniCutoff)
            impl.spill(s);
    } else {
        std::size_t at = 0;
        // Bytes left from earlier writes go first, to keep the order. With 100 pending and 2000
        // written, 412 complete a sector, 1536 go out as 3 whole sectors and 52 stay pending.
        if (!s.pending.empty()) {
            std::size_t take = std::min<std::size_t>(size, kSectorSize - s.pending.size());
            s.pending.append(p, take);
            at = take;
            if (s.pending.size() == kSectorSize) {
                impl.append_to_chain(s, s.pending.data(), kSectorSize);
                s.pending.clear();
            }
        }
        std::size_t whole = (size - at) / kSectorSize;
        impl.append_run(s, p + at, whole);
        at += whole * kSectorSize;
        s.pending.append(p + at, size - at);
    }
    // Sectors are buffered for all streams together, so the error may concern bytes accepted by an
    // earlier write or another stream.
    if (impl.failed)
        return kWriteError;
    return static_cast<long long>(size);
}

int olestream::close()
{
    if (!storage_ || index_ < 0)
        return kNotOpen;
    auto& impl = *storage_->d_;
    // If writing the tail fails, this still returns 0; the failure is recorded in the storage and
    // olestorage::close() reports it.
    impl.finish_stream(impl.streams[static_cast<std::size_t>(index_)]);
    return 0;
}

bool olestream::is_open() const { return storage_ != nullptr && index_ >= 0; }

}  // namespace rt
