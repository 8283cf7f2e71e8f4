// The file layer: the only place in the project with POSIX or Windows calls.
// Paths are UTF-8 strings. Every failure throws sfx::Error with a message naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfx {

class ArchiveLock;

// What tells a file apart from the one read before: which file it is (a rename puts another one
// in its place) and its size and modification time (a program that writes in place).
struct FileIdentity {
    std::uint64_t device = 0; // the volume's serial number on Windows
    std::uint64_t inode = 0;  // the file index on Windows
    std::uint64_t size = 0;
    std::int64_t modified = 0; // in the file system's own ticks
    bool operator==(const FileIdentity&) const = default;
};

class File {
  public:
    // Only regular files (or links to them) are opened: a FIFO, device, socket or folder is refused
    // at once, naming it, so nothing ever blocks on one or writes into one.
    enum class Mode {
        Read,   // open an existing file for reading: "Cannot open file <path>"
        Create, // create or truncate for writing: "Cannot create file <path>"
    };

    File() = default;
    File(const std::string& path, Mode mode);
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const;
    // The path the user knows; for the file an AtomicFile writes, its target.
    const std::string& path() const { return path_; }
    // How messages name the file: "file <path>", "the new <path>" while an AtomicFile writes it,
    // "a temporary file in <folder>" for a scratch file.
    std::string describe() const;

    // A scratch file of our own, read and written like any other, in `folder` or by default the
    // system's temporary folder: unnamed where the system allows it, else removed as soon as it
    // is made (deleted on close on Windows); either way it is gone with its handle, also when
    // the process is killed. A large scratch file goes beside the file it is for, on the same
    // disk, not into a temporary folder that may live in memory.
    static File temporary(const std::string& folder = {});
    std::uint64_t size() const;

    // Reads up to buf.size() bytes at `offset`; returns how many were read (fewer only at the end).
    std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const;
    // Reads exactly buf.size() bytes at `offset` or throws (a file that ends early is an error).
    void read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buf) const;
    // Writes all of `bytes` at `offset`; a short write (a full disk) is an error.
    void write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Flushes the file's data to the disk; a failure is final for this file.
    void sync();
    // Starts writing what is written so far to the disk, without waiting, so a later sync() has
    // less left to wait for. A hint only: where the system has no such call it does nothing.
    void start_writeback();
    void close();

    // The writers' lock on this file (see Lock.h), taken without waiting: Busy while another
    // handle holds it, Unsupported where the file system has no locks. It goes with the handle.
    enum class LockResult { Locked, Busy, Unsupported };
    LockResult try_lock();
    // Which file this is, and which version of it.
    FileIdentity identity() const;

#ifdef _WIN32
    bool is_open_native() const {
        return handle_ != nullptr;
    }
    void* native() const {
        return handle_;
    }

  private:
    friend class AtomicFile;
    friend class ArchiveLock;
    enum class Role { Plain, New, Scratch };
    File(void* handle, std::string path, Role role = Role::New)
        : handle_(handle), path_(std::move(path)), role_(role) {}
    void* handle_ = nullptr;
#else
    int native() const {
        return fd_;
    }

  private:
    friend class AtomicFile;
    friend class ArchiveLock;
    enum class Role { Plain, New, Scratch };
    File(int fd, std::string path, Role role = Role::New)
        : fd_(fd), path_(std::move(path)), role_(role) {}
    int fd_ = -1;
#endif
    std::string path_;
    Role role_ = Role::Plain;
};

// Copies `length` bytes from src at src_offset to dst at dst_offset. Large ranges go through the
// kernel's copy_file_range where it has one; small ranges, and any kernel or file system that
// refuses it, through a buffered positioned read/write loop. Throws on a read past the end of src
// or a short write.
enum class CopyMethod { Auto, Kernel, Buffered };
void copy_range(const File& src, std::uint64_t src_offset, File& dst, std::uint64_t dst_offset,
                std::uint64_t length, CopyMethod method = CopyMethod::Auto);

// Ranges from this size up are handed to copy_file_range: bench/copy_range measures both ways, and
// from about half a MiB on the kernel's copy is at least as fast as the loop (below it, the two
// are within noise, and the loop costs no failed system call on file systems without support).
inline constexpr std::uint64_t kKernelCopyThreshold = 512u << 10;

