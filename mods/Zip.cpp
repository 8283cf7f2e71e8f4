#include "Zip.h"

#include "Error.h"
#include "ReadAhead.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <vector>
#include <zip.h>

namespace sfx {

namespace {

// One MiB, the most that ZipReader::read unpacks at a time; EntryBuffer takes a sixteenth of it,
// 64 KiB.
constexpr std::size_t kPiece = 1u << 20;

// libzip calls back from C: an exception must not cross it. A command that fails keeps its
// message here, answers libzip with -1, and the message is thrown again once libzip returns.
struct Callback {
    // libzip's side of a failure, a code it fetches with ZIP_SOURCE_ERROR; `failure` is the text
    // for the caller.
    zip_error_t error{};
    std::string failure;

    Callback() { zip_error_init(&error); }
    ~Callback() { zip_error_fini(&error); }

    // Runs one command and turns an exception into libzip's kind of failure. The code set here is
    // a general one, because the real reason stays in `failure`.
    template <class F> zip_int64_t guard(F&& f) {
        try {
            return f();
        } catch (const std::exception& e) {
            failure = e.what();
            zip_error_set(&error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
    }
    zip_int64_t answer_error(void* data, zip_uint64_t len) {
        return zip_error_to_data(&error, data, len);
    }
};

// libzip's callback for a source of type T, whose command() answers each command.
template <class T>
zip_int64_t dispatch(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    // `self` is the pointer given when the source was created, so T has to be the type of that
    // very object.
    auto* source = static_cast<T*>(self);
    return source->guard([&]() -> zip_int64_t { return source->command(data, len, cmd); });
}

// Answers a STAT command with the size alone: `valid` tells libzip which fields are filled in. The
// result is the number of bytes written to `data`.
zip_int64_t stat_size(void* data, zip_uint64_t len, std::uint64_t size) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, nullptr);
    // The macro gives null when `len` is too small for the structure.
    if (!st) return -1;
    zip_stat_init(st);
    st->size = size;
    st->valid |= ZIP_STAT_SIZE;
    return sizeof(zip_stat_t);
}

// Makes a copy, since the text belongs to `error` and goes with zip_error_fini.
std::string zip_message(zip_error_t* error) {
    return zip_error_strerror(error);
}

} // namespace

// The pack file as libzip's seekable source. libzip reads each entry's local header in a few
// small pieces; they come from a window of the file read ahead, not one system call each.
struct ZipReader::Source : Callback {
    static constexpr std::size_t kWindow = 64 * 1024;
    File file;
    std::uint64_t size = 0, pos = 0;
    std::vector<std::uint8_t> window;
    std::uint64_t window_at = 0;

    // Reads at `pos` without moving it; command() advances it by what was read.
    std::size_t read(std::span<std::uint8_t> out) {
        if (out.size() >= kWindow) return file.read_at(pos, out); // large: straight through
        // Refilled unless the whole request lies inside. With a window over bytes 0 to 65535, 30
        // bytes at 65530 would end at 65560, so a new window starts at 65530.
        if (pos < window_at || pos + out.size() > window_at + window.size()) {
            window.resize(kWindow);
            // Cut to what the file gave, so that near its end no stale bytes are served.
            window.resize(file.read_at(pos, window));
            window_at = pos;
        }
        const auto from = std::size_t(pos - window_at);
        const std::size_t n = std::min(out.size(), window.size() - from);
        std::copy_n(window.begin() + std::ptrdiff_t(from), n, out.begin());
        return n;
    }

