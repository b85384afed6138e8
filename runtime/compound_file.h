// Compound-file output of the run time: a small writer of the published compound file format
// (version 3, 512-byte sectors) with the storage and stream operations the spreadsheet writer needs.
//
//   rt::olestorage stg;  stg.open(path)            -> 0, or negative when the file cannot be written
//   rt::olestream st;    st.open(stg, "Workbook")  -> 0, or negative
//   st.write(bytes) ...; st.close(); stg.close()    -> 0, or negative on a write error
//
// Streams live in the root storage. Nothing reaches `path` before `close` of the storage succeeds: the
// file is written under a temporary name in the same folder and renamed into place at the end, so a
// failed export never leaves a half-written file and never destroys an existing one. Stream data goes
// to the temporary file as it is written (memory stays small for large streams); streams under 4,096
// bytes end up in the mini stream. This header uses only the standard library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rt {

class olestream;

class olestorage {
public:
    // Failure codes of open (all negative).
    static constexpr int kNoName = -1;        // empty file name
    static constexpr int kAlreadyOpen = -2;   // this object holds an open file already
    static constexpr int kCannotCreate = -3;  // the folder cannot take the file (missing, not writable, a directory in the way)
    // Failure code of close.
    static constexpr int kWriteError = -5;    // writing, flushing or renaming failed; the target is untouched

    olestorage();
    ~olestorage();  // abandons an unclosed file: the temporary file is removed, the target left as it was
    olestorage(const olestorage&) = delete;
    olestorage& operator=(const olestorage&) = delete;

    // Prepares `filename` (UTF-8 path) for writing a new compound file that replaces any file of that name
    // at close. Returns 0 or a negative code.
    int open(const std::string& filename);
    // Closes open streams, completes the file and moves it into place. Returns 0, or kWriteError (the
    // target is then untouched). A storage that is not open returns 0 and does nothing.
    int close();
    bool is_open() const;
    // Removes from folder `dir` the temporary files of workbook exports that were killed before they
    // ended (open does it for the folder it writes into). Returns how many.
    static int remove_leftovers(const std::string& dir);
    // A readable description of the last failure of open, close or a stream write (empty when none).
    const std::string& error_text() const;

    struct Impl;

private:
    friend class olestream;
    std::unique_ptr<Impl> d_;
};

class olestream {
public:
    static constexpr int kNotOpen = -1;      // the storage is not open, or this stream is not open
    static constexpr int kBadName = -2;      // empty, longer than 31 characters, or holding / \ : !
    static constexpr int kDuplicate = -3;    // the storage already holds a stream of that name
    static constexpr int kWriteError = -5;   // writing to the file failed (see the storage's error text)
    static constexpr int kTooLarge = -6;     // the stream would pass the format's 2 GB limit

    olestream();
    ~olestream();  // closes the stream if still open
    olestream(const olestream&) = delete;
    olestream& operator=(const olestream&) = delete;

    // Creates stream `name` (UTF-8) in the root of `storage` for writing. Returns 0 or a negative code.
    int open(olestorage& storage, const std::string& name);
    // Appends bytes at the end of the stream. Returns the number of bytes written, or a negative code.
    long long write(const void* data, std::size_t size);
    long long write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Ends the stream. Returns 0, or a negative code when it was not open.
    int close();
    bool is_open() const;

private:
    friend class olestorage;
    olestorage* storage_ = nullptr;
    int index_ = -1;
};

}  // namespace rt
