// Zip files through libzip, read and written through the file layer: a pack is opened as any
// other input (regular files only) and written as any archive is (unnamed until complete, flushed,
// then named in one step). Entry names are only ever looked up, never used as paths on disk.
#pragma once

#include "File.h"
#include "Rewrite.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct zip;

namespace sfx {

// What is handed an entry's data, a piece at a time.
using PieceSink = std::function<void(std::span<const std::uint8_t>)>;

class ZipReader {
  public:
    // Opens `path`; a file that is not a zip, or whose directory is not consistent (duplicate
    // names among them), is refused with an error naming it.
    explicit ZipReader(const std::string& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const std::string& path() const { return path_; }
    // The names of all entries, as stored; one by one.
    std::vector<std::string> names() const;
    std::uint64_t count() const;
    std::string name(std::uint64_t index) const;
    // The entry of that exact name, if the zip holds one.
    std::optional<std::uint64_t> find(const std::string& name) const;
    // The size the zip's directory gives for the entry's data once uncompressed.
    std::uint64_t size(std::uint64_t index) const;
    // Hands the entry's data to `sink` in pieces of at most 1 MiB; throws when the data is
    // encrypted, ends early, goes on past its size or fails its checksum.
    void read(std::uint64_t index, const PieceSink& sink) const;
    // The entry's data as a stream read as it is consumed, with read()'s checks, thrown as
    // sfx::Error from the read that finds the fault; `seen`, when given, is handed each piece as
    // it is read.
    std::unique_ptr<std::istream> stream(std::uint64_t index, PieceSink seen = {}) const;

  private:
    struct Source;
    std::string path_;
    std::unique_ptr<Source> source_;
    zip* zip_ = nullptr;
};

class ZipWriter {
  public:
    explicit ZipWriter(std::string target);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds an entry whose data is `head` (a wave's header: at most kMaxHead bytes, kept here)
    // followed by `body`, deflated or stored. The body is read only when the zip is written, so
    // what it refers to must live until then.
    static constexpr std::size_t kMaxHead = 64;
    void add(const std::string& name, std::span<const std::uint8_t> head, SoundBytes body,
             bool deflate = true);
    // Deflates at the fastest level: for a zip that is read back by us alone, where time counts
    // more than size (the way back of an apply).
    void fastest() { level_ = 1; }
    // Writes the zip over the target, through an atomic replace.
    void write();
    // Writes the zip under the first name names(0), names(1), ... (in the target's folder; an
    // empty name: none is left) that nothing has yet, or whose file `reusable` says may go (one of
    // ours that an interrupted run left); returns it. Never replaces anything else, and never
    // follows a link or enters a folder that has one of the names.
    std::string write_new(const std::function<std::string(std::size_t)>& names,
                          const std::function<bool(const std::string&)>& reusable = {});

  private:
    struct Entry;
    struct Target;
    void write_to(Target& target);

    std::string target_;
    std::list<Entry> entries_; // their addresses stay put until the zip is written
    std::uint32_t level_ = 0;  // libzip's default
};

} // namespace sfx
