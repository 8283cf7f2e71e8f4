// The file layer on Windows: handles, positioned reads and writes through OVERLAPPED offsets,
// and the atomic replace through MoveFileExW.
#ifdef _WIN32

#include "Error.h"
#include "File.h"
#include "Lock.h"
#include "Path.h"
#include "Utf16.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <io.h>
#include <random>
#include <vector>
#include <windows.h>

namespace fs = std::filesystem;

namespace sfx {

namespace {

// A path as the wide Windows calls take it, through the same conversion as every other path.
std::wstring wide(const std::string& utf8) {
    return to_path(utf8).wstring();
}

// The system's text in the user's language, in UTF-8 like the rest of the message.
std::string reason(DWORD err) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string r = text ? utf8(text) : "error " + std::to_string(err);
    LocalFree(text);
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == '.'))
        r.pop_back();
    return r;
}

// `what` is the verb ("Cannot open"), `subject` what File::describe() gives.
[[noreturn]] void fail(const std::string& what, const std::string& subject, DWORD err) {
    throw Error(what + " " + subject + ": " + reason(err));
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = DWORD(offset);
    o.OffsetHigh = DWORD(offset >> 32);
    return o;
}

FileIdentity identity_of(HANDLE h, const std::string& subject) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) fail("Cannot read", subject, GetLastError());
    const auto both = [](DWORD high, DWORD low) { return std::uint64_t(high) << 32 | low; };
    return {info.dwVolumeSerialNumber, both(info.nFileIndexHigh, info.nFileIndexLow),
            both(info.nFileSizeHigh, info.nFileSizeLow),
            std::int64_t(
                both(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

// The writers' lock is one byte far past the end of any archive: Windows' byte-range locks keep
// other handles from reading what they cover, and readers must go on reading.
constexpr std::uint64_t kLockByte = std::uint64_t(1) << 62;

} // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
    // No access asked for: a file another program holds without sharing is still looked at.
    HANDLE h =
        CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<FileIdentity> id;
    if (GetFileType(h) == FILE_TYPE_DISK) {
        try {
            id = identity_of(h, path);
        } catch (const Error&) {
        }
    }
    CloseHandle(h);
    return id;
}

FileIdentity File::identity() const {
    return identity_of(handle_, describe());
}

File::LockResult File::try_lock() {
    OVERLAPPED o = at(kLockByte);
    if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o))
        return LockResult::Locked;
    const DWORD err = GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return LockResult::Busy;
    if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) return LockResult::Unsupported;
    fail("Cannot lock", describe(), err);
}

File::File(const std::string& path, Mode mode) : path_(path) {
    const bool read = mode == Mode::Read;
    HANDLE h =
        CreateFileW(wide(path).c_str(), read ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | (read ? FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0), nullptr,
                    read ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail(read ? "Cannot open" : "Cannot create", describe(), GetLastError());
    handle_ = h;
    // A pipe or a device (CON, NUL, COM1) would block a read or swallow a write.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        close();
        throw Error((read ? "Cannot open " : "Cannot create ") + describe() +
                    ": it is a device or a pipe, not a regular file");
    }
}

File File::temporary(const std::string& in) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    std::wstring where = in.empty() ? std::wstring(folder, n) : to_path(in).wstring();
    if (!where.empty() && where.back() != L'\\' && where.back() != L'/') where += L'\\';
    const std::string where_utf8 = from_path(fs::path(where));
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = where + L"korvo-" + std::to_wstring(rd()) + L".tmp";
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) return File(h, where_utf8, Role::Scratch);
        if (GetLastError() != ERROR_FILE_EXISTS)
            fail("Cannot create", "a temporary file in " + where_utf8, GetLastError());
    }
    fail("Cannot create", "a temporary file in " + where_utf8, ERROR_FILE_EXISTS);
}

File::~File() {
    close();
}

bool File::is_open() const {
    return handle_ != nullptr;
}

File::File(File&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), role_(other.role_) {
    other.handle_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        role_ = other.role_;
        other.handle_ = nullptr;
    }
    return *this;
}

void File::close() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
}

std::uint64_t File::size() const {
    LARGE_INTEGER s{};
    if (!GetFileSizeEx(handle_, &s)) fail("Cannot read", describe(), GetLastError());
    return std::uint64_t(s.QuadPart);
}

std::size_t File::read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const {
    std::size_t done = 0;
    while (done < buf.size()) {
        OVERLAPPED o = at(offset + done);
        DWORD n = 0;
        const DWORD want = DWORD(std::min<std::size_t>(buf.size() - done, 1u << 30));
        if (!ReadFile(handle_, buf.data() + done, want, &n, &o)) {
            const DWORD err = GetLastError();
            if (err == ERROR_HANDLE_EOF) break;
            fail("Cannot read", describe(), err);
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

void File::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED o = at(offset + done);
        DWORD n = 0;
        const DWORD want = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(handle_, bytes.data() + done, want, &n, &o))
            fail("Cannot write", describe(), GetLastError());
        if (n == 0) fail("Cannot write", describe(), ERROR_DISK_FULL);
        done += n;
    }
}

