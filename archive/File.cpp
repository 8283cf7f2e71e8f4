// The file layer: POSIX here, Windows in FileWin.cpp; the folder helpers below are common.
#include "File.h"

#include "Error.h"
#include "Path.h"

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace sfx {

bool file_exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(to_path(path), ec);
}

bool folder_exists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(to_path(path), ec);
}

void make_folders(const std::string& path) {
    std::error_code ec;
    fs::create_directories(to_path(path), ec);
    if (!folder_exists(path))
        throw Error("Cannot create folder " + path + ": " +
                    (ec ? ec.message() : std::string("a file of that name is in the way")));
}

std::uint64_t free_space(const std::string& folder) {
    std::error_code ec;
    const auto info = fs::space(to_path(folder), ec);
    if (ec) throw Error("Cannot read free space of " + folder + ": " + ec.message());
    return info.available;
}

std::string join_path(const std::string& folder, const std::string& name) {
    return from_path(to_path(folder) / to_path(name));
}

std::string parent_folder(const std::string& path) {
    const fs::path p = to_path(path);
    return p.has_parent_path() ? from_path(p.parent_path()) : std::string(".");
}

std::string file_name(const std::string& path) {
    return from_path(to_path(path).filename());
}

std::vector<std::string> list_folder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(to_path(folder), ec), end; !ec && it != end; it.increment(ec))
        names.push_back(from_path(it->path().filename()));
    return names;
}

std::string resolve_link(const std::string& target) {
    std::error_code ec;
    const fs::path t = to_path(target);
    // Replace what a link points to, so the link itself stays a link.
    if (fs::is_symlink(fs::symlink_status(t, ec))) return from_path(fs::weakly_canonical(t, ec));
    return target;
}

void File::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buf) const {
    if (read_at(offset, buf) != buf.size())
        throw Error("Cannot read file " + path_ + ": it ends before byte " +
                    std::to_string(offset + buf.size()));
}

void buffered_copy(const File& src, std::uint64_t so, File& dst, std::uint64_t doff,
                   std::uint64_t length) {
    constexpr std::size_t kCopyBuffer = 256 * 1024;
    std::vector<std::uint8_t> buf(std::min<std::uint64_t>(length, kCopyBuffer));
    while (length > 0) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(length, buf.size()));
        const std::size_t got = src.read_at(so, std::span(buf.data(), want));
        if (got != want)
            throw Error("Cannot read file " + src.path() + ": it ends before byte " +
                        std::to_string(so + want));
        dst.write_at(doff, std::span<const std::uint8_t>(buf.data(), got));
        so += got;
        doff += got;
        length -= got;
    }
}

void copy_range(const File& src, std::uint64_t so, File& dst, std::uint64_t doff,
                std::uint64_t length, CopyMethod method) {
    std::uint64_t done = 0;
    const bool kernel = method == CopyMethod::Kernel ||
                        (method == CopyMethod::Auto && length >= kKernelCopyThreshold);
    if (kernel) done = kernel_copy(src, so, dst, doff, length);
    if (done < length) buffered_copy(src, so + done, dst, doff + done, length - done);
}

} // namespace sfx

#ifndef _WIN32

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sfx {

namespace {

std::string reason(int err) {
    return std::strerror(err);
}

[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
    throw Error(what + " " + path + ": " + reason(err));
}

int open_retry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

File::File(const std::string& path, Mode mode) : path_(path) {
    if (mode == Mode::Read) {
        fd_ = open_retry(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fail("Cannot open file", path, errno);
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            close();
            fail("Cannot open file", path, EISDIR);
        }
    } else {
        fd_ = open_retry(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) fail("Cannot create file", path, errno);
    }
}

File::~File() {
    close();
}

bool File::is_open() const {
    return fd_ >= 0;
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::uint64_t File::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("Cannot read file", path_, errno);
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t File::read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const {
    std::size_t done = 0;
    while (done < buf.size()) {
        const ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read file", path_, errno);
        }
        if (n == 0) break;
        done += std::size_t(n);
    }
    return done;
}

void File::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write file", path_, errno);
        }
        if (n == 0) fail("Cannot write file", path_, ENOSPC);
        done += std::size_t(n);
    }
}

void File::sync() {
    if (::fsync(fd_) != 0) fail("Cannot flush file", path_, errno);
}

void File::start_writeback() {
#ifdef __linux__
    // Errors surface in sync(), which is what decides whether the save stands.
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::uint64_t kernel_copy(const File& src, std::uint64_t so, File& dst, std::uint64_t doff,
                          std::uint64_t length) {
#ifdef __linux__
    off_t in = off_t(so), out = off_t(doff);
    std::uint64_t done = 0;
    while (done < length) {
        const std::size_t chunk = std::size_t(std::min<std::uint64_t>(length - done, 1u << 30));
        const ssize_t n = ::copy_file_range(src.native(), &in, dst.native(), &out, chunk, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EPERM || errno == ETXTBSY)
                return done;
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)
                fail("Cannot write file", dst.path(), errno);
            fail("Cannot copy from file", src.path(), errno);
        }
        if (n == 0) return done; // end of src, or a file system that copies nothing
        done += std::uint64_t(n);
    }
    return done;
#else
    (void)src, (void)so, (void)dst, (void)doff, (void)length;
    return 0;
#endif
}

AtomicFile::AtomicFile(const std::string& target) {
    target_ = resolve_link(target);
    const fs::path t(target_);
    const fs::path folder = t.has_parent_path() ? t.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + t.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file exclusively: nothing that already exists is ever opened.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) fail("Cannot create file", target_, errno);
    temp_ = name.data();
    file_ = File(fd, temp_);
}

AtomicFile::~AtomicFile() {
    if (!committed_) {
        file_.close();
        ::unlink(temp_.c_str());
    }
}

void AtomicFile::commit(const std::string& rename_error) {
    file_.sync(); // a failing flush is final for this save; the temporary file is dropped
    struct stat st {};
    mode_t mode;
    if (::stat(target_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(file_.native(), mode) != 0) fail("Cannot create file", target_, errno);
    file_.close();
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        if (!rename_error.empty()) throw Error(rename_error + ": " + reason(err));
        fail("Cannot replace file", target_, err);
    }
    committed_ = true;
    const std::string folder = parent_folder(target_);
    const int dfd = open_retry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        // The rename is done; a folder that cannot be flushed (some file systems) changes nothing.
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace sfx

#endif
