#include "tests/common/FileLimits.h"
#include "tests/common/Pattern.h"
#include "tests/common/WriteFile.h"
#include "tests/link/LinkFixture.h"
#include "tests/sim/SimFiles.h"

#include "platform/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testutil::pattern;
using testutil::writeFile;

constexpr quint8 kWriteBlock = 100, kSetLen = 105, kAck = 120, kNack = 125, kExitBin = 150;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray cp(const char* utf8)
{
    return platform::toCp1251(QString::fromUtf8(utf8));
}

// One block of a send as the link must write it.
QByteArray writeBlock(const QByteArray& data)
{
    return sim::makeHeader(kWriteBlock, quint32(data.size()), sim::simBlockCrc(data)) + data;
}

std::vector<std::pair<QString, int>> rows(platform::DataTable& t)
{
    std::vector<std::pair<QString, int>> out;
    for (t.first(); !t.eof(); t.next())
        out.emplace_back(t.fieldValue("FName").toString(), t.fieldValue("Size").toInt());
    return out;
}

// Holds an exclusive lock on a file, as another program holding it would.
struct HeldLock {
    explicit HeldLock(const QString& path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDONLY))
    {
        if (fd >= 0)
            ::flock(fd, LOCK_EX);
    }
    ~HeldLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

TEST(FileCap, TakesTheNameAfterTheLastSlash)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/home/user/music/tone.wav", "tone.wav"},
        {"tone.wav", "tone.wav"},
        {"/home/user/music/", ""},
        {"/tone.wav", "tone.wav"},
        {"", ""},
        {"C:\\music\\tone.wav", "C:\\music\\tone.wav"}, // a backslash is part of a Linux name
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileCap(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

TEST(FileRequests, RefusedWithoutAPort)
{
    TUSBComm link(false, [](QStringList&, const QString&) {});
    EXPECT_EQ(link.UploadFile("TONE.WAV", "/tmp/x"), CMDA_NOT_READY);
    EXPECT_EQ(link.DownloadFile("/etc/hostname"), CMDA_NOT_READY);
}

TEST(FileRequests, FetchWhosePortFailsStillClosesItsFile)
{
    QTemporaryDir dir;
    FakeLink f;
    f.shared->failOpen = true;
    TUSBComm& link = f.link;
    listFile(*link.FilesDS(), "TONE.WAV", 10);

    ASSERT_EQ(link.UploadFile("TONE.WAV", dir.filePath("t.wav")), CMDA_OK);
    EXPECT_GE(TUSBCommTestPeer::UploadFd(link), 0);
    ASSERT_TRUE(f.waitQueueEnd());
    EXPECT_EQ(f.seen.front(), std::make_pair(CMD_UPLOADFIL, CMDA_PORT_FAIL));
    EXPECT_EQ(TUSBCommTestPeer::UploadFd(link), -1);
}

// ---- Against the simulated controller ----------------------------------------------------

class FileStoreTest : public SimLinkTest {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    // What the folder holds, hidden files included.
    QStringList entries() const
    {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Runs one accepted request's queue to its end; the command's outcome.
    TCmdAnsw run(TCmd cmd, const std::function<TCmdAnsw()>& request)
    {
        reports.clear();
        const TCmdAnsw accepted = request();
        EXPECT_EQ(accepted, CMDA_OK);
        if (accepted != CMDA_OK)
            return CMDA_UNK;
        EXPECT_TRUE(waitQueueEnd());
        const auto of = reportsOf(cmd);
        if (of.empty()) {
            ADD_FAILURE() << "no report of the command";
            return CMDA_UNK;
        }
        return of.back().lastError;
    }

    void list()
    {
        ASSERT_EQ(run(CMD_ENUMFILES, [&] { return link->EnumFiles(); }), CMDA_OK);
    }

    // A fetch, checking that its local file is closed once only: a descriptor opened once
    // the file is closed (and likely to get its number) must outlive the rest of the queue.
    TCmdAnsw fetch(const QString& name, const QString& saveTo)
    {
        int probe = -1;
        const TAppNotify record = link->FAppNotify;
        link->FAppNotify = [&](TCmd cmd, quint32 progress) {
            record(cmd, progress);
            if (cmd == CMD_UPLOADFIL && probe < 0 && TUSBCommTestPeer::UploadFd(*link) < 0)
                probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        };
        const TCmdAnsw outcome = run(CMD_UPLOADFIL, [&] { return link->UploadFile(name, saveTo); });
        link->FAppNotify = record;
        EXPECT_EQ(TUSBCommTestPeer::UploadFd(*link), -1);
        EXPECT_GE(probe, 0) << "the fetch's file was still open at its end report";
        if (probe >= 0) {
            EXPECT_NE(::fcntl(probe, F_GETFD), -1) << "a descriptor was closed twice";
            ::close(probe);
        }
        return outcome;
    }

    TCmdAnsw send(const QString& file)
    {
        const TCmdAnsw outcome = run(CMD_DOWNLOADFIL, [&] { return link->DownloadFile(file); });
        EXPECT_EQ(TUSBCommTestPeer::DownloadFd(*link), -1);
        return outcome;
    }

    sim::SimFiles store{sim};
    QTemporaryDir dir;
};

TEST_F(FileStoreTest, ListingTakesNameAndSizeOfEachEntry)
{
    const QByteArray longName(60, 'L');
    store.addFile("a", pattern(12), "extra;more");
    store.addDir("MUSIC");
    store.addFile(cp("Звук.wav"), pattern(100));
    store.addFile(longName, pattern(3));
    store.addRawLine("b;7");      // no third field
    store.addRawLine("e; 42 ;x"); // spaces around the size
    store.addRawLine("noseparator");
    store.addRawLine("c;abc;1");
    store.addRawLine("d;-5;x");
    store.addRawLine(";3;x"); // no name
    store.addRawLine("f;99999999999;x");
    store.addRawLine("");
    const std::vector<std::pair<QString, int>> expected = {{"a", 12},
                                                           {"MUSIC", 0},
                                                           {QString::fromUtf8("Звук.wav"), 100},
                                                           {QString(longName.left(50)), 3},
                                                           {"b", 7},
                                                           {"e", 42}};

    for (const char* lineEnd : {"\r", "\n\r"}) {
        SCOPED_TRACE(QByteArray(lineEnd).toHex().constData());
        store.setLineEnd(lineEnd);
        list(); // a second listing replaces the rows of the first
        EXPECT_EQ(rows(*link->FilesDS()), expected);
        EXPECT_EQ(reportsOf(CMD_ENUMFILES).back().progress, expected.size());
        auto& files = *link->FilesDS();
        for (files.first(); !files.eof(); files.next())
            EXPECT_TRUE(files.isNull("FAttr"));
    }
}

TEST_F(FileStoreTest, ListingCutOffKeepsItsRowsAndTimesOutAfterThreeSeconds)
{
    store.addFile("A.WAV", pattern(5));
    store.addFile("B.WAV", pattern(6));
    store.setListingEnd(false);
    const qint64 start = clock.elapsed();
    EXPECT_EQ(run(CMD_ENUMFILES, [&] { return link->EnumFiles(); }), CMDA_TIMEOUT);
    const auto end = reportsOf(CMD_ENUMFILES).back();
    EXPECT_GE(end.atMs - start, 2900);
    EXPECT_EQ(end.progress, 2u);
    EXPECT_EQ(rows(*link->FilesDS()).size(), 2u);
}

TEST_F(FileStoreTest, FetchRequestChecksInOrder)
{
    const QString keep = path("keep.wav");
    ASSERT_TRUE(writeFile(keep, "keep"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_TRUE(writeFile(path("locked.wav"), "locked"));
    // A file reached by two names would lose one of them to a file put in its place.
    ASSERT_TRUE(writeFile(path("linked.wav"), "linked"));
    ASSERT_EQ(::link(QFile::encodeName(path("linked.wav")).constData(),
                     QFile::encodeName(path("linked2.wav")).constData()),
              0);

    EXPECT_EQ(link->UploadFile("TONE.WAV", keep), CMDA_WRONGARG); // nothing listed yet

    store.addFile("TONE.WAV", pattern(10));
    store.addFile("EMPTY.WAV", {});
    store.addDir("MUSIC");
    store.addFile("dup.wav", {});
    store.addFile("DUP.WAV", pattern(5));
    store.addFile(cp("Звук.wav"), pattern(10));
    list();

    reports.clear();
    ASSERT_TRUE(startTerminal(*link));
    EXPECT_EQ(link->UploadFile("missing.wav", keep), CMDA_BUSY);
    EXPECT_EQ(link->DownloadFile(path("missing.wav")), CMDA_BUSY);
    link->DirectModeSet(false);
    ASSERT_TRUE(waitQueueEnd());

    HeldLock held(path("locked.wav"));
    const struct {
        const char* name;
        QString saveTo;
        TCmdAnsw result;
    } cases[] = {
        {"missing.wav", keep, CMDA_WRONGARG},
        {"EMPTY.WAV", keep, CMDA_WRONGARG},
        {"music", keep, CMDA_WRONGARG},
        {"Dup.wav", keep, CMDA_WRONGARG},  // the first entry that matches is empty
        {"ЗВУК.wav", keep, CMDA_WRONGARG}, // only ASCII letters match in either case
        {"TONE.WAV\r", keep, CMDA_WRONGARG},
        {"TONE\nWAV", keep, CMDA_WRONGARG},
        {"missing.wav", path("nofolder/x.wav"), CMDA_WRONGARG},
        {"tone.wav", path("nofolder/x.wav"), CMDA_LU_CREATEERR},
        {"tone.wav", path("sub"), CMDA_LU_CREATEERR},
        {"tone.wav", path("locked.wav"), CMDA_LU_CREATEERR},
        {"tone.wav", path("linked.wav"), CMDA_LU_CREATEERR},
    };
    sim.clearLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link->UploadFile(QString::fromUtf8(c.name), c.saveTo), c.result);
    }
    EXPECT_EQ(readFile(keep), "keep");
    EXPECT_EQ(readFile(path("locked.wav")), "locked");
    EXPECT_EQ(readFile(path("linked.wav")), "linked");
    EXPECT_FALSE(QFile::exists(path("nofolder/x.wav")));

    // Nothing was queued: the next command is the first the controller hears.
    list();
    EXPECT_EQ(sim.lines(), std::vector<QByteArray>{"LE"});
}

TEST_F(FileStoreTest, SendRequestChecksInOrder)
{
    store.addFile("TONE.WAV", pattern(10));
    ASSERT_TRUE(writeFile(path("TONE.WAV"), pattern(3)));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_TRUE(writeFile(path("a\tb.wav"), pattern(3)));
    ASSERT_TRUE(writeFile(path("音.wav"), pattern(3)));

    // Before any listing the store's names are not known to the link.
    EXPECT_EQ(send(path("TONE.WAV")), CMDA_LD_EXIST); // the controller's own answer
    list();

    const struct {
        QString file;
        TCmdAnsw result;
    } cases[] = {
        {path("missing.wav"), CMDA_WRONGARG},
        {path("nofolder/TONE.WAV"), CMDA_WRONGARG}, // listed, but no such local file
        {path("sub"), CMDA_WRONGARG},
        {path("sub") + "/", CMDA_WRONGARG},
        {path("a\tb.wav"), CMDA_WRONGARG},
        {path("音.wav"), CMDA_WRONGARG}, // no Windows-1251 spelling
        {path("TONE.WAV"), CMDA_LD_EXIST},
    };
    sim.clearLog();
    for (const auto& c : cases)
        EXPECT_EQ(link->DownloadFile(c.file), c.result) << c.file.toStdString();
    list();
    EXPECT_EQ(sim.lines(), std::vector<QByteArray>{"LE"});

    // Listed only in other letter case: the link lets the controller decide.
    ASSERT_TRUE(QFile::rename(path("TONE.WAV"), path("tone.wav")));
    sim.clearLog();
    EXPECT_EQ(send(path("tone.wav")), CMDA_LD_EXIST);
    EXPECT_EQ(sim.lines().front(), "LDtone.wav");
}

TEST_F(FileStoreTest, FetchedFilesEqualTheControllersWhateverTheFaults)
{
    const QByteArray data = pattern(10000);
    store.addFile("TONE.WAV", data);
    const QByteArray old(20000, 'x'); // longer than the fetch: replaced whole
    const struct {
        const char* name;
        sim::ControllerSim::BlockFaults faults;
        qint64 listedSize;
        TCmdAnsw outcome;
        QByteArray file;
        int readRequests;
        int resends;
        quint32 progress;
    } cases[] = {
        {"whole file", {}, -1, CMDA_OK, data, 4, 0, 100},
        {"corrupted block is asked again, written once",
         {.corruptBlock = 1},
         -1,
         CMDA_OK,
         data,
         4,
         1,
         100},
        {"silent block is asked again", {.silentBlock = 2}, -1, CMDA_OK, data, 4, 1, 100},
        {"bad header leaves the old file",
         {.badHeaderBlock = 1},
         -1,
         CMDA_BADHEADER,
         old,
         2,
         0,
         40},
        {"lost header leaves the old file",
         {.lostHeaderBlock = 1},
         -1,
         CMDA_BADHEADER,
         old,
         2,
         0,
         40},
        {"controller ends at once", {.nackFirst = true}, -1, CMDA_OK, {}, 1, 0, 0},
        // Not the file listed (it grew since): ended at the block that passes its size.
        {"listed smaller than sent", {}, 5000, CMDA_FILE_GREW, old, 2, 0, 81},
    };
    const QString saveTo = path("tone.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.setListedSize("TONE.WAV", c.listedSize);
        list();
        sim.setBlockFaults(c.faults);
        sim.clearLog();
        ASSERT_TRUE(writeFile(saveTo, old));
        EXPECT_EQ(fetch("TONE.WAV", saveTo), c.outcome);
        EXPECT_TRUE(readFile(saveTo) == c.file) << readFile(saveTo).size();
        EXPECT_EQ(entries(), QStringList{"tone.wav"}); // no temporary file left
        EXPECT_EQ(sim.readRequests(), c.readRequests);
        EXPECT_EQ(sim.resendRequests(), c.resends);
        EXPECT_EQ(reportsOf(CMD_UPLOADFIL).back().progress, c.progress);
        EXPECT_EQ(link->LastFilename(), "TONE.WAV");
    }
}

TEST_F(FileStoreTest, FetchReplacesTheTargetOnlyWhenItEndsWell)
{
    const QByteArray data = pattern(9000, 11);
    store.addFile("TONE.WAV", data);
    list();
    const QString target = path("tone.wav");
    ASSERT_TRUE(writeFile(target, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    auto mode = [](const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QStringList alone{"tone.wav"};

    // Refused by the controller, or ended by "<TXT_END>" alone: nothing was fetched.
    store.refuseNext("LU", "File not found", true);
    EXPECT_EQ(fetch("TONE.WAV", target), CMDA_LU_NOTFOUND);
    store.refuseNext("LU", "Not now", true);
    EXPECT_EQ(fetch("TONE.WAV", target), CMDA_UNK); // no success either
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(entries(), alone);

    // Ended well: the new content, under the old file's mode.
    EXPECT_EQ(fetch("TONE.WAV", target), CMDA_OK);
    EXPECT_TRUE(readFile(target) == data);
    EXPECT_EQ(mode(target), 0640);
    EXPECT_EQ(entries(), alone);

    // A new file gets the mode every new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fetch("TONE.WAV", path("new.wav")), CMDA_OK);
    EXPECT_EQ(mode(path("new.wav")), int(0666 & ~mask));
    ASSERT_TRUE(QFile::remove(path("new.wav")));

    // Through a symbolic link the file it names is replaced; the link stays a link.
    ASSERT_TRUE(writeFile(target, "old"));
    ASSERT_EQ(::symlink("tone.wav", QFile::encodeName(path("link.wav")).constData()), 0);
    EXPECT_EQ(fetch("TONE.WAV", path("link.wav")), CMDA_OK);
    EXPECT_TRUE(QFileInfo(path("link.wav")).isSymLink());
    EXPECT_TRUE(readFile(target) == data);
    EXPECT_EQ(entries(), (QStringList{"link.wav", "tone.wav"}));

    // A folder where nothing can be created is told at once, even to root.
    EXPECT_EQ(link->UploadFile("TONE.WAV", "/proc/tarvik-fetch.wav"), CMDA_LU_CREATEERR);
}

TEST_F(FileStoreTest, LinkDestroyedMidFetchLeavesTheTargetAsItWas)
{
    store.addFile("TONE.WAV", pattern(100000, 12));
    list();
    const QString target = path("tone.wav");
    ASSERT_TRUE(writeFile(target, "old"));
    sim.setByteRate(50000); // two seconds of transfer
    ASSERT_EQ(link->UploadFile("TONE.WAV", target), CMDA_OK);
    // Some blocks are in the temporary file beside the target.
    ASSERT_TRUE(testutil::waitUntil([&] {
        for (const QString& name : entries())
            if (name != "tone.wav" && QFileInfo(path(name)).size() > 0)
                return true;
        return false;
    }));
    link.reset();
    EXPECT_EQ(entries(), QStringList{"tone.wav"});
    EXPECT_EQ(readFile(target), "old");
}

TEST_F(FileStoreTest, EmptyBlockOfAFetchIsTakenAtOnce)
{
    // An acknowledgement of length 0 is followed by no bytes: the fetch must not wait for them.
    const QByteArray data = pattern(300, 9);
    store.addFile("TONE.WAV", data);
    list();
    sim.on("LU", [&](const QByteArray&) {
        sim::ControllerSim::Answer a;
        a.pieces = {"BINT\r"};
        a.startBlockRead = true;
        a.readBlocks = {QByteArray(), data.left(100), QByteArray(), data.mid(100)};
        return a;
    });
    const qint64 start = clock.elapsed();
    EXPECT_EQ(fetch("TONE.WAV", path("out.wav")), CMDA_OK);
    EXPECT_LT(reportsOf(CMD_UPLOADFIL).back().atMs - start, 350); // not by the time-out
    EXPECT_TRUE(readFile(path("out.wav")) == data);
    EXPECT_EQ(sim.readRequests(), 5);
    EXPECT_EQ(reportsOf(CMD_UPLOADFIL).back().progress, 100u);
}

TEST_F(FileStoreTest, FetchNamesGoOutAsGivenInWindows1251)
{
    store.addFile("TONE.WAV", pattern(300, 2));
    store.addFile(cp("Звук №1.wav"), pattern(5000, 3));
    // 0x98 is undefined in Windows-1251; a name holding it must still come back byte for byte.
    const QByteArray odd("A\x98.wav");
    store.addFile(odd, pattern(70, 4));
    list();

    const struct {
        QString name;
        QByteArray line;
        QByteArray data;
        // A row a line, as the table reads.
        // clang-format off
    } cases[] = {
        {"tone.wav", "LUtone.wav", pattern(300, 2)}, // lower case finds the listed capitals
        {QString::fromUtf8("Звук №1.wav"), "LU" + cp("Звук №1.wav"), pattern(5000, 3)},
        {platform::fromCp1251(odd), "LU" + odd, pattern(70, 4)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toHex().toStdString());
        sim.clearLog();
        const QString name = c.name;
        EXPECT_EQ(fetch(name, path("out.wav")), CMDA_OK);
        EXPECT_EQ(sim.lines().front(), c.line);
        EXPECT_TRUE(readFile(path("out.wav")) == c.data);
        EXPECT_EQ(link->LastFilename(), name);
    }
}

TEST_F(FileStoreTest, ControllerRefusalsEndTheTransferAndCloseTheFile)
{
    store.addFile("TONE.WAV", pattern(100));
    list();
    ASSERT_TRUE(writeFile(path("new.wav"), pattern(100)));
    const struct {
        const char* name;
        QByteArray cmd;
        QByteArray answer; // empty: "BINT" and then silence
        bool withEnd;
        TCmdAnsw outcome;
    } cases[] = {
        {"not found, with end line", "LU", "File not found", true, CMDA_LU_NOTFOUND},
        {"open error, then silence", "LU", "Open error", false, CMDA_LU_OPENERR},
        {"argument, with end line", "LD", "Argument", true, CMDA_LD_ARG},
        {"exists, then silence", "LD", "File exist", false, CMDA_LD_EXIST},
        // Last: the simulator then reads the link's block request as the start of a line.
        {"silence after BINT", "LU", {}, false, CMDA_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.setFetchSilent(c.answer.isEmpty());
        if (!c.answer.isEmpty())
            store.refuseNext(c.cmd, c.answer, c.withEnd);
        if (c.cmd == "LU") {
            ASSERT_TRUE(writeFile(path("out.wav"), "old"));
            EXPECT_EQ(fetch("TONE.WAV", path("out.wav")), c.outcome);
            EXPECT_EQ(readFile(path("out.wav")), QByteArray("old")); // a failed fetch keeps it
        } else {
            EXPECT_EQ(send(path("new.wav")), c.outcome);
        }
    }
    store.setFetchSilent(false);
}

TEST_F(FileStoreTest, FetchEndsWhenABlockCannotBeWrittenWhole)
{
    store.addFile("TONE.WAV", pattern(10000));
    list();
    sim.clearLog();
    {
        testutil::FileSizeLimit limit(5000); // the second 4087-byte block does not fit
        EXPECT_EQ(fetch("TONE.WAV", path("out.wav")), CMDA_LU_CREATEERR);
    }
    // The next block is asked for as a good block comes in, before it is written; nothing
    // is asked for once the write failed.
    EXPECT_TRUE(sim.waitForHeaders(3));
    EXPECT_EQ(sim.readRequests(), 3);
    EXPECT_EQ(sim.resendRequests(), 0);
    EXPECT_TRUE(entries().isEmpty()); // neither a short target nor a temporary file
}

TEST_F(FileStoreTest, SentFilesArriveWholeUnderTheirWindows1251Names)
{
    const struct {
        const char* name;
        int size;
    } cases[] = {{"tone.wav", 4099}, {"Звук №2.wav", 64}, {"empty.wav", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const QByteArray data = pattern(c.size, c.size);
        ASSERT_TRUE(writeFile(path(name), data));
        sim.clearLog();
        EXPECT_EQ(send(path(name)), CMDA_OK);
        EXPECT_EQ(sim.lines().front(), "LD" + platform::toCp1251(name));
        EXPECT_TRUE(sim.blockWriteFinished());
        EXPECT_TRUE(sim.writtenData() == data);
        EXPECT_EQ(sim.writeBlockErrors(), 0);
        EXPECT_EQ(reportsOf(CMD_DOWNLOADFIL).back().progress, 100u);
        EXPECT_EQ(link->LastFilename(), name);
        list(); // the store now lists it
        EXPECT_TRUE(store.data(platform::toCp1251(name)) == data);
    }
}

TEST_F(FileStoreTest, SendIsReported150msAfterItsEndAndNothingReportsNoCommand)
{
    ASSERT_TRUE(writeFile(path("tone.wav"), pattern(130)));
    sim.clearLog();
    // SETLEN, three blocks and EXITBIN: the time the last of them reached the controller.
    std::atomic<qint64> ended{-1};
    std::thread watch([&] {
        if (sim.waitForHeaders(5, std::chrono::seconds(10)))
            ended = clock.elapsed();
    });
    EXPECT_EQ(send(path("tone.wav")), CMDA_OK);
    watch.join();
    ASSERT_GE(ended.load(), 0);
    ASSERT_GE(reports.size(), 2u);
    const Report end = reports[reports.size() - 2];
    EXPECT_EQ(end.cmd, CMD_DOWNLOADFIL);
    EXPECT_EQ(end.progress, 100u);
    EXPECT_GE(end.atMs - ended.load(), 140);
    EXPECT_LT(end.atMs - ended.load(), 1000);
    // Only the end of the queue says "no command"; the pause reports nothing.
    EXPECT_EQ(reportsOf(CMD_NOOP).size(), 1u);
    EXPECT_EQ(reports.back().cmd, CMD_NOOP);
}

TEST_F(FileStoreTest, SilentAcknowledgementDuringASendIsAskedForAgain)
{
    const QByteArray data = pattern(200, 6);
    ASSERT_TRUE(writeFile(path("tone.wav"), data));
    sim.setWriteSilentBlock(1); // the second block is taken, its acknowledgement lost
    sim.clearLog();
    EXPECT_EQ(send(path("tone.wav")), CMDA_OK);
    EXPECT_TRUE(sim.blockWriteFinished());
    EXPECT_TRUE(sim.writtenData() == data); // every block once
    // Nothing tells the resend's acknowledgement from a late one: the count stays one ahead,
    // and each of the two later blocks and the end waits for a resend.
    EXPECT_EQ(sim.resendRequests(), 3);
    sim.setWriteSilentBlock(-1);
}

TEST_F(FileStoreTest, SendRefusedOnTheWayIsNotASuccess)
{
    const QByteArray data = pattern(200, 5);
    ASSERT_TRUE(writeFile(path("big.wav"), data));
    for (int refused : {1, 3}) { // a middle block, and the last of four
        SCOPED_TRACE(refused);
        sim.setWriteRefuseBlock(refused);
        EXPECT_EQ(send(path("big.wav")), CMDA_UNK);
        EXPECT_FALSE(sim.blockWriteFinished());
        EXPECT_EQ(sim.writtenData(), data.left(64 * refused));
        list();
    }
    sim.setWriteRefuseBlock(-1);
}

TEST_F(FileStoreTest, SendOfAFileHeldByAWriterIsRefusedAndOneHeldByAReaderGoesOut)
{
    ASSERT_TRUE(writeFile(path("held.wav"), pattern(10)));
    sim.clearLog();
    {
        HeldLock held(path("held.wav"));
        EXPECT_EQ(link->DownloadFile(path("held.wav")), CMDA_LU_OPENERR);
        EXPECT_EQ(TUSBCommTestPeer::DownloadFd(*link), -1);
        EXPECT_EQ(link->LastFilename(), QString());
    }
    // Another reader shares its lock: the file is read all the same.
    const int reader =
        ::open(QFile::encodeName(path("held.wav")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(send(path("held.wav")), CMDA_OK);
    ::close(reader);
    EXPECT_TRUE(sim.writtenData() == pattern(10));
    // The refused request queued nothing: the send is the first the controller heard.
    EXPECT_EQ(sim.lines(), std::vector<QByteArray>{"LDheld.wav"});
}

// ---- The send's blocks, driven header by header ------------------------------------------

class FakeSend {
public:
    FakeSend()
    {
        auto port = std::make_unique<FakePort>(shared);
        fake = port.get();
        link = std::make_unique<TUSBComm>(
            false, [](QStringList& l, const QString&) { l << "/dev/ttyACM0"; }, std::move(port));
        link->FAppNotify = [this](TCmd cmd, quint32) { ends.emplace_back(cmd, link->LastError()); };
    }
    // What the link wrote since the last call.
    QByteArray take()
    {
        const QByteArray out = shared->written;
        shared->written.clear();
        return out;
    }
    // Starts the send and answers its line with "BINR"; what the link announced.
    QByteArray start(const QString& file)
    {
        EXPECT_EQ(link->DownloadFile(file), CMDA_OK);
        const QByteArray line = "LD" + platform::toCp1251(FileCap(file)) + '\r';
        EXPECT_TRUE(testutil::waitUntil([&] { return shared->written == line; }));
        take();
        fake->deliver("BINR\r");
        return take();
    }
    // The controller's header; what the link wrote in answer.
    QByteArray answer(quint8 code)
    {
        fake->deliver(sim::makeHeader(code, 0, 0));
        return take();
    }
    quint32 progress() const { return TUSBCommTestPeer::Progress(*link); }
    TCmdAnsw outcome()
    {
        EXPECT_TRUE(
            testutil::waitUntil([&] { return !ends.empty() && ends.back().first == CMD_NOOP; }));
        for (const auto& [cmd, error] : ends)
            if (cmd == CMD_DOWNLOADFIL)
                return error;
        return CMDA_UNK;
    }

    std::shared_ptr<FakePort::Shared> shared = std::make_shared<FakePort::Shared>();
    FakePort* fake = nullptr;
    std::unique_ptr<TUSBComm> link;
    std::vector<std::pair<TCmd, TCmdAnsw>> ends;
};

TEST(FileSend, BlocksAndPercentagesFollowTheAcknowledgements)
{
    QTemporaryDir dir;
    const struct {
        int size;
        std::vector<int> blocks;
        std::vector<quint32> progress; // after each acknowledgement
    } cases[] = {
        {0, {}, {100}},
        {1, {1}, {100, 100}},
        {65, {64, 1}, {98, 100, 100}},
        {100, {64, 36}, {64, 100, 100}},
        {128, {64, 64}, {50, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray data = pattern(c.size, c.size + 7);
        const QString file = dir.filePath("tone.wav");
        ASSERT_TRUE(writeFile(file, data));
        FakeSend s;
        EXPECT_EQ(s.start(file), sim::makeHeader(kSetLen, quint32(c.size), 0));
        int pos = 0;
        for (size_t i = 0; i <= c.blocks.size(); ++i) {
            const QByteArray expected = i < c.blocks.size() ? writeBlock(data.mid(pos, c.blocks[i]))
                                                            : sim::makeHeader(kExitBin, 0, 0);
            EXPECT_EQ(s.answer(kAck).toHex(' '), expected.toHex(' ')) << "acknowledgement " << i;
            EXPECT_EQ(s.progress(), c.progress[i]) << "acknowledgement " << i;
            if (i < c.blocks.size())
                pos += c.blocks[i];
        }
        EXPECT_EQ(s.outcome(), CMDA_OK);
        EXPECT_EQ(s.take(), QByteArray()); // nothing after the end
    }
}

TEST(FileSend, EndsOnTheControllersWordOrALocalFileThatChanged)
{
    QTemporaryDir dir;
    const QByteArray data = pattern(100, 5);
    const QByteArray first = writeBlock(data.left(64));
    const struct {
        const char* name;
        qint64 resizeTo;                                  // after "BINR": -1 unchanged
        std::vector<std::pair<quint8, QByteArray>> steps; // header in, bytes out
        TCmdAnsw outcome;
    } cases[] = {
        {"negative acknowledgement: not a success", -1, {{kAck, first}, {kNack, {}}}, CMDA_UNK},
        {"unknown header", -1, {{kAck, first}, {99, {}}}, CMDA_BADHEADER},
        {"file emptied", 0, {{kAck, {}}}, CMDA_GU_READERR},
        {"file cut short", 70, {{kAck, first}, {kAck, {}}}, CMDA_GU_READERR},
        {"file grew: only the announced length goes",
         150,
         {{kAck, first}, {kAck, writeBlock(data.mid(64))}, {kAck, sim::makeHeader(kExitBin, 0, 0)}},
         CMDA_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath("tone.wav");
        ASSERT_TRUE(writeFile(file, data));
        FakeSend s;
        EXPECT_EQ(s.start(file), sim::makeHeader(kSetLen, 100, 0));
        if (c.resizeTo >= 0) {
            QFile f(file);
            ASSERT_TRUE(f.resize(c.resizeTo));
        }
        for (const auto& [code, out] : c.steps)
            EXPECT_EQ(s.answer(code).toHex(' '), out.toHex(' ')) << int(code);
        EXPECT_EQ(s.outcome(), c.outcome);
        EXPECT_EQ(s.take(), QByteArray());
        EXPECT_EQ(TUSBCommTestPeer::DownloadFd(*s.link), -1);
    }
}

} // namespace
