#include "platform/LocalFile.h"

#include "tests/common/FileLimits.h"
#include "tests/common/Pattern.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::OpenFor;
using platform::openUserFile;
using testutil::statOf;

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

TEST_F(LocalFileTest, ReplacingFileTakesTheTargetsPlaceOnlyOnCommit)
{
    const QString target = path("tone.wav");
    auto folder = [&] {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    };
    writeText(target, "old content");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0604), 0);
    {
        platform::ReplacingFile f;
        ASSERT_TRUE(f.open(target));
        ASSERT_TRUE(platform::writeAll(f.fd(), "partial", 7));
        const QStringList both = folder();
        ASSERT_EQ(both.size(), 2); // the temporary file, beside the target and hidden
        EXPECT_TRUE(both.front().startsWith(".tone.wav.")) << both.front().toStdString();
        // The target is held as any opener of a user's file holds it.
        EXPECT_EQ(openUserFile(target, OpenFor::Writing), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);
        f.discard();
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(readBack(target), "old content");
        EXPECT_EQ(folder(), QStringList{"tone.wav"});

        ASSERT_TRUE(f.open(target));
        ASSERT_TRUE(platform::writeAll(f.fd(), "partial", 7));
    } // gone without a commit: as discarded
    EXPECT_EQ(readBack(target), "old content");
    EXPECT_EQ(folder(), QStringList{"tone.wav"});

    platform::ReplacingFile f;
    ASSERT_TRUE(f.open(target));
    ASSERT_TRUE(platform::writeAll(f.fd(), "new", 3));
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(readBack(target), "new");
    EXPECT_EQ(folder(), QStringList{"tone.wav"});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);                  // the old file's mode
    const int fd = openUserFile(target, OpenFor::Reading); // and no longer held
    EXPECT_GE(fd, 0);
    platform::closeUserFile(fd);
    EXPECT_FALSE(f.commit()); // once only
}

TEST_F(LocalFileTest, ReplacingFileRefusesWhatOpenUserFileRefuses)
{
    const QString fifo = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString held = path("held.wav");
    writeText(held, "keep me");
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    const QString refused[] = {fifo,
                               dir.path(),
                               QStringLiteral("/dev/null"),
                               held,
                               path("no/such/folder.wav"),
                               QStringLiteral("/proc/new.wav"),
                               QString()};
    for (const QString& target : refused) {
        platform::ReplacingFile f;
        EXPECT_FALSE(f.open(target)) << target.toStdString();
        EXPECT_FALSE(f.isOpen());
    }
    ::close(holder);
    EXPECT_EQ(readBack(held), "keep me");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"held.wav"});
}

// The replacement keeps the target's permissions and group, also through a symbolic link,
// and is written unreadable to others until it takes the target's place.
TEST_F(LocalFileTest, ReplacingFileKeepsModeAndGroupThroughALink)
{
    const QString target = path("tone.wav");
    writeText(target, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0664), 0);
    const bool root = ::geteuid() == 0;
    const gid_t group = root ? gid_t(12345) : statOf(target).st_gid; // root may give any group
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), uid_t(-1), group), 0);
    ASSERT_EQ(::symlink("tone.wav", QFile::encodeName(path("link.wav")).constData()), 0);

    platform::ReplacingFile f;
    ASSERT_TRUE(f.open(path("link.wav"), platform::ReplacingFile::Otherwise::WriteInPlace));
    EXPECT_FALSE(f.inPlace());
    struct stat temp {};
    ASSERT_EQ(::fstat(f.fd(), &temp), 0);
    EXPECT_EQ(temp.st_mode & 077, 0u); // nobody else reads it while it is written
    ASSERT_TRUE(platform::writeAll(f.fd(), "new", 3));
    ASSERT_TRUE(f.commit());
    EXPECT_TRUE(QFileInfo(path("link.wav")).isSymLink());
    EXPECT_EQ(readBack(target), "new");
    EXPECT_EQ(statOf(target).st_mode & 07777, 0664u);
    EXPECT_EQ(statOf(target).st_gid, group);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"link.wav", "tone.wav"}));
}

