#include "Rewrite.h"

#include "Error.h"
#include "File.h"

#include <algorithm>
#include <optional>

namespace sfx {

namespace {

// Entries before a replaced sound must lie before it, entries after it behind it: only then do the
// kept and the moved offsets still point at their own samples. The layout's order rule holds that
// for every sound at once.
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
    if (bytes.file) {
        copy_range(*bytes.file, bytes.offset, out, at, bytes.length);
    } else if (!bytes.path.empty()) {
        const File in(bytes.path, File::Mode::Read);
        copy_range(in, bytes.offset, out, at, bytes.length);
    } else {
        out.write_at(at, bytes.memory);
    }
}

bool is_last(const Directory& dir, std::uint32_t number) {
    return std::size_t(number) + 1 == dir.records.size();
}

// The replacements in archive order, each checked against the directory.
std::vector<const Replacement*> in_order(const Directory& dir,
                                         std::span<const Replacement> replacements,
                                         const std::string& archive) {
    std::vector<const Replacement*> order;
    for (const Replacement& r : replacements)
        order.push_back(&r);
    std::sort(order.begin(), order.end(),
              [](const Replacement* a, const Replacement* b) { return a->number < b->number; });
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Replacement& r = *order[i];
        const std::string sound = "sound " + std::to_string(r.number);
        if (r.number >= dir.records.size()) throw no_such_sound(archive, r.number, dir);
        if (i > 0 && order[i - 1]->number == r.number)
            throw Error(archive + ": " + sound + " is replaced twice in one rewrite");
        const auto length = std::uint64_t(std::max(r.entry.length, 0));
        if (r.entry.length < 0 || r.bytes.size() < length ||
            (!is_last(dir, r.number) && r.bytes.size() != length))
            throw Error(archive + ": the entry for " + sound + " does not fit its samples");
    }
    return order;
}

std::uint64_t size_after(const Directory& dir, std::uint64_t file_size,
                         const std::vector<const Replacement*>& order) {
    std::int64_t shift = 0; // how far the bytes after the last replaced sound so far have moved
    for (const Replacement* r : order) {
        const RECORD& old = dir.records[r->number];
        if (is_last(dir, r->number))
            return std::uint64_t(std::int64_t(old.offset) + shift) + r->bytes.size();
        shift += std::int64_t(r->bytes.size()) - std::int64_t(old.length);
    }
    return std::uint64_t(std::int64_t(file_size) + shift);
}

// The directory once `order` is written: each replaced entry as given at its moved offset, every
// other entry moved by the differences before it.
Directory moved_directory(Directory dir, const std::vector<const Replacement*>& order) {
    std::int64_t shift = 0;
    std::size_t next = 0;
    for (std::uint32_t k = 0; k < dir.records.size(); ++k) {
        RECORD& r = dir.records[k];
        const std::int32_t old_offset = r.offset, old_length = r.length;
        if (next < order.size() && order[next]->number == k) r = order[next++]->entry;
        r.offset = std::int32_t(old_offset + shift);
        shift += std::int64_t(r.length) - old_length;
    }
    return dir;
}

// Writes the archive with the replacements of `order` (checked by in_order), reading it through
// the lock's handle; puts it in the archive's place, or with `staged` under that name.
Directory write_rewritten(ArchiveLock& lock, const Directory& dir,
                          const std::vector<const Replacement*>& order,
                          const RewriteStatus& status, const std::string& staged) {
    const File& in = lock.file();
    const std::string archive = lock.path();
    const std::uint64_t size = in.size();
    check_order(dir, size, archive);
    const std::uint64_t new_size = size_after(dir, size, order);
    if (new_size > kMaxArchiveSize)
        throw Error(archive + ": with the new " + (order.size() == 1 ? "sound" : "sounds") +
                    " the archive would pass 2 GiB, the most its offsets allow");
    const Directory moved = moved_directory(dir, order);

    const auto n = std::uint32_t(dir.records.size());
    const std::uint64_t dir_end = directory_end(n);
    StatusLine line(status, new_size - dir_end);
    AtomicFile out(archive, &lock);
    std::vector<std::uint8_t> head(dir_end);
    in.read_exact_at(0, std::span(head.data(), kHeaderSize)); // copied unchanged
    line.set("Correcting and saving header.");
    for (std::uint32_t k = 0; k < n; ++k) {
        const auto rb = encode_record(moved.records[k]);
        std::copy(rb.begin(), rb.end(),
                  head.begin() + std::ptrdiff_t(kHeaderSize + k * kRecordSize));
    }
    out.file().write_at(0, head);

    // The bytes before the first sound keep their places; later ones follow what is written.
    std::uint64_t from = dir_end, to = dir_end;
    for (const Replacement* r : order) {
        const RECORD& old = dir.records[r->number];
        const std::uint64_t between = std::uint64_t(old.offset) - from;
        if (between > 0) {
            line.set(from == dir_end ? "Saving prior data" : "Saving post data", false);
            copy_chunks(in, from, out.file(), to, between, line, false);
        }
        to += between;
        line.set("Saving new data.");
        write_sound(out.file(), to, r->bytes);
        line.advance(r->bytes.size());
        to += r->bytes.size();
        from = std::uint64_t(old.offset) + std::uint64_t(old.length);
    }
    if (!is_last(dir, order.back()->number)) {
        line.set("Saving post data", false);
        copy_chunks(in, from, out.file(), to, size - from, line, true);
    }
    if (staged.empty())
        out.commit("Failed to rename file new.sfx");
    else
        out.stage(staged);
    return moved;
}