    zip_int64_t command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            pos = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const std::size_t n =
                read(std::span(static_cast<std::uint8_t*>(data), std::size_t(len)));
            pos += n;
            return zip_int64_t(n);
        }
        // Nothing is given up here: the Source belongs to the ZipReader and the file stays open
        // with it.
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT:
            return stat_size(data, len, size);
        case ZIP_SOURCE_ERROR:
            return answer_error(data, len);
        case ZIP_SOURCE_SEEK: {
            // Works out the target from the start, the position or the end, and sets `error` when
            // it falls outside the file.
            const zip_int64_t to = zip_source_seek_compute_offset(pos, size, data, len, &error);
            if (to < 0) return -1;
            pos = std::uint64_t(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return zip_int64_t(pos);
        case ZIP_SOURCE_ACCEPT_EMPTY:
            return 0; // an empty file is not a zip
        case ZIP_SOURCE_SUPPORTS:
            // libzip goes by this answer in what it asks for. ACCEPT_EMPTY is not part of the
            // seekable set and has to be added; -1 ends the list of arguments.
            return ZIP_SOURCE_SUPPORTS_SEEKABLE |
                   zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, -1);
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// Opens the file first, since zip_open_from_source already calls back into the Source to read the
// directory. ZIP_CHECKCONS has libzip compare its records more strictly on opening.
ZipReader::ZipReader(const std::string& path) : path_(path), source_(std::make_unique<Source>()) {
    source_->file = File(path, File::Mode::Read);
    source_->size = source_->file.size();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(&dispatch<Source>, source_.get(), &error);
    if (src) {
        zip_ = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        // A successful open hands the source over to the archive; after a failed one it is still
        // ours to free.
        if (!zip_) zip_source_free(src);
    }
    if (!zip_) {
        // A failure to read the file is reported as such, not as a damaged zip. The text is put
        // together before `error` is released.
        const std::string why = source_->failure.empty() ? "not a zip file, or a damaged one (" +
                                                               zip_message(&error) + ")"
                                                         : source_->failure;
        zip_error_fini(&error);
        throw Error(path + ": " + why);
    }
    zip_error_fini(&error);
}

// Discarding closes the archive without writing. It happens while source_ still exists, so
// callbacks made during it find their object.
ZipReader::~ZipReader() {
    if (zip_) zip_discard(zip_);
}

std::uint64_t ZipReader::count() const {
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    return n < 0 ? 0 : std::uint64_t(n);
}

// Raw, so the name comes as the bytes in the zip, without conversion; find() uses the same flag
// and therefore matches what this returns. An index without a name gives an empty string.
std::string ZipReader::name(std::uint64_t index) const {
    const char* name = zip_get_name(zip_, index, ZIP_FL_ENC_RAW);
    return name ? name : "";
}

std::vector<std::string> ZipReader::names() const {
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < count(); ++i)
        out.push_back(name(i));
    return out;
}

std::optional<std::uint64_t> ZipReader::find(const std::string& name) const {
    const zip_int64_t i = zip_name_locate(zip_, name.c_str(), ZIP_FL_ENC_RAW);
    if (i < 0) return std::nullopt;
    return std::uint64_t(i);
}

// The unpacked size from the directory, against which read() and stream() count. Without the
// ZIP_STAT_SIZE bit the field means nothing, so that counts as an error.
std::uint64_t ZipReader::size(std::uint64_t index) const {
    zip_stat_t st;
    if (zip_stat_index(zip_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw Error(path_ + ": " + zip_strerror(zip_));
    return st.size;
}

void ZipReader::read(std::uint64_t index, const PieceSink& sink) const {
    const std::uint64_t expected = size(index);
    zip_stat_t st;
    if (zip_stat_index(zip_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
        st.encryption_method != ZIP_EM_NONE)
        throw Error(path_ + ": " + zip_get_name(zip_, index, ZIP_FL_ENC_RAW) + " is encrypted");
    zip_file_t* f = zip_fopen_index(zip_, index, 0);
    if (!f) throw Error(path_ + ": " + zip_strerror(zip_));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(f, zip_fclose);
    std::vector<std::uint8_t> piece(std::size_t(std::min<std::uint64_t>(expected + 1, kPiece)));
    std::uint64_t done = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(f, piece.data(), piece.size());
        if (n < 0) throw Error(path_ + ": " + zip_file_strerror(f));
        if (n == 0) break;
        done += std::uint64_t(n);
        if (done > expected) break; // never more than the directory announced
        sink(std::span(piece.data(), std::size_t(n)));
    }
    if (done != expected)
        throw Error(path_ + ": " + zip_get_name(zip_, index, ZIP_FL_ENC_RAW) +
                    " does not hold the size the zip's directory gives");
}

namespace {

// An entry's data for a std::istream: read from libzip a piece at a time, never past the size the
// directory gives, and checked at its end.
class EntryBuffer : public std::streambuf {
  public:
    EntryBuffer(zip_file_t* file, std::uint64_t expected, std::string where, PieceSink seen)
        : file_(file), expected_(expected), where_(std::move(where)), seen_(std::move(seen)),
          piece_(kPiece / 16) {}
    ~EntryBuffer() override { zip_fclose(file_); }
    EntryBuffer(const EntryBuffer&) = delete;
    EntryBuffer& operator=(const EntryBuffer&) = delete;

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const zip_int64_t n = zip_fread(file_, piece_.data(), piece_.size());
        if (n < 0) throw Error(where_ + ": " + zip_file_strerror(file_));
        done_ += std::uint64_t(n);
        if (done_ > expected_ || (n == 0 && done_ != expected_))
            throw Error(where_ + " does not hold the size the zip's directory gives");
        if (n == 0) return traits_type::eof();
        if (seen_)
            seen_(std::span(reinterpret_cast<const std::uint8_t*>(piece_.data()), std::size_t(n)));
        setg(piece_.data(), piece_.data(), piece_.data() + n);
        return traits_type::to_int_type(*gptr());
    }

  private:
    zip_file_t* file_;
    std::uint64_t expected_, done_ = 0;
    std::string where_;
    PieceSink seen_;
    std::vector<char> piece_;
};

class EntryStream : public std::istream {
  public:
    // The base is built before the member, so it gets the raw pointer while `buffer` still holds
    // the object.
    explicit EntryStream(std::unique_ptr<EntryBuffer> buffer)
        : std::istream(buffer.get()), buffer_(std::move(buffer)) {}

  private:
    std::unique_ptr<EntryBuffer> buffer_;
};

} // namespace

std::unique_ptr<std::istream> ZipReader::stream(std::uint64_t index, PieceSink seen) const {
    const std::uint64_t expected = size(index);
    zip_stat_t st;
    const std::string where = path_ + ": " + zip_get_name(zip_, index, ZIP_FL_ENC_RAW);
    if (zip_stat_index(zip_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
        st.encryption_method != ZIP_EM_NONE)
        throw Error(where + " is encrypted");
    zip_file_t* f = zip_fopen_index(zip_, index, 0);
    if (!f) throw Error(path_ + ": " + zip_strerror(zip_));
    return std::make_unique<EntryStream>(
        std::make_unique<EntryBuffer>(f, expected, where, std::move(seen)));
}

// An entry's data as libzip's read source: the head bytes, then the body.
struct ZipWriter::Entry : Callback {
    std::string name;
    std::array<std::uint8_t, kMaxHead> head_bytes{}; // kept here: thousands of entries
    std::size_t head_size = 0;
    SoundBytes body;
    bool deflate = true;
    std::unique_ptr<SoundReader> reader;
    ReadAhead* shared = nullptr; // for a body in a file: what reads the bodies in it
    std::uint64_t pos = 0;

    std::span<const std::uint8_t> head() const { return std::span(head_bytes).first(head_size); }
    std::uint64_t size() const { return head_size + body.size(); }
    zip_int64_t command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            if (!shared) reader = std::make_unique<SoundReader>(body);
            pos = 0;
            ahead.clear();
            ahead_at = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return zip_int64_t(read(std::span(static_cast<std::uint8_t*>(data), std::size_t(len))));
        case ZIP_SOURCE_CLOSE:
            reader.reset();
            release();
            return 0;
        case ZIP_SOURCE_FREE:
            return 0; // owned by the writer
        case ZIP_SOURCE_STAT:
            return stat_size(data, len, size());
        case ZIP_SOURCE_ERROR:
            return answer_error(data, len);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
    std::size_t read(std::span<std::uint8_t> buf) {
        if (pos >= size()) return 0; // libzip asks once more at the end
        std::size_t n = 0;
        if (pos < head_size) {
            n = std::size_t(std::min<std::uint64_t>(buf.size(), head_size - pos));
            std::copy_n(head().begin() + std::ptrdiff_t(pos), n, buf.begin());
        } else {
            n = read_body(pos - head_size, buf);
        }
        pos += n;
        // libzip closes its sources only once the zip is written: thousands of them.
        if (pos >= size()) {
            reader.reset();
            release();
        }
        return n;
    }
    // libzip asks for a few kilobytes at a time; the body is read ahead in larger pieces, no
    // larger than what is left of it (a pack's thousands of small waves each need only a little).
    std::size_t read_body(std::uint64_t at, std::span<std::uint8_t> buf) {
        if (shared) {
            const std::uint64_t left = at < body.size() ? body.size() - at : 0;
            const auto n = std::size_t(std::min<std::uint64_t>(buf.size(), left));
            shared->read_exact_at(body.offset + at, buf.first(n));
            return n;
        }
        if (at < ahead_at || at + buf.size() > ahead_at + ahead.size()) {
            const std::uint64_t left = at < body.size() ? body.size() - at : 0;
            ahead.resize(std::size_t(std::min<std::uint64_t>(kAhead, left)));
            ahead.resize(reader->read_at(at, ahead));
            ahead_at = at;
        }
        const auto from = std::size_t(at - ahead_at);
        const std::size_t n = std::min(buf.size(), ahead.size() - from);
        std::copy_n(ahead.begin() + std::ptrdiff_t(from), n, buf.begin());
        return n;
    }
    void release() { std::vector<std::uint8_t>().swap(ahead); }
    static constexpr std::size_t kAhead = 128 * 1024;
    std::vector<std::uint8_t> ahead;
    std::uint64_t ahead_at = 0;
};

// The zip being written, as libzip's writable source: an AtomicFile that libzip fills and that is
// named only after libzip has finished with it.
struct ZipWriter::Target : Callback {
    static constexpr std::size_t kBuffer = 256u << 10;
    std::string path;
    bool fresh = false; // to get a name nothing has yet
    std::unique_ptr<AtomicFile> out;
    // `pos` is where libzip writes next, `end` the furthest byte written, from which a seek
    // relative to the end is counted.
    std::uint64_t pos = 0, end = 0;
    bool written = false;
    // libzip writes headers and data in small pieces; they reach the file a quarter of a megabyte
    // at a time.
    std::vector<std::uint8_t> pending;
    std::uint64_t pending_at = 0;

    // libzip seeks back over an entry's header to put its sizes and checksum in: within what is
    // still in the buffer that costs nothing.
    void write(std::span<const std::uint8_t> bytes) {
        // The buffer covers one unbroken stretch of the file. A position inside it, or right
        // behind it, can be served; any other needs it written out first.
        if (!pending.empty() && (pos < pending_at || pos > pending_at + pending.size())) flush();
        if (pending.empty()) {
            pending_at = pos;
            // The extra 64 KiB takes in the write that crosses the limit, so that a small one does
            // not make the vector grow.
            pending.reserve(kBuffer + (1u << 16));
        }
        // Overwrites first, then appends. With 1000 bytes pending from 0 and 30 written at 990, 10
        // replace the last ones and 20 are added, which makes 1020.
        const auto at = std::size_t(pos - pending_at);
        const std::size_t over = std::min(bytes.size(), pending.size() - at);
        std::copy_n(bytes.begin(), over, pending.begin() + std::ptrdiff_t(at));
        pending.insert(pending.end(), bytes.begin() + std::ptrdiff_t(over), bytes.end());
        pos += bytes.size();
        // Writing over an earlier header must not pull the end back.
        end = std::max(end, pos);
        if (pending.size() >= kBuffer) flush();
    }
    void flush() {
        if (pending.empty()) return;
        out->file().write_at(pending_at, pending);
        pending.clear();
    }

    zip_int64_t command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
        case ZIP_SOURCE_STAT:
            // A new zip: libzip then reads nothing of what may already be at the target.
            zip_error_set(&error, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            out = fresh ? std::make_unique<AtomicFile>(path, AtomicFile::NewName{})
                        : std::make_unique<AtomicFile>(path);
            pos = end = 0;
            return 0;
        case ZIP_SOURCE_WRITE:
            write(std::span(static_cast<const std::uint8_t*>(data), std::size_t(len)));
            return zip_int64_t(len);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t to = zip_source_seek_compute_offset(pos, end, data, len, &error);
            if (to < 0) return -1;
            pos = std::uint64_t(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return zip_int64_t(pos);
        case ZIP_SOURCE_COMMIT_WRITE:
            // The rest of the buffer has to be in the file before libzip reports success, since
            // commit follows without another flush.
            flush();
            written = true; // named by the writer once libzip returns
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            out.reset(); // what was written goes with it
            return 0;
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
        case ZIP_SOURCE_REMOVE:
            return 0;
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_TELL:
            return 0; // nothing to read from a new zip
        case ZIP_SOURCE_ERROR:
            return answer_error(data, len);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

ZipWriter::ZipWriter(std::string target) : target_(std::move(target)) {}

// Defined here because Entry is a complete type only in this file.
ZipWriter::~ZipWriter() = default;

// Only notes the entry. The body is not read until the zip is written, so its source has to stay
// as it is until then.
void ZipWriter::add(const std::string& name, std::span<const std::uint8_t> head, SoundBytes body,
                    bool deflate) {
    // Tested before the entry is made, so a refused one leaves nothing in the list.
    if (head.size() > kMaxHead) throw Error("a zip entry's head is at most 64 bytes");
    Entry& e = entries_.emplace_back();
    e.name = name;
    std::copy(head.begin(), head.end(), e.head_bytes.begin());
    e.head_size = head.size();
    e.body = std::move(body);
    e.deflate = deflate;
}

void ZipWriter::write_to(Target& target) {
    target.path = target_;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(&dispatch<Target>, &target, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (!za) {
        if (src) zip_source_free(src);
        const std::string why = zip_message(&error);
        zip_error_fini(&error);
        throw Error("Cannot create file " + target_ + ": " + why);
    }
    zip_error_fini(&error);
    // The first message a callback kept says more than libzip's own.
    const auto why = [&] {
        if (!target.failure.empty()) return target.failure;
        for (const Entry& e : entries_)
            if (!e.failure.empty()) return e.failure;
        return "Cannot write file " + target_ + ": " + zip_strerror(za);
    };
    // The bodies in one file (a way back's, all in its archive) are read through one read-ahead:
    // thousands of small sounds one after the other cost a few reads, not one each.
    std::map<const File*, ReadAhead> readers;
    for (Entry& e : entries_)
        if (e.body.file) e.shared = &readers.try_emplace(e.body.file, *e.body.file).first->second;
    for (Entry& e : entries_) {
        zip_source_t* s = zip_source_function(za, &dispatch<Entry>, &e);
        const zip_int64_t i = s ? zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (i < 0 && s) zip_source_free(s);
        const zip_int32_t method = e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
        if (i < 0 || zip_set_file_compression(za, zip_uint64_t(i), method, level_) != 0) {
            const std::string text = why();
            zip_discard(za);
            throw Error(text);
        }
    }
    if (zip_close(za) != 0) {
        const std::string text = why();
        zip_discard(za);
        throw Error(text);
    }
    if (!target.written || !target.out) throw Error("Cannot write file " + target_);
}

// If write_to throws, commit is not reached and the file does not get its name.
void ZipWriter::write() {
    Target target;
    write_to(target);
    target.out->commit();
}

// Writes the zip once and then repeats only the naming: names(0), names(1) and so on, until one is
// free or an empty string ends the list. Returns the name that was given.
std::string ZipWriter::write_new(const std::function<std::string(std::size_t)>& names,
                                 const std::function<bool(const std::string&)>& reusable) {
    Target target;
    // Set before write_to, because the callback looks at it when libzip begins to write.
    target.fresh = true;
    write_to(target);
    for (std::size_t k = 0;; ++k) {
        const std::string name = names(k);
        if (name.empty()) break;
        if (target.out->commit_new(name)) return name;
        // A taken name that `reusable` agrees to is removed and tried once more. If the removal
        // fails or the name is taken again meanwhile, the next one has its turn.
        if (reusable && reusable(name) && remove_file(name) && target.out->commit_new(name))
            return name;
    }
    throw Error("Cannot create file " + target_ + ": every name for it is taken");
}

} // namespace sfx
