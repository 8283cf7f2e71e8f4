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

bool remove_file(const std::string& path) {
    std::error_code ec;
    return fs::remove(to_path(path), ec);
}

bool remove_folder(const std::string& path) {
    std::error_code ec;
    const auto removed = fs::remove_all(to_path(path), ec);
    if (ec) throw Error("Cannot remove folder " + path + ": " + ec.message());
    return removed > 0;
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

std::string current_folder() {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    return ec ? std::string() : from_path(here);
}

bool change_folder(const std::string& path) {
    std::error_code ec;
    fs::current_path(to_path(path), ec);
    return !ec;
}

std::string resolve_link(const std::string& target) {
    std::error_code ec;
    const fs::path t = to_path(target);
    // Replace what a link points to, so the link itself stays a link.
    if (fs::is_symlink(fs::symlink_status(t, ec))) {
        // A link into /proc that names no path (/dev/stdout on a pipe: "pipe:[...]") resolves to
        // nothing; the link's own name is then the one to speak of.
        const fs::path real = fs::weakly_canonical(t, ec);
        if (!ec && !real.empty()) return from_path(real);
    }
    return target;
}

std::string File::describe() const {
    switch (role_) {
    case Role::New:
        return "the new " + path_;
    case Role::Scratch:
        return "a temporary file in " + path_;
    case Role::Plain:
        break;
    }
    return "file " + path_;
}

void File::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buf) const {
    if (read_at(offset, buf) != buf.size())
        throw Error("Cannot read " + describe() + ": it ends before byte " +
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
            throw Error("Cannot read " + src.describe() + ": it ends before byte " +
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

std::string AtomicFile::temp_prefix(const std::string& target) {
    // A name of any length must leave room for the rest in the system's 255 bytes.
    std::string name = file_name(target);
    if (name.size() > 200) {
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 character
        name.resize(cut);
    }
    std::string prefix = "."; // appended piece by piece: GCC 12 misreads "." + std::string&&
    prefix += name;
    prefix += ".tmp-";
    return prefix;
}

std::string AtomicFile::temp_name(std::uint64_t salt) const {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 8; ++i, salt /= 36)
        suffix += digits[salt % 36];
    std::string name = temp_prefix(target_);
    name += std::to_string(process_id());
    name += '-';
    name += suffix;
    return join_path(parent_folder(target_), name);
}

void AtomicFile::remove_stale() const {
    const std::string folder = parent_folder(target_);
    const std::string prefix = temp_prefix(target_);
    for (const std::string& name : list_folder(folder)) {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // PID-SALT: decimal digits, a dash, eight of the salt's digits
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || dash > 19 || rest.size() != dash + 9 ||
            rest.find_first_not_of("0123456789") != dash ||
            rest.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                   dash + 1) != std::string::npos)
            continue;
        const std::uint64_t pid = std::stoull(rest.substr(0, dash));
        if (pid == process_id() || process_alive(pid)) continue;
        const std::string path = join_path(folder, name);
        if (file_exists(path)) remove_file(path);
    }
}

} // namespace sfx

#ifndef _WIN32

#include "Lock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sfx {

namespace {

std::string reason(int err) {
    return std::strerror(err);
}

// `what` is the verb ("Cannot open"), `subject` what File::describe() gives.
[[noreturn]] void fail(const std::string& what, const std::string& subject, int err) {
    throw Error(what + " " + subject + ": " + reason(err));
}

// A FIFO or a device would block a read or swallow a write; only regular files are used.
void require_regular(const struct stat& st, const std::string& what, const std::string& subject) {
    if (S_ISREG(st.st_mode)) return;
    if (S_ISDIR(st.st_mode)) fail(what, subject, EISDIR);
    const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                                              : "something else";
    throw Error(what + " " + subject + ": it is " + kind + ", not a regular file");
}

int open_retry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

FileIdentity identity_of(const struct stat& st) {
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identity_of(st);
}

FileIdentity File::identity() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("Cannot read", describe(), errno);
    return identity_of(st);
}