// A link that names no file yet leads where the terminal log's open(O_CREAT) leads: the file
// it names is made there, for a fetch and an export alike, and the links stay links; where
// the open fails, so does the replacement, with its error.
TEST_F(LocalFileTest, ALinkToAMissingFileLeadsWhereCreatingTheFileWould)
{
    using Otherwise = platform::ReplacingFile::Otherwise;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, QByteArray>> links; // name, what it names
        const char* target;
        const char* made; // where the file is made; nullptr when the open fails
        int error;
    };
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    const Case cases[] = {
        {"beside it", {{"link.wav", "new.wav"}}, "link.wav", "new.wav", 0},
        {"from its own folder", {{"sub/link.wav", "../new.wav"}}, "sub/link.wav", "new.wav", 0},
        {"by a full path", {{"link.wav", root + "sub/new.wav"}}, "link.wav", "sub/new.wav", 0},
        {"through a chain",
         {{"link.wav", "sub/mid.wav"}, {"sub/mid.wav", "end.wav"}},
         "link.wav",
         "sub/end.wav",
         0},
        {"in a missing folder", {{"link.wav", "none/new.wav"}}, "link.wav", nullptr, ENOENT},
        {"in a ring", {{"a.wav", "b.wav"}, {"b.wav", "a.wav"}}, "a.wav", nullptr, ELOOP},
    };
    // Every file and link under the folder, links marked.
    const auto tree = [this] {
        QStringList out;
        for (const QString& sub : {QString(), QStringLiteral("sub/")})
            for (const QFileInfo& f :
                 QDir(path(qPrintable(sub)))
                     .entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
                out << sub + f.fileName() + (f.isSymLink() ? "@" : "");
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(path("sub")));
        for (const auto& [name, to] : c.links)
            ASSERT_EQ(::symlink(to.constData(), QFile::encodeName(path(name)).constData()), 0);
        const QStringList links = tree();
        const QString target = path(c.target);

        // The reference: the terminal log's open.
        errno = 0;
        const int log = openUserFile(target, OpenFor::Appending);
        EXPECT_EQ(log >= 0, c.made != nullptr);
        if (log >= 0) {
            platform::closeUserFile(log);
            EXPECT_TRUE(QFile::remove(path(c.made)));
        } else {
            EXPECT_EQ(errno, c.error);
        }
        ASSERT_EQ(tree(), links);

        for (Otherwise otherwise : {Otherwise::Refuse, Otherwise::WriteInPlace}) {
            for (bool whole : {true, false}) {
                platform::ReplacingFile f;
                errno = 0;
                const bool opened = f.open(target, otherwise);
                EXPECT_EQ(opened, c.made != nullptr);
                if (!opened) {
                    EXPECT_EQ(errno, c.error);
                    EXPECT_EQ(tree(), links);
                    continue;
                }
                EXPECT_FALSE(f.inPlace());
                ASSERT_TRUE(platform::writeAll(f.fd(), "new", 3));
                if (!whole) {
                    f.discard();
                    EXPECT_EQ(tree(), links); // nothing made, no link replaced
                    continue;
                }
                ASSERT_TRUE(f.commit());
                EXPECT_EQ(readBack(target), "new");
                EXPECT_EQ(readBack(path(c.made)), "new");
                QStringList made = links;
                made << QString::fromLatin1(c.made);
                made.sort();
                QStringList now = tree();
                now.sort();
                EXPECT_EQ(now, made);
                EXPECT_TRUE(QFile::remove(path(c.made)));
            }
        }
    }
}

// Where a new file in the target's place would change more than its content, a fetch is
// refused and an export rewrites the target where it stands, as it is, under its own name:
// only at the commit, so that an export that fails or is dropped leaves it as it was.
TEST_F(LocalFileTest, WhereReplacingWouldChangeMoreItIsRefusedOrRewrittenAtTheCommit)
{
    using Otherwise = platform::ReplacingFile::Otherwise;
    for (const testutil::UnreplaceableTarget& c : testutil::unreplaceableTargets()) {
        SCOPED_TRACE(c.what);
        if (!c.runs())
            continue;
        const testutil::UnreplaceablePlace place(c, "tone.wav", "old content");
        ASSERT_TRUE(place.made());
        const QString& target = place.target();

        for (Otherwise otherwise : {Otherwise::Refuse, Otherwise::WriteInPlace}) {
            for (bool whole : {true, false}) {
                writeText(target, "old content");
                platform::ReplacingFile f;
                bool opened = false;
                bool committed = false;
                int error = 0;
                {
                    std::optional<testutil::FilePermissionsHold> asUser;
                    if (c.unprivileged)
                        asUser.emplace();
                    opened = f.open(target, otherwise);
                    error = errno;
                    if (opened) {
                        EXPECT_TRUE(f.inPlace());
                        EXPECT_TRUE(platform::writeAll(f.fd(), "new", 3));
                        EXPECT_EQ(readBack(target), "old content"); // not cut before the commit
                        if (whole)
                            committed = f.commit();
                        else
                            f.discard(); // a write that failed after these bytes
                        EXPECT_FALSE(f.broken());
                    }
                }
                if (otherwise == Otherwise::Refuse) {
                    EXPECT_FALSE(opened);
                    EXPECT_EQ(error, c.refusal);
                    EXPECT_EQ(readBack(target), "old content");
                } else {
                    EXPECT_TRUE(opened);
                    EXPECT_EQ(committed, whole);
                    EXPECT_EQ(readBack(target), whole ? "new" : "old content");
                }
                // The same file under the same name, owner and links; nothing left beside it.
                EXPECT_EQ(place.changes(), "");
            }
        }
    }
}

