#pragma once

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

// Opens a regular file only, with O_NONBLOCK | O_NOCTTY | O_CLOEXEC, and takes an exclusive
// flock before anything is cut. Returns the descriptor, or -1 (errno tells why; EWOULDBLOCK
// when another opener holds the lock, EINVAL when it is no regular file).
int openUserFile(const QString& path, OpenFor how);

// Writes every byte; false on an error or a short write that makes no progress.
bool writeAll(int fd, const void* data, std::size_t len);

// Reads exactly len bytes at offset; false on an error or an early end of file.
bool readExactly(int fd, void* data, std::size_t len, off_t offset);

// Closes the descriptor; a failed close() means the data may not have reached the file,
// so it counts as a failed write.
bool closeUserFile(int fd);

} // namespace platform