File::LockResult File::try_lock() {
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return LockResult::Busy;
        // Some network and FUSE file systems have no locks; the checks at the rename remain.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
            return LockResult::Unsupported;
        fail("Cannot lock", describe(), errno);
    }
    return LockResult::Locked;
}

File::File(const std::string& path, Mode mode) : path_(path) {
    const bool read = mode == Mode::Read;
    const std::string what = read ? "Cannot open" : "Cannot create";
    // Looked at before opening, since opening a FIFO waits for its other end.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) require_regular(st, what, describe());
    // O_NONBLOCK keeps a FIFO put there since from blocking the open; it changes nothing for a
    // regular file's reads and writes.
    const int flags = read ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    fd_ = open_retry(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0) fail(what, describe(), errno);
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        close();
        fail(what, describe(), err);
    }
    if (!S_ISREG(st.st_mode)) {
        close();
        require_regular(st, what, describe());
    }
}

File File::temporary(const std::string& folder) {
    std::error_code ec;
    const std::string system = folder.empty() ? fs::temp_directory_path(ec).string() : folder;
    const std::string where = ec ? std::string("/tmp") : system;
#ifdef O_TMPFILE
    const int unnamed = open_retry(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return File(unnamed, where, Role::Scratch);
#endif
    std::string pattern = (fs::path(where) / "korvo-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) fail("Cannot create", "a temporary file in " + where, errno);
    ::unlink(pattern.c_str());
    return File(fd, where, Role::Scratch);
}

File::~File() {
    close();
}

bool File::is_open() const {
    return fd_ >= 0;
}

File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), role_(other.role_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        role_ = other.role_;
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
    if (::fstat(fd_, &st) != 0) fail("Cannot read", describe(), errno);
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t File::read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const {
    std::size_t done = 0;
    while (done < buf.size()) {
        const ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read", describe(), errno);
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
            fail("Cannot write", describe(), errno);
        }
        if (n == 0) fail("Cannot write", describe(), ENOSPC);
        done += std::size_t(n);
    }
}

void File::sync() {
    if (::fsync(fd_) != 0) fail("Cannot flush", describe(), errno);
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
                fail("Cannot write", dst.describe(), errno);
            fail("Cannot copy from", src.describe(), errno);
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

namespace {

// The owner, group and permission bits the target has (or a new file would get), set on the new
// file. Owner and group are set where the process may: root keeps a user's archive the user's, a
// member of the archive's group keeps the group; otherwise the new file is the writer's own.
void carry_over_attributes(int fd, const std::string& target, const std::string& subject) {
    struct stat st {};
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(fd, st.st_uid, st.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), st.st_gid);
        mode = st.st_mode & 07777; // after the owner: a change of owner clears set-id bits
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) fail("Cannot write", subject, errno);
}

} // namespace

void sync_folder(const std::string& folder) {
    const int dfd = open_retry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        // The name is in place; a folder that cannot be flushed (some file systems) changes
        // nothing.
        ::fsync(dfd);
        ::close(dfd);
    }
}

void rename_over(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) fail("Cannot replace", "file " + to, errno);
    sync_folder(parent_folder(to));
}

AtomicFile::AtomicFile(const std::string& target, ArchiveLock* lock) : lock_(lock) {
    target_ = resolve_link(target);
    if (lock_ && lock_->held_) remove_stale();
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) require_regular(st, "Cannot create", "file " + target_);
    create();
}

AtomicFile::AtomicFile(const std::string& first_name, NewName) : target_(first_name) {
    create();
}

