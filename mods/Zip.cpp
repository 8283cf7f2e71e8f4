#include "Zip.h"

#include "Error.h"

#include <cerrno>
#include <zip.h>

namespace sfx {

namespace {

constexpr std::size_t kPiece = 1u << 20;

// libzip calls back from C: an exception must not cross it. A command that fails keeps its
// message here, answers libzip with -1, and the message is thrown again once libzip returns.
struct Callback {
    zip_error_t error{};
    std::string failure;

    Callback() { zip_error_init(&error); }
    ~Callback() { zip_error_fini(&error); }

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
    auto* source = static_cast<T*>(self);
    return source->guard([&]() -> zip_int64_t { return source->command(data, len, cmd); });
}

zip_int64_t stat_size(void* data, zip_uint64_t len, std::uint64_t size) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, nullptr);
    if (!st) return -1;
    zip_stat_init(st);
    st->size = size;
    st->valid |= ZIP_STAT_SIZE;
    return sizeof(zip_stat_t);
}

std::string zip_message(zip_error_t* error) {
    return zip_error_strerror(error);
}

} // namespace

// The pack file as libzip's seekable source.
struct ZipReader::Source : Callback {
    File file;
    std::uint64_t size = 0, pos = 0;

    zip_int64_t command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            pos = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const std::size_t n =
                file.read_at(pos, std::span(static_cast<std::uint8_t*>(data), std::size_t(len)));
            pos += n;
            return zip_int64_t(n);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT:
            return stat_size(data, len, size);
        case ZIP_SOURCE_ERROR:
            return answer_error(data, len);
        case ZIP_SOURCE_SEEK: {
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
            return ZIP_SOURCE_SUPPORTS_SEEKABLE |
                   zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, -1);
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

ZipReader::ZipReader(const std::string& path) : path_(path), source_(std::make_unique<Source>()) {
    source_->file = File(path, File::Mode::Read);
    source_->size = source_->file.size();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(&dispatch<Source>, source_.get(), &error);
    if (src) {
        zip_ = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!zip_) zip_source_free(src);
    }
    if (!zip_) {
        const std::string why = source_->failure.empty() ? "not a zip file, or a damaged one (" +
                                                               zip_message(&error) + ")"
                                                         : source_->failure;
        zip_error_fini(&error);
        throw Error(path + ": " + why);
    }
    zip_error_fini(&error);
}

ZipReader::~ZipReader() {
    if (zip_) zip_discard(zip_);
}

std::vector<std::string> ZipReader::names() const {
    std::vector<std::string> out;
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        out.emplace_back(name ? name : "");
    }
    return out;
}

std::optional<std::uint64_t> ZipReader::find(const std::string& name) const {
    const zip_int64_t i = zip_name_locate(zip_, name.c_str(), ZIP_FL_ENC_RAW);
    if (i < 0) return std::nullopt;
    return std::uint64_t(i);
}

std::uint64_t ZipReader::size(std::uint64_t index) const {
    zip_stat_t st;
    if (zip_stat_index(zip_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw Error(path_ + ": " + zip_strerror(zip_));
    return st.size;
}

void ZipReader::read(std::uint64_t index,
                     const std::function<void(std::span<const std::uint8_t>)>& sink) const {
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

// An entry's data as libzip's read source: the head bytes, then the body.
struct ZipWriter::Entry : Callback {
    std::string name;
    std::vector<std::uint8_t> head;
    SoundBytes body;
    std::unique_ptr<SoundReader> reader;
    std::uint64_t pos = 0;

    std::uint64_t size() const { return head.size() + body.size(); }
    zip_int64_t command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            reader = std::make_unique<SoundReader>(body);
            pos = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return zip_int64_t(read(std::span(static_cast<std::uint8_t*>(data), std::size_t(len))));
        case ZIP_SOURCE_CLOSE:
            reader.reset();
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
        std::size_t n = 0;
        if (pos < head.size()) {
            n = std::size_t(std::min<std::uint64_t>(buf.size(), head.size() - pos));
            std::copy_n(head.begin() + std::ptrdiff_t(pos), n, buf.begin());
        } else {
            n = reader->read_at(pos - head.size(), buf);
        }
        pos += n;
        return n;
    }
};

// The zip being written, as libzip's writable source: an AtomicFile that libzip fills and that is
// named only after libzip has finished with it.
struct ZipWriter::Target : Callback {
    std::string path;
    std::unique_ptr<AtomicFile> out;
    std::uint64_t pos = 0, end = 0;
    bool written = false;

    zip_int64_t command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
        case ZIP_SOURCE_STAT:
            // A new zip: libzip then reads nothing of what may already be at the target.
            zip_error_set(&error, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            out = std::make_unique<AtomicFile>(path);
            pos = end = 0;
            return 0;
        case ZIP_SOURCE_WRITE:
            out->file().write_at(
                pos, std::span(static_cast<const std::uint8_t*>(data), std::size_t(len)));
            pos += len;
            end = std::max(end, pos);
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

ZipWriter::~ZipWriter() = default;

void ZipWriter::add(const std::string& name, std::vector<std::uint8_t> head, SoundBytes body) {
    Entry& e = entries_.emplace_back();
    e.name = name;
    e.head = std::move(head);
    e.body = std::move(body);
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
    for (Entry& e : entries_) {
        zip_source_t* s = zip_source_function(za, &dispatch<Entry>, &e);
        const zip_int64_t i = s ? zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (i < 0 && s) zip_source_free(s);
        if (i < 0 || zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_DEFLATE, 0) != 0) {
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

void ZipWriter::write() {
    Target target;
    write_to(target);
    target.out->commit();
}

std::string ZipWriter::write_new(const std::vector<std::string>& names) {
    Target target;
    write_to(target);
    for (const std::string& name : names)
        if (target.out->commit_new(name)) return name;
    throw Error("Cannot create file " + target_ + ": every name for it is taken");
}

} // namespace sfx