void File::start_writeback() {} // FlushFileBuffers in sync() does it all

void File::sync() {
    if (!FlushFileBuffers(handle_)) fail("Cannot flush", describe(), GetLastError());
}

bool stderr_is_terminal() {
    return _isatty(_fileno(stderr)) != 0;
}

void sync_folder(const std::string&) {} // MOVEFILE_WRITE_THROUGH writes the names through

void rename_over(const std::string& from, const std::string& to) {
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("Cannot replace", "file " + to, GetLastError());
}

std::uint64_t kernel_copy(const File&, std::uint64_t, File&, std::uint64_t, std::uint64_t) {
    return 0; // no positioned kernel copy between two open handles here
}

AtomicFile::AtomicFile(const std::string& target, ArchiveLock* lock) : lock_(lock) {
    target_ = resolve_link(target);
    if (lock_ && lock_->held_) remove_stale();
    create();
}

AtomicFile::AtomicFile(const std::string& first_name, NewName) : target_(first_name) {
    create();
}

void AtomicFile::create() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temp_name(std::uint64_t(rd()) << 32 | rd());
        // CREATE_NEW fails on an existing file: nothing that is there already is ever opened.
        HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            temp_ = name;
            file_ = File(h, target_);
            return;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            fail("Cannot create", "file " + target_, GetLastError());
    }
    fail("Cannot create", "file " + target_, ERROR_FILE_EXISTS);
}

std::uint64_t AtomicFile::process_id() {
    return GetCurrentProcessId();
}

bool AtomicFile::commit_pending(const std::string& target) {
    const std::string folder = parent_folder(target);
    // A new file on its way to the archive's name: a writer's ".NAME.tmp-…", or a change of the
    // mods staged as ".NAME.mods-…".
    const std::string prefix = temp_prefix(target), sibling = "." + file_name(target) + ".";
    for (const std::string& name : list_folder(folder)) {
        if (name.rfind(prefix, 0) != 0 && name.rfind(sibling, 0) != 0) continue;
        HANDLE h = CreateFileW(wide(join_path(folder, name)).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // Still being written by its writer (which opens it for itself alone), or gone.
            if (GetLastError() == ERROR_SHARING_VIOLATION) return true;
            continue;
        }
        OVERLAPPED o = at(kLockByte);
        const bool locked =
            LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o);
        const DWORD err = locked ? ERROR_SUCCESS : GetLastError();
        if (locked) UnlockFileEx(h, 0, 1, 0, &o);
        CloseHandle(h);
        // Locked elsewhere: a writer's new archive on its way to the archive's name. What a killed
        // writer left is locked by nobody.
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return true;
    }
    return false;
}

bool AtomicFile::process_alive(std::uint64_t pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

AtomicFile::~AtomicFile() {
    if (!committed_) {
        file_.close();
        const std::wstring temp = wide(temp_);
        // The new file may carry the read-only attribute, which forbids deleting it.
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temp.c_str());
    }
}