Directory rewrite(ArchiveLock& lock, const Directory& dir,
                  const std::vector<const Replacement*>& order, const RewriteStatus& status,
                  const std::string& staged = {}) {
    try {
        return write_rewritten(lock, dir, order, status, staged);
    } catch (const ArchiveChanged&) {
        throw;
    } catch (const Error&) {
        // A program that takes no lock can cut the archive short under our reads: say that it
        // changed rather than that it ends too soon.
        lock.throw_if_changed();
        throw;
    }
}

} // namespace

SoundReader::SoundReader(const SoundBytes& bytes) : bytes_(bytes) {
    if (!bytes.file && !bytes.path.empty()) own_ = File(bytes.path, File::Mode::Read);
}

std::size_t SoundReader::read_at(std::uint64_t at, std::span<std::uint8_t> buf) const {
    const std::uint64_t size = bytes_.size();
    if (at >= size) return 0;
    const auto n = std::size_t(std::min<std::uint64_t>(buf.size(), size - at));
    if (bytes_.file || own_.is_open()) {
        (bytes_.file ? *bytes_.file : own_).read_exact_at(bytes_.offset + at, buf.first(n));
        return n;
    }
    std::copy_n(bytes_.memory.begin() + std::ptrdiff_t(at), n, buf.begin());
    return n;
}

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

std::uint64_t RewrittenSize(const Directory& dir, std::uint64_t file_size,
                            std::span<const Replacement> replacements) {
    return size_after(dir, file_size, in_order(dir, replacements, "the archive"));
}

namespace {

// The lock a rewrite holds: the caller's, or one of its own.
class Held {
  public:
    Held(const std::string& archive, ArchiveLock* lock) {
        if (!lock) lock = &own_.emplace(archive);
        lock_ = lock;
    }
    ArchiveLock& lock() { return *lock_; }
    Directory directory() { return read_directory(lock_->file(), lock_->path()); }

  private:
    std::optional<ArchiveLock> own_;
    ArchiveLock* lock_;
};

} // namespace

namespace {

Directory rewrite_held(Held& held, const std::string& archive,
                       std::span<const Replacement> replacements, const RewriteStatus& status,
                       const Directory* expected, const std::string& staged) {
    const Directory dir = held.directory();
    if (expected &&
        (dir.header.count != expected->header.count || dir.records != expected->records))
        throw ArchiveChanged(archive + ": the archive has changed since its sounds were "
                                       "planned; nothing was written");
    const auto order = in_order(dir, replacements, archive);
    if (order.empty()) return dir;
    return rewrite(held.lock(), dir, order, status, staged);
}

} // namespace

Directory RewriteArchive(const std::string& archive, std::span<const Replacement> replacements,
                         const RewriteStatus& status, const Directory* expected,
                         ArchiveLock* lock) {
    Held held(archive, lock);
    return rewrite_held(held, archive, replacements, status, expected, {});
}

Directory StageRewrite(ArchiveLock& lock, std::span<const Replacement> replacements,
                       const std::string& staged, const RewriteStatus& status,
                       const Directory* expected) {
    Held held(lock.path(), &lock);
    return rewrite_held(held, lock.path(), replacements, status, expected, staged);
}

Directory RewriteArchive(const std::string& archive, std::uint32_t l, const WaveFormat& format,
                         std::span<const std::uint8_t> samples, const RewriteStatus& status,
                         ArchiveLock* lock) {
    Held held(archive, lock);
    const Directory dir = held.directory();
    if (l >= dir.records.size()) throw no_such_sound(archive, l, dir);
    const Replacement one{l, ReplacedEntry(dir.records[l], format, samples.size()), samples};
    return rewrite(held.lock(), dir, in_order(dir, std::span(&one, 1), archive), status);
}

Directory RewriteArchive(const std::string& archive, std::uint32_t l, const RECORD& entry,
                         const SoundBytes& bytes, const RewriteStatus& status, ArchiveLock* lock) {
    Held held(archive, lock);
    const Directory dir = held.directory();
    if (l >= dir.records.size()) throw no_such_sound(archive, l, dir);
    if (entry.offset != dir.records[l].offset)
        throw Error(archive + ": the entry for sound " + std::to_string(l) +
                    " does not fit its place or its samples");
    const Replacement one{l, entry, bytes};
    return rewrite(held.lock(), dir, in_order(dir, std::span(&one, 1), archive), status);
}

} // namespace sfx
