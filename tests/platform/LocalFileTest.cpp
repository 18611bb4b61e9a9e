#include "platform/LocalFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::OpenFor;
using platform::openUserFile;

namespace {

QByteArray readBack(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class LocalFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(LocalFileTest, WritingCreatesOrCutsAndAppendingKeeps)
{
    const QString p = path("a.csv");
    int fd = openUserFile(p, OpenFor::Writing);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::writeAll(fd, "first line", 10));
    ASSERT_TRUE(platform::closeUserFile(fd));

    fd = openUserFile(p, OpenFor::Writing);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::writeAll(fd, "new", 3));
    ASSERT_TRUE(platform::closeUserFile(fd));
    EXPECT_EQ(readBack(p), "new");

    fd = openUserFile(p, OpenFor::Appending);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::writeAll(fd, "+more", 5));
    ASSERT_TRUE(platform::closeUserFile(fd));
    EXPECT_EQ(readBack(p), "new+more");

    fd = openUserFile(p, OpenFor::Reading);
    ASSERT_GE(fd, 0);
    char buf[4] = {};
    EXPECT_TRUE(platform::readExactly(fd, buf, 4, 3));
    EXPECT_EQ(QByteArray(buf, 4), "+mor");
    EXPECT_FALSE(platform::readExactly(fd, buf, 4, 6)); // past the end
    EXPECT_TRUE(platform::closeUserFile(fd));
}

TEST_F(LocalFileTest, FileLockedByAnotherOpenerIsRefusedAndKeepsItsContent)
{
    const QString p = path("held.csv");
    writeText(p, "keep me");
    const int holder = ::open(QFile::encodeName(p).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    for (OpenFor how : {OpenFor::Writing, OpenFor::Appending, OpenFor::Reading}) {
        errno = 0;
        EXPECT_EQ(openUserFile(p, how), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);
    }
    EXPECT_EQ(readBack(p), "keep me");
    ::close(holder);
}

TEST_F(LocalFileTest, FifoDirectoryDeviceAndMissingFolderAreRefusedAtOnce)
{
    const QString fifo = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Without O_NONBLOCK, opening a FIFO for writing with no reader would block here.
    EXPECT_EQ(openUserFile(fifo, OpenFor::Writing), -1);
    EXPECT_EQ(openUserFile(fifo, OpenFor::Reading), -1);
    EXPECT_EQ(openUserFile(dir.path(), OpenFor::Reading), -1);
    EXPECT_EQ(openUserFile(QStringLiteral("/dev/null"), OpenFor::Writing), -1);
    EXPECT_EQ(openUserFile(path("no/such/folder.csv"), OpenFor::Writing), -1);
    EXPECT_EQ(openUserFile(path("missing.wav"), OpenFor::Reading), -1);
    EXPECT_FALSE(QFile::exists(path("missing.wav")));
}

TEST_F(LocalFileTest, ClosingAnInvalidDescriptorIsAFailure)
{
    EXPECT_FALSE(platform::closeUserFile(-1));
}

} // namespace