// Writes a file so that the target is never half-written: the data goes into a new file in the
// target's folder, unnamed where the system allows it (Linux's O_TMPFILE), else a temporary name
// created exclusively. commit() flushes it, carries the target's owner, group and permission bits
// over where the process may set them, gives it its name in one atomic rename over the target and
// flushes the folder. A writer killed before that leaves nothing behind when the file was unnamed.
// A symlinked target is resolved first, so the link stays a link; a target that exists and is not
// a regular file is refused. Destroying an AtomicFile that was not committed removes what it wrote
// and leaves the target as it was. Errors name the target, never the temporary file.
//
// With `lock` (held on the target), commit() checks just before the rename that the target is
// still the file locked, and throws ArchiveChanged, writing nothing, when it is not; after the
// rename the lock holds the new file.
class AtomicFile {
  public:
    explicit AtomicFile(const std::string& target, ArchiveLock* lock = nullptr);
    // A file that will only ever get a name nothing has yet (commit_new), in the folder of
    // `first_name`: whatever is at that name (a folder, a link to elsewhere) is neither looked at
    // nor followed.
    struct NewName {};
    AtomicFile(const std::string& first_name, NewName);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    File& file() { return file_; }
    const std::string& target() const { return target_; }
    // `rename_error` is the message used when the final rename fails.
    void commit(const std::string& rename_error = {});
    // Gives the new file the name `path`, in the target's folder, only if nothing has that name
    // yet; false (and nothing done) when something has. The file gets the permission bits a new
    // file gets.
    bool commit_new(const std::string& path);
    // Finishes the file as commit() does (flushed, the target's owner and permission bits) but
    // names it `staged`, in the target's folder, leaving the target as it is: a change of several
    // files that must all happen or none stages each one, records itself, and only then puts
    // each in place. Throws when `staged` is taken. The staged file is the caller's to remove.
    void stage(const std::string& staged);
    // Renames `staged` over the archive `lock` holds, in one step: checks first that the archive
    // is still the file locked (ArchiveChanged, nothing done, when not), and hands the lock to
    // the new archive.
    static void put_in_place(const std::string& staged, ArchiveLock& lock);
    // Whether another writer of `target` is between letting the archive's lock go and renaming
    // its new archive over it: its new file is there, locked. Only where a file that is open
    // cannot be renamed over (Windows without a rename of POSIX semantics) does a writer let the
    // lock go before its rename; elsewhere this is always false.
    static bool commit_pending(const std::string& target);

  private:
    void create(); // the new file beside the target
#ifndef _WIN32
    void give_name(); // an unnamed file gets its temporary name (temp_)
#else
    // Renames `from`, locked already, over the archive `lock` holds; a Windows error code.
    static unsigned long replace_locked(const std::wstring& from, ArchiveLock& lock,
                                        unsigned long target_attributes);
    // The new file at `from`, opened and locked before it takes the archive's name.
    static File locked_successor(const std::wstring& from, const std::string& target,
                                 const std::string& subject);
#endif
    // The new file's name beside the target while it has one: ".NAME.tmp-PID-SALT", dotted so
    // folder listings pass it by, and naming the writer's process.
    std::string temp_name(std::uint64_t salt) const;
    static std::string temp_prefix(const std::string& target); // ".NAME.tmp-", shortened if long
    // Removes what writers of this target that were killed before their rename left: files of
    // that pattern whose process is gone. Called only with the lock held, when no other writer of
    // the target can be at work.
    void remove_stale() const;
    static std::uint64_t process_id();
    static bool process_alive(std::uint64_t pid);

    std::string target_; // resolved target
    std::string temp_;   // the temporary name; empty while the file has none
    File file_;
    ArchiveLock* lock_ = nullptr;
    bool committed_ = false;
};

// The platform's own range copy; returns how much it copied (possibly nothing) without throwing
// where it merely cannot help, so the caller finishes with a buffered loop.
std::uint64_t kernel_copy(const File& src, std::uint64_t src_offset, File& dst,
                          std::uint64_t dst_offset, std::uint64_t length);
// A link's target (so a replace keeps the link a link); any other path as it is.
std::string resolve_link(const std::string& path);

// Small file-system helpers, all on UTF-8 paths.
bool file_exists(const std::string& path);   // a regular file (or a link to one)
bool folder_exists(const std::string& path); // a folder (or a link to one)
void make_folders(const std::string& path);  // with parents; an existing folder is fine
bool remove_file(const std::string& path);   // false when there was nothing to remove
// A folder and all it holds; false when there was nothing to remove.
bool remove_folder(const std::string& path);
// Renames `from` over `to` (both in one folder, or at least on one disk) in one step, and flushes
// the folder; throws naming `to`.
void rename_over(const std::string& from, const std::string& to);
// Flushes the list of names of `folder` to the disk, so a file just named, renamed or removed there
// stays so after a power loss. Does nothing where folders cannot be flushed (Windows writes them
// through with the move itself).
void sync_folder(const std::string& folder);
std::uint64_t free_space(const std::string& folder);
std::string join_path(const std::string& folder, const std::string& name);
std::string parent_folder(const std::string& path);
std::string file_name(const std::string& path);
// Whether the process's standard error is a terminal (progress is drawn only there).
bool stderr_is_terminal();
// Names in `folder` (files and folders, without "." and ".."); empty when it cannot be read.
// Names are the system's bytes as they are, also where they are not valid UTF-8.
std::vector<std::string> list_folder(const std::string& folder);
// The process's current folder, and changing it (false when it cannot be entered).
std::string current_folder();
bool change_folder(const std::string& path);

// Nothing when no regular file (or link to one) is at `path`.
std::optional<FileIdentity> file_identity(const std::string& path);

} // namespace sfx