void AtomicFile::create() {
    const std::string subject = "file " + target_;
#ifdef O_TMPFILE
    // Unnamed until commit() links it into the folder, so a killed writer leaves nothing. It is
    // linked through /proc/self/fd, which must be there; file systems without O_TMPFILE refuse
    // the open, and the named file below is used instead.
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd =
            open_retry(parent_folder(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file_ = File(fd, target_);
            return;
        }
    }
#endif
    std::string pattern = temp_name(0);
    pattern.replace(pattern.size() - 6, 6, "XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file exclusively: nothing that already exists is ever opened.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) fail("Cannot create", subject, errno);
    temp_ = name.data();
    file_ = File(fd, target_);
}

AtomicFile::~AtomicFile() {
    if (committed_) return;
    file_.close(); // an unnamed file is gone with its last descriptor
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::give_name() {
    const std::string proc = "/proc/self/fd/" + std::to_string(file_.native());
    std::uint64_t salt = std::uint64_t(::getpid()) * 2654435761u ^ std::uint64_t(::time(nullptr));
    for (int attempt = 0; attempt < 100; ++attempt, salt = salt * 6364136223846793005u + 1) {
        const std::string name = temp_name(salt >> 20);
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = name;
            return;
        }
        if (errno != EEXIST) fail("Cannot write", file_.describe(), errno);
    }
    fail("Cannot write", file_.describe(), EEXIST);
}

void AtomicFile::commit(const std::string& rename_error) {
    file_.sync(); // a failing flush is final for this save; the new file is dropped
    carry_over_attributes(file_.native(), target_, file_.describe());
    // The new file is locked before it takes the archive's name, so the lock passes to it with
    // the rename: a writer that waited finds it locked, never the new archive free for a moment.
    File successor;
    if (lock_) {
        const int fd = ::fcntl(file_.native(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) fail("Cannot write", file_.describe(), errno);
        successor = File(fd, target_, File::Role::Plain);
        (void)successor.try_lock(); // a file nobody else knows yet: Locked, or no locks here
    }
    if (temp_.empty()) give_name();
    file_.close();
    if (lock_) lock_->check_unchanged();
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        if (!rename_error.empty()) throw Error(rename_error + ": " + reason(err));
        fail("Cannot replace", "file " + target_, err);
    }
    committed_ = true;
    if (lock_) lock_->moved_to(std::move(successor));
    sync_folder(parent_folder(target_));
}

void AtomicFile::stage(const std::string& staged) {
    file_.sync();
    carry_over_attributes(file_.native(), target_, file_.describe());
    // A link, unlike a rename, never replaces what is there.
    const int linked =
        temp_.empty()
            ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(file_.native())).c_str(),
                       AT_FDCWD, staged.c_str(), AT_SYMLINK_FOLLOW)
            : ::link(temp_.c_str(), staged.c_str());
    if (linked != 0) fail("Cannot write", file_.describe(), errno);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    file_.close();
    committed_ = true;
    sync_folder(parent_folder(staged));
}

void AtomicFile::put_in_place(const std::string& staged, ArchiveLock& lock) {
    // Locked before it takes the archive's name, as commit() locks its new file.
    File successor(staged, File::Mode::Read);
    successor.role_ = File::Role::Plain;
    successor.path_ = lock.target();
    (void)successor.try_lock();
    lock.check_unchanged();
    if (::rename(staged.c_str(), lock.target().c_str()) != 0)
        fail("Cannot replace", "file " + lock.target(), errno);
    lock.moved_to(std::move(successor));
    sync_folder(parent_folder(lock.target()));
}

std::uint64_t AtomicFile::process_id() {
    return std::uint64_t(::getpid());
}

bool AtomicFile::commit_pending(const std::string&) {
    return false; // the rename replaces the archive with both handles open, the lock kept
}

bool AtomicFile::process_alive(std::uint64_t pid) {
    // Only a process that surely is not there counts as gone (EPERM: there, another user's).
    return pid > std::uint64_t(INT32_MAX) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

bool AtomicFile::commit_new(const std::string& path) {
    file_.sync();
    carry_over_attributes(file_.native(), path, file_.describe());
    // A link, unlike a rename, never replaces what is there.
    const int linked =
        temp_.empty()
            ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(file_.native())).c_str(),
                       AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW)
            : ::link(temp_.c_str(), path.c_str());
    if (linked != 0) {
        if (errno == EEXIST) return false;
        fail("Cannot create", "file " + path, errno);
    }
    if (!temp_.empty()) ::unlink(temp_.c_str());
    file_.close();
    committed_ = true;
    sync_folder(parent_folder(path));
    return true;
}

} // namespace sfx

#endif
