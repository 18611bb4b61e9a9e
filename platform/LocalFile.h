#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <sys/types.h>

// Local files the user chose in a dialog (exports, the terminal log, files sent to or
// fetched from the controller). Every such file is opened here, so that a FIFO or a device
// picked by mistake never blocks the program and two openers never write one file at once.
namespace platform {

enum class OpenFor : unsigned char {
    Reading,  // an existing regular file
    Writing,  // created when missing, cut to length zero once it is locked
    Appending // created when missing, written at its end
};

// Opens a regular file only, with O_NONBLOCK | O_NOCTTY | O_CLOEXEC, and takes a flock before
// anything is cut: exclusive to write, shared to read (a writer is kept out all the same).
// Returns the descriptor, or -1 (errno tells why; EWOULDBLOCK when another opener holds the
// lock, EINVAL when it is no regular file).
int openUserFile(const QString& path, OpenFor how);

// Writes every byte; false on an error or a short write that makes no progress.
bool writeAll(int fd, const void* data, std::size_t len);

// Reads exactly len bytes at offset; false on an error or an early end of file.
bool readExactly(int fd, void* data, std::size_t len, off_t offset);

// Closes the descriptor; a failed close() means the data may not have reached the file,
// so it counts as a failed write.
bool closeUserFile(int fd);

// A file the user chose, held open: its one owner closes it exactly once, by close(), by the
// next open(), or when it goes. Moved, it leaves nothing open behind.
class UserFile {
public:
    UserFile() = default;
    ~UserFile() { close(); }
    UserFile(UserFile&& other) noexcept;
    UserFile& operator=(UserFile&& other) noexcept;
    UserFile(const UserFile&) = delete;
    UserFile& operator=(const UserFile&) = delete;

    // Closes what was open, then opens as openUserFile does; false (errno set) when it fails.
    bool open(const QString& path, OpenFor how);
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; } // -1 when none is open
    // As closeUserFile: false when the close failed, or nothing was open.
    bool close();

private:
    int fd_ = -1;
};

// What a file rewritten where it stands holds afterwards.
enum class Rewrite : unsigned char {
    Done,     // the new content, on the disk
    Restored, // its old content again: the new could not be written (errno tells why)
    Broken    // neither whole: putting the old content back failed too
};

// Gives the open file target the content of the file open as content (from its start to its
// end) where it stands: cut, filled and flushed to the disk. Where that fails, the content
// of keep, a copy of the old content taken before, is put back the same way. Both are read
// and written a piece at a time.
Rewrite rewriteInPlace(int target, int content, int keep);

// New content for a file the user chose, written to a temporary file beside it and put in
// its place only once whole: until commit() (and after discard(), or when this object goes)
// the target keeps its content, or stays absent. The one piece through which every such
// file is written (a fetched file, an export).
class ReplacingFile {
public:
    // Where putting a new file in the target's place would change more than its content:
    // no file can be made beside it (a folder the user may not write), the target is not
    // the user's own (or its group cannot be kept), or it has more than one link.
    enum class Otherwise : unsigned char {
        Refuse, // open() fails (EACCES, EPERM or EMLINK)
        // The content is written to an unnamed file in the user's runtime folder (the
        // temporary folder where there is none) and copied over the target where it stands
        // at the commit, once whole and known to fit; the target must then be readable, so
        // that its old content can be put back if the copy fails.
        WriteInPlace
    };

    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // An existing target must be a regular file that can be opened for writing; it is locked
    // as openUserFile locks, until commit or discard. The temporary file is created
    // exclusively in the target's folder. Symbolic links are followed as open(O_CREAT) follows
    // them, to the file they name, also one that does not exist yet (then made there); a link
    // itself is never replaced. False, with errno set, when a step fails; nothing is then left
    // behind.
    bool open(const QString& target, Otherwise otherwise = Otherwise::Refuse);
    bool isOpen() const { return fd_ >= 0; }
    bool inPlace() const { return inPlace_; } // the target is to be written where it stands
    int fd() const { return fd_; }            // for writing; -1 when not open

    // Makes the written content the target's: flushed to the disk and closed (a failed
    // close is a failed write), given the old target's permissions (its group it was given
    // when opened), renamed over it. False when a step fails; the temporary file is then
    // removed and the target left as it was. Written in place: a copy of the old content is
    // taken, the new content is checked to fit (the file-size limit; the free space, the old
    // file's included), and only then copied over the target as rewriteInPlace does. False
    // when a step fails: the target then holds its old content, unless broken() says that
    // even putting it back failed.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void discard();
    // The last commit left the target with neither its old nor its new content whole; until
    // the next open.
    bool broken() const { return broken_; }

private:
    bool writeInPlace(const QByteArray& path);
    int commitInPlace();
    void release();

    int fd_ = -1;
    int targetFd_ = -1; // the existing target, held locked
    int readFd_ = -1;   // written in place: the same target, to copy its old content from
    bool inPlace_ = false;
    bool broken_ = false;
    QByteArray tempPath_;
    QByteArray targetPath_;
    int keepMode_ = -1; // permission bits of the existing target; -1 when none existed
};

} // namespace platform
