#include "Rewrite.h"

#include "Error.h"
#include "File.h"

#include <algorithm>

namespace sfx {

namespace {

// Entries before l must lie before the sound, entries after it behind it: only then do the kept
// and the moved offsets still point at their own samples. The layout's order rule holds that for
// every sound at once.
void check_order(const Directory& dir, std::uint64_t file_size, const std::string& archive) {
    const auto layout = analyse_layout(dir, file_size);
    if (layout.layout == Layout::OutOfOrder || layout.layout == Layout::Overlapping)
        throw Error(archive + ": the sounds are out of directory order or overlap (" +
                    layout.detail + "); the archive cannot be rewritten");
}

class StatusLine {
  public:
    StatusLine(const RewriteStatus& status, std::uint64_t total) : status_(status), total_(total) {}
    // A text that is only shown with its first dot is set without showing it.
    void set(std::string text, bool visible = true) {
        text_ = std::move(text);
        if (visible) show();
    }
    void dot() {
        if (text_.size() < kMaxStatus) text_ += '.';
        show();
    }
    void advance(std::uint64_t bytes) { done_ += bytes; }

  private:
    void show() {
        if (status_) status_(text_, done_, total_);
    }
    const RewriteStatus& status_;
    std::string text_;
    std::uint64_t done_ = 0, total_;
};

// Copies [from, from + length) in chunks, one dot each. The tail copy reads until a chunk comes
// back short, so it shows a dot even for nothing, and one more after an exact multiple.
void copy_chunks(const File& in, std::uint64_t from, File& out, std::uint64_t to,
                 std::uint64_t length, StatusLine& line, bool until_short) {
    std::uint64_t n = kRewriteChunk;
    while (until_short ? n == kRewriteChunk : length > 0) {
        line.dot();
        n = std::min(length, kRewriteChunk);
        copy_range(in, from, out, to, n);
        out.start_writeback(); // the disk works while the next chunk is copied
        from += n;
        to += n;
        length -= n;
        line.advance(n);
    }
}

void write_sound(File& out, std::uint64_t at, const SoundBytes& bytes) {
    if (bytes.file)
        copy_range(*bytes.file, bytes.offset, out, at, bytes.length);
    else
        out.write_at(at, bytes.memory);
}

// Writes the archive with entry l replaced by `entry` and its place filled by `bytes`.
Directory rewrite(File& in, Directory dir, std::uint32_t l, const RECORD& entry,
                  const SoundBytes& bytes, const RewriteStatus& status) {
    const std::string archive = in.path();
    const std::uint64_t size = in.size();
    const auto n = std::uint32_t(dir.records.size());
    check_order(dir, size, archive);

    const RECORD old = dir.records[l];
    const std::uint64_t dir_end = directory_end(n);
    const std::uint64_t old_end = std::uint64_t(old.offset) + std::uint64_t(old.length);
    const bool last = l == n - 1;
    const std::uint64_t tail = last ? 0 : size - old_end;
    const std::uint64_t new_size = std::uint64_t(old.offset) + bytes.size() + tail;
    if (new_size > kMaxArchiveSize)
        throw Error(archive + ": with the new sound the archive would pass 2 GiB, the most its "
                              "offsets allow");

    const std::int64_t diff = std::int64_t(old.length) - std::int64_t(entry.length);
    dir.records[l] = entry;
    for (std::uint32_t k = l + 1; k < n; ++k)
        dir.records[k].offset = std::int32_t(dir.records[k].offset - diff);

    const std::uint64_t prior = std::uint64_t(old.offset) - dir_end;
    StatusLine line(status, prior + bytes.size() + tail);
    AtomicFile out(archive);
    std::vector<std::uint8_t> head(dir_end);
    in.read_exact_at(0, std::span(head.data(), kHeaderSize)); // copied unchanged
    line.set("Correcting and saving header.");
    for (std::uint32_t k = 0; k < n; ++k) {
        const auto rb = encode_record(dir.records[k]);
        std::copy(rb.begin(), rb.end(),
                  head.begin() + std::ptrdiff_t(kHeaderSize + k * kRecordSize));
    }
    out.file().write_at(0, head);

    if (prior > 0) {
        line.set("Saving prior data", false);
        copy_chunks(in, dir_end, out.file(), dir_end, prior, line, false);
    }
    line.set("Saving new data.");
    write_sound(out.file(), std::uint64_t(old.offset), bytes);
    line.advance(bytes.size());
    if (!last) {
        line.set("Saving post data", false);
        copy_chunks(in, old_end, out.file(), std::uint64_t(old.offset) + bytes.size(), tail, line,
                    true);
    }
    in.close(); // no handle of ours stays open on the archive while it is replaced
    out.commit("Failed to rename file new.sfx");
    return dir;
}

} // namespace

RECORD ReplacedEntry(const RECORD& old, const WaveFormat& format, std::uint64_t length) {
    RECORD r = old;
    r.length = std::int32_t(length);
    r.sps = std::int32_t(format.rate);
    r.abps = std::int32_t(format.byte_rate);
    r.format = format.format;
    r.monost = format.channels;
    r.blocka = format.block_align;
    r.bitps = format.bits;
    r.unk = std::int32_t(format.extra); // zero-extended
    return r;
}

Directory RewriteArchive(const std::string& archive, std::uint32_t l, const WaveFormat& format,
                         std::span<const std::uint8_t> samples, const RewriteStatus& status) {
    File in(archive, File::Mode::Read);
    const Directory dir = read_directory(in, archive);
    if (l >= dir.records.size()) throw no_such_sound(archive, l, dir);
    return rewrite(in, dir, l, ReplacedEntry(dir.records[l], format, samples.size()), samples,
                   status);
}

Directory RewriteArchive(const std::string& archive, std::uint32_t l, const RECORD& entry,
                         const SoundBytes& bytes, const RewriteStatus& status) {
    File in(archive, File::Mode::Read);
    const Directory dir = read_directory(in, archive);
    if (l >= dir.records.size()) throw no_such_sound(archive, l, dir);
    const bool last = l + 1 == dir.records.size();
    if (entry.offset != dir.records[l].offset || entry.length < 0 ||
        bytes.size() < std::uint64_t(entry.length) ||
        (!last && bytes.size() != std::uint64_t(entry.length)))
        throw Error(archive + ": the entry for sound " + std::to_string(l) +
                    " does not fit its place or its samples");
    return rewrite(in, dir, l, entry, bytes, status);
}

} // namespace sfx