// A file rewritten where it stands whose new content cannot be written whole (past a
// file-size limit here, a full disk or an I/O error alike) gets its old content back; where
// even that cannot be written, the outcome says so.
TEST_F(LocalFileTest, RewritingInPlacePutsTheOldContentBackWhenTheNewFails)
{
    using platform::Rewrite;
    const QByteArray small = testutil::pattern(1000, 1);
    const QByteArray large = testutil::pattern(200000, 2);
    struct Case {
        QByteArray old, fresh;
        rlim_t limit;
        Rewrite outcome;
        QByteArray after;
    };
    const Case cases[] = {
        {small, large, RLIM_INFINITY, Rewrite::Done, large},
        {large, small, 1000, Rewrite::Done, small},
        {small, large, 1000, Rewrite::Restored, small},
        {small, large, 199999, Rewrite::Restored, small},
        {large, large + "more", 200000, Rewrite::Restored, large},
        {large, large + "more", 100000, Rewrite::Broken, large.left(100000)},
        {small, large, 0, Rewrite::Broken, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        writeText(path("target"), c.old);
        writeText(path("content"), c.fresh);
        writeText(path("keep"), c.old);
        const ino_t inode = statOf(path("target")).st_ino;
        const int target = ::open(QFile::encodeName(path("target")).constData(), O_WRONLY);
        const int content = ::open(QFile::encodeName(path("content")).constData(), O_RDONLY);
        const int keep = ::open(QFile::encodeName(path("keep")).constData(), O_RDONLY);
        ASSERT_TRUE(target >= 0 && content >= 0 && keep >= 0);
        Rewrite outcome = Rewrite::Done;
        int error = 0;
        {
            testutil::FileSizeLimit limit(c.limit);
            outcome = platform::rewriteInPlace(target, content, keep);
            error = errno;
        }
        for (int fd : {target, content, keep})
            ::close(fd);
        EXPECT_EQ(outcome, c.outcome);
        if (outcome != Rewrite::Done) {
            EXPECT_EQ(error, EFBIG);
        }
        EXPECT_EQ(readBack(path("target")), c.after);
        EXPECT_EQ(statOf(path("target")).st_ino, inode);
    }
}

TEST_F(LocalFileTest, ClosingAnInvalidDescriptorIsAFailure)
{
    EXPECT_FALSE(platform::closeUserFile(-1));
    EXPECT_FALSE(platform::UserFile().close());
}

TEST_F(LocalFileTest, AHeldFileIsClosedByItsOneOwner)
{
    writeText(path("a.wav"), "a");
    writeText(path("b.wav"), "b");
    // Whether a writer could take the file now, that is whether a holder let it go.
    const auto free = [this](const char* name) {
        const int fd = openUserFile(path(name), OpenFor::Appending);
        return fd >= 0 && platform::closeUserFile(fd);
    };
    std::optional<platform::UserFile> owner;
    {
        platform::UserFile first;
        EXPECT_EQ(first.fd(), -1);
        ASSERT_TRUE(first.open(path("a.wav"), OpenFor::Reading));
        owner.emplace(std::move(first));
        EXPECT_EQ(first.fd(), -1);
    }
    EXPECT_FALSE(free("a.wav")); // the one it was moved to holds it still
    ASSERT_TRUE(owner->open(path("b.wav"), OpenFor::Reading));
    EXPECT_TRUE(free("a.wav"));
    EXPECT_FALSE(free("b.wav"));
    EXPECT_FALSE(owner->open(path("missing.wav"), OpenFor::Reading));
    EXPECT_EQ(owner->fd(), -1);
    EXPECT_TRUE(free("b.wav"));
}

} // namespace