namespace {

// Attributes a replaced file keeps, as the POSIX build keeps the permission bits.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// MoveFileExW refuses to replace a read-only file, so its read-only attribute is cleared for the
// move (the new file already carries it) and put back if the move fails.
DWORD move_over(const std::wstring& from, const std::wstring& to, DWORD target_attributes) {
    const bool read_only = target_attributes != INVALID_FILE_ATTRIBUTES &&
                           (target_attributes & FILE_ATTRIBUTE_READONLY);
    if (read_only) SetFileAttributesW(to.c_str(), target_attributes & ~FILE_ATTRIBUTE_READONLY);
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return ERROR_SUCCESS;
    const DWORD err = GetLastError();
    if (read_only) SetFileAttributesW(to.c_str(), target_attributes);
    return err;
}

// Whether another program has the file open without letting it be deleted or replaced.
bool in_use_elsewhere(const std::wstring& path) {
    HANDLE h =
        CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

} // namespace

namespace {

// Renames `from` over `to` while handles of ours stay open on both (the writers' lock on the old
// archive and on the new one): Windows 10's rename with POSIX semantics replaces a file opened
// with FILE_SHARE_DELETE. False where the system or its file system has no such rename.
bool rename_keeping_handles(const std::wstring& from, const std::wstring& to) {
    HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The size asked for counts the terminating NUL; the length returned does not.
    const DWORD size = GetFullPathNameW(to.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetFullPathNameW(to.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        CloseHandle(h);
        return false;
    }
    full.resize(length);
    const std::wstring name = L"\\??\\" + full; // the native path the call takes
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // Its first field is a union of ReplaceIfExists and the flags of FileRenameInfoEx.
    const DWORD flags = 0x1 /* replace if exists */ | 0x2 /* POSIX semantics */;
    std::memcpy(info, &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(bytes);
    std::memcpy(info->FileName, name.data(), bytes);
    // FileRenameInfoEx (22), which the headers name only when built for Windows 10 alone.
    const auto rename_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    const BOOL renamed = SetFileInformationByHandle(h, rename_ex, info, DWORD(buffer.size()));
    CloseHandle(h);
    return renamed != 0;
}

// Why a replace of `target` failed, naming another program that holds it open.
std::string replace_failure(const std::string& what, const std::string& target, DWORD err) {
    std::string message = what + ": " + reason(err);
    if (in_use_elsewhere(wide(target))) message += "; " + target + " is in use by another program";
    return message;
}

} // namespace

// The new file at `path`, opened and locked before it takes the archive's name, so the lock
// passes to it with the rename: a writer that waited never finds the new archive free for a moment.
File AtomicFile::locked_successor(const std::wstring& path, const std::string& target,
                                  const std::string& subject) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("Cannot write", subject, GetLastError());
    File successor(h, target, File::Role::Plain);
    (void)successor.try_lock();
    return successor;
}

// Renames `from` (locked already) over the archive `lock` holds. Where a rename cannot replace a
// file that is open, the old archive's handle must go first: the new file stays locked meanwhile,
// and a writer that takes the old archive's lock in that moment sees it there (commit_pending)
// and waits on. A writer waiting for the lock opens the archive for a moment now and then: a
// move that meets such a handle is tried again for a while.
DWORD AtomicFile::replace_locked(const std::wstring& from, ArchiveLock& lock,
                                 DWORD target_attributes) {
    const std::wstring target = wide(lock.target());
    const bool read_only = target_attributes != INVALID_FILE_ATTRIBUTES &&
                           (target_attributes & FILE_ATTRIBUTE_READONLY);
    if (!read_only && rename_keeping_handles(from, target)) return ERROR_SUCCESS;
    lock.release();
    DWORD err = move_over(from, target, target_attributes);
    for (int tries = 0;
         tries < 200 && (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION); ++tries) {
        Sleep(10);
        err = move_over(from, target, target_attributes);
    }
    return err;
}

void AtomicFile::commit(const std::string& rename_error) {
    file_.sync();
    file_.close(); // no handle of ours may stay open on the new file but the lock's
    const std::wstring temp = wide(temp_), target = wide(target_);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKeptAttributes) != 0 &&
        !SetFileAttributesW(temp.c_str(), attributes & kKeptAttributes))
        fail("Cannot create", "file " + target_, GetLastError());
    File successor;
    DWORD err = ERROR_SUCCESS;
    if (lock_) {
        successor = locked_successor(temp, target_, file_.describe());
        lock_->check_unchanged();
        err = replace_locked(temp, *lock_, attributes);
    } else {
        err = move_over(temp, target, attributes);
    }
    if (err != ERROR_SUCCESS)
        throw Error(replace_failure(
            rename_error.empty() ? "Cannot replace file " + target_ : rename_error, target_, err));
    committed_ = true;
    if (lock_) lock_->moved_to(std::move(successor));
}

void AtomicFile::stage(const std::string& staged) {
    file_.sync();
    file_.close();
    const std::wstring temp = wide(temp_);
    const DWORD attributes = GetFileAttributesW(wide(target_).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKeptAttributes) != 0 &&
        !SetFileAttributesW(temp.c_str(), attributes & kKeptAttributes))
        fail("Cannot create", "file " + target_, GetLastError());
    // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that is taken.
    if (!MoveFileExW(temp.c_str(), wide(staged).c_str(), MOVEFILE_WRITE_THROUGH))
        fail("Cannot write", "the new " + target_, GetLastError());
    committed_ = true;
}

void AtomicFile::put_in_place(const std::string& staged, ArchiveLock& lock) {
    const std::wstring from = wide(staged);
    const DWORD attributes = GetFileAttributesW(wide(lock.target()).c_str());
    File successor = locked_successor(from, lock.target(), "file " + staged);
    lock.check_unchanged();
    if (const DWORD err = replace_locked(from, lock, attributes); err != ERROR_SUCCESS)
        throw Error(replace_failure("Cannot replace file " + lock.target(), lock.target(), err));
    lock.moved_to(std::move(successor));
}

bool AtomicFile::commit_new(const std::string& path) {
    if (file_.is_open()) { // closed by an earlier try, whose name was taken
        file_.sync();
        file_.close();
    }
    // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that is taken.
    if (!MoveFileExW(wide(temp_).c_str(), wide(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
        fail("Cannot create", "file " + path, err);
    }
    committed_ = true;
    return true;
}

} // namespace sfx

#endif
