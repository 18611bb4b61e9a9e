// The semicolon-separated files, compared as whole files of bytes.
#include "tests/model/ListsTestUtil.h"

#include "platform/Cp1251.h"
#include "tests/common/FileLimits.h"
#include "tests/common/WriteFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace listtest;
using platform::ListItem;
using platform::ListView;
using testutil::statOf;

// Field names for the journal export. Each is paired by position with a title in kEvtTitles, and
// their order is the column order of every data line.
const QList<QByteArray> kEvtFields = {"RecID",   "StrDateTime", "Code", "Description",
                                      "Param16", "Param8",      "RecOK"};
const QStringList kEvtTitles = {"№ записи",   "Дата/время", "Код",      "Описание",
                                "Параметр 1", "Параметр 2", "Состояние"};

// Fixture over ModelTables that gives each test a fresh temporary folder. The folder and
// everything written into it go away with the fixture.
class Exports : public ModelTables {
protected:
    // With the default name, saves made in a loop reuse one target, so each case also checks that
    // the previous case's file is replaced.
    QString path(const QString& name = "out.csv") const { return dir.filePath(name); }
    // Reads a file back whole. A file that cannot be opened yields the text "<missing>", so a
    // comparison with expected bytes fails visibly instead of matching an empty file.
    static QByteArray contents(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Writes bytes as a target's earlier content. ASSERT_TRUE inside a void helper returns only
    // from this helper, so the calling test carries on even if the open failed.
    static void put(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Appends one journal record with a fixed date, code and parameters. Only the id, description
    // and status vary, so the expected lines differ only in those columns.
    void addEvent(quint32 id, const QVariant& descr, bool ok)
    {
        addRecord(evts(), {{EvtCol::RecID, id},
                           {EvtCol::StrDateTime, QStringLiteral("2022-06-05 9:07")},
                           {EvtCol::Code, 640},
                           {EvtCol::Description, descr},
                           {EvtCol::Param16, -12},
                           {EvtCol::Param8, 3},
                           {EvtCol::RecOK, ok}});
    }
    // Saves the journal table with the shared field and title lists.
    TAppResult saveEvents(const QString& file)
    {
        return model.SaveTableToFile(APP_DS_EVTS, file, kEvtFields, kEvtTitles);
    }

    QTemporaryDir dir;
};

// The expected first line of every journal export: the titles in code page 1251 with no line end
// after them. Each data line therefore starts with "\r\n" instead of ending with it, and the file
// has no trailing line end.
const QByteArray kEvtTitleLine = platform::toCp1251(kEvtTitles.join(';'));

TEST_F(Exports, TableRecordsFollowTheTitlesEachAfterALineEnd)
{
    addEvent(4000000000u, QStringLiteral("Обнаружено вскрытие"), true);
    addEvent(2, QVariant(), false);     // a null description
    put(path(), QByteArray(2000, 'x')); // a longer old file is replaced entirely
    ASSERT_EQ(saveEvents(path()), APP_NO_ERR);
    // Booleans are written as True and False, and a null value as an empty field between two
    // separators. The id 4000000000 exceeds the signed 32-bit maximum of 2147483647, so it checks
    // that the id is written unsigned.
    EXPECT_EQ(contents(path()), kEvtTitleLine + "\r\n4000000000;2022-06-05 9:07;640;"
                                    + platform::toCp1251("Обнаружено вскрытие") + ";-12;3;True"
                                    + "\r\n2;2022-06-05 9:07;640;;-12;3;False");
    EXPECT_TRUE(evts().eof()); // left at the end of the table
}

TEST_F(Exports, TitlesAndColumnsAreWrittenAsGiven)
{
    // One export case: the selected fields, the titles for the first line, the description of the
    // single record, and the whole expected file.
    struct Case {
        const char* what;
        QList<QByteArray> fields;
        QStringList titles;
        QVariant descr;
        QByteArray expected;
    };
    // Titles are joined as given even when their count differs from the fields', and a ';' inside
    // a value is not quoted, so it adds a field. A character code page 1251 lacks comes out as
    // '?'. A field named twice gives two columns.
    const Case cases[] = {
        {"a ';' adds a field", {"Description"}, {"A", "B"}, "x;y", "A;B\r\nx;y"},
        {"Cyrillic and what 1251 lacks",
         {"Description"},
         {"Заголовок€"},
         "Ж☺",
         "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA\x88\r\n\xC6?"},
        {"two equal titles", {"RecID", "RecID"}, {"T", "T"}, {}, "T;T\r\n1;1"},
    };
    for (const Case& c : cases) {
        // Closing the table drops the previous case's record, so addEvent leaves exactly one
        // record with id 1, as the "1;1" line of the last case shows.
        evts().close();
        addEvent(1, c.descr, true);
        EXPECT_EQ(model.SaveTableToFile(APP_DS_EVTS, path(), c.fields, c.titles), APP_NO_ERR)
            << c.what;
        EXPECT_EQ(contents(path()), c.expected) << c.what;
    }
}

TEST_F(Exports, ATableWithoutRecordsGivesTheTitleLineAlone)
{
    // Opens the journal table with no records; the export then holds the title line and nothing
    // after it.
    evts().createDataSet();
    ASSERT_EQ(saveEvents(path()), APP_NO_ERR);
    EXPECT_EQ(contents(path()), kEvtTitleLine);
}

TEST_F(Exports, ARefusedExportCreatesOrCutsNothing)
{
    // Earlier content for the existing target; every refused save must leave exactly these bytes.
    put(path("old.csv"), "old");
    // Opens the statistics table with no records, so the second case reaches the field-name check
    // instead of stopping at a closed table.
    stats().createDataSet();
    struct Case {
        TDatasetTable table;
        QList<QByteArray> fields;
        TAppResult result;
    };
    // The first case passes a table value that is refused as a parameter error, and the second
    // names a field the table lacks. Each case is tried on a new path and on an existing one.
    const Case cases[] = {
        {TDatasetTable(3), {"Year"}, APP_ERR_PARAM},
        {APP_DS_STATS, {"Year", "NoSuchColumn"}, APP_ERR_PARAM},
        {APP_DS_EVTS, {"RecID"}, APP_ERR_DSNOTREADY}, // the journal table is closed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.SaveTableToFile(c.table, path("new.csv"), c.fields, {"T"}), c.result);
        EXPECT_EQ(model.SaveTableToFile(c.table, path("old.csv"), c.fields, {"T"}), c.result);
        // A refusal must come before the target is opened or truncated: no new file appears and
        // the old one keeps its bytes.
        EXPECT_FALSE(QFile::exists(path("new.csv")));
        EXPECT_EQ(contents(path("old.csv")), "old");
    }
}

TEST_F(Exports, ATableBeingReadIsRefusedAsBusyBeforeItsFileIsTouched)
{
    put(path("old.csv"), "old");
    // All three tables hold a record, so a refusal can only come from the state and not from an
    // empty table, which would give APP_ERR_DSNOTREADY.
    addEvent(1, "d", true);
    addRecord(stats(), {{StatCol::Year, 2024}, {StatCol::Month, 1}, {StatCol::Day, 1}});
    addRecord(params(), {{ParamsCol::ParID, 1}});
    struct Case {
        TAppState state;
        TDatasetTable table;
    };
    // Each reading state is paired with the table that state reads.
    const Case cases[] = {
        {CS_INIT_READSTAT, APP_DS_STATS},    {CS_READSTAT, APP_DS_STATS},
        {CS_READLOG, APP_DS_EVTS},           {CS_INIT_ENUM, APP_DS_PARAMS},
        {CS_INIT_READFIELDS, APP_DS_PARAMS}, {CS_SETFIELD, APP_DS_PARAMS},
    };
    // Every reading state over the same filled tables: set by hand, as no controller runs
    // here (the window's tests reach each through the simulator).
    for (const Case& c : cases) {
        // Labels any failure in this pass with the number of the state.
        SCOPED_TRACE(int(c.state));
        TTarvikConfigTestPeer::SetState(model, c.state);
        EXPECT_EQ(model.SaveTableToFile(c.table, path("new.csv"), {"RecID"}, {"T"}), APP_ERR_BUSY);
        EXPECT_EQ(model.SaveTableToFile(c.table, path("old.csv"), {"RecID"}, {"T"}), APP_ERR_BUSY);
        EXPECT_FALSE(QFile::exists(path("new.csv")));
        EXPECT_EQ(contents(path("old.csv")), "old");
        if (c.table == APP_DS_STATS) {
            // Both the calendar and the statistics report are expected to be refused while the
            // statistics table is being read.
            EXPECT_EQ(model.CreateExcelCalendar(2, 1, false), APP_ERR_BUSY);
            EXPECT_EQ(model.CreateExcelStatReport({"Year", "Day"}, {"Год", "Число"}), APP_ERR_BUSY);
        }
    }
    // Another table than the one being read is saved.
    TTarvikConfigTestPeer::SetState(model, CS_READLOG);
    // CS_READLOG reads only the journal, so the statistics table is saved: its single record's
    // Day, 1, under the title T.
    EXPECT_EQ(model.SaveTableToFile(APP_DS_STATS, path("new.csv"), {"Day"}, {"T"}), APP_NO_ERR);
    EXPECT_EQ(contents(path("new.csv")), "T\r\n1");
}

TEST_F(Exports, AFileThatCannotBeOpenedIsLeftAsItWas)
{
    addEvent(1, "d", true);
    ListView lv;
    lv.addColumn("A");

    // Held with flock by another opener.
    put(path("held.csv"), "held");
    // A second descriptor holds an exclusive flock on the target. The save is expected to see the
    // lock and fail with APP_ERR_FILECREATE without writing.
    const int holder = ::open(QFile::encodeName(path("held.csv")).constData(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(saveEvents(path("held.csv")), APP_ERR_FILECREATE);
    EXPECT_EQ(model.SaveLVToCSV(lv, path("held.csv")), APP_ERR_FILECREATE);
    ::close(holder);
    // After the lock is released, the file still holds its earlier bytes.
    EXPECT_EQ(contents(path("held.csv")), "held");

    // A FIFO (no reader: an open for writing would block) and a device.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    // Neither the FIFO nor the device is accepted as an export target; both are refused as a
    // creation failure.
    for (const QString& target : {path("fifo"), QStringLiteral("/dev/null")}) {
        EXPECT_EQ(saveEvents(target), APP_ERR_FILECREATE);
        EXPECT_EQ(model.SaveLVToCSV(lv, target), APP_ERR_FILECREATE);
    }
    // A target inside a folder that does not exist cannot be created.
    EXPECT_EQ(saveEvents(path("missing/folder.csv")), APP_ERR_FILECREATE);
}

// A write that fails part-way (a file-size limit here, a full disk alike) leaves the user's
// file as it was, or absent, and nothing beside it; a save that ends well replaces it whole,
// under its old permissions.
TEST_F(Exports, AFailedSaveLeavesTheUsersFileAsItWas)
{
    // Fifty records make the export far longer than the 300-byte limit below, so the write fails
    // part-way through the data.
    for (quint32 id = 1; id <= 50; ++id)
        addEvent(id, "d", true);
    // Reference bytes from a save with no limit. The successful saves over old.csv later must
    // reproduce them exactly.
    ASSERT_EQ(saveEvents(path("whole.csv")), APP_NO_ERR);
    const QByteArray whole = contents(path("whole.csv"));
    ListView lv;
    lv.addColumn("Caption");
    for (int i = 0; i < 50; ++i)
        lv.addRow(ListItem{-1, QString::number(i), {"a", "b"}, -1, -1});
    ASSERT_EQ(model.SaveLVToCSV(lv, path("wholelv.csv")), APP_NO_ERR);
    const QByteArray wholeLv = contents(path("wholelv.csv"));
    put(path("old.csv"), "old content");
    put(path("oldlv.csv"), "old list");
    // Mode 0604 is set so the test can see whether a replaced file keeps the permissions it had.
    for (const char* name : {"old.csv", "oldlv.csv"})
        ASSERT_EQ(::chmod(QFile::encodeName(path(name)).constData(), 0604), 0);
    // The listing includes hidden files, so any temporary file left next to the targets would show
    // up as a difference.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    {
        testutil::FileSizeLimit limit(300); // within the data lines
        EXPECT_EQ(saveEvents(path("old.csv")), APP_ERR_FILEWRITE);
        EXPECT_EQ(model.SaveLVToCSV(lv, path("oldlv.csv")), APP_ERR_FILEWRITE);
        // New targets fail the same way and must not be left behind, partly written; the listing
        // comparison below checks this.
        EXPECT_EQ(saveEvents(path("new.csv")), APP_ERR_FILEWRITE);
        EXPECT_EQ(model.SaveLVToCSV(lv, path("newlv.csv")), APP_ERR_FILEWRITE);
    }
    EXPECT_EQ(contents(path("old.csv")), "old content");
    EXPECT_EQ(contents(path("oldlv.csv")), "old list");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);

    // Without the limit, both saves succeed over the old files; their contents must equal the
    // references and their mode must stay 0604.
    ASSERT_EQ(saveEvents(path("old.csv")), APP_NO_ERR);
    ASSERT_EQ(model.SaveLVToCSV(lv, path("oldlv.csv")), APP_NO_ERR);
    EXPECT_EQ(contents(path("old.csv")), whole);
    EXPECT_EQ(contents(path("oldlv.csv")), wholeLv);
    for (const char* name : {"old.csv", "oldlv.csv"})
        EXPECT_EQ(statOf(path(name)).st_mode & 07777, 0604u) << name;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

// Where a new file in its place would change more than its content, the file is rewritten
// where it stands and stays the same file; a save that fails (a file-size limit here, a full
// disk alike), whether the new content or the copy of the old one does not fit, leaves the
// old content whole.
TEST_F(Exports, AFileThatCannotBeReplacedIsRewrittenWhereItStandsOrKeptWhole)
{
    for (quint32 id = 1; id <= 50; ++id)
        addEvent(id, "d", true);
    ASSERT_EQ(saveEvents(path("whole.csv")), APP_NO_ERR);
    const QByteArray whole = contents(path("whole.csv"));
    // The size of the new export as an rlim_t, so it can be compared and combined with the limits
    // below.
    const rlim_t wholeSize = rlim_t(whole.size());
    const QByteArray longer = QByteArray(300000, 'o'); // an old file larger than the new
    for (const testutil::UnreplaceableTarget& c : testutil::unreplaceableTargets()) {
        SCOPED_TRACE(c.what);
        // Kinds that cannot be set up in the running environment are skipped.
        if (!c.runs())
            continue;
        // One old content shorter than the new export and one longer, so both size orders are
        // covered.
        for (const QByteArray& old : {QByteArray("old content"), longer}) {
            const testutil::UnreplaceablePlace place(c, "journal.csv", old);
            ASSERT_TRUE(place.made());
            const QString& target = place.target();
            // A save succeeds only when the limit covers the larger of the new and old sizes. For
            // example, with the 300000-byte old file, needed is 300000, so the limit 299999 fails
            // even though it is above wholeSize; with "old content" (11 bytes), needed is
            // wholeSize.
            const rlim_t needed = std::max(wholeSize, rlim_t(old.size()));
            // The limits sit on each boundary. 0 and 1 fail at once, wholeSize - 1 and wholeSize
            // straddle the new size, and old.size() - 1 sits just below the old size (10 for the
            // short content).
            for (const rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(300), wholeSize - 1, wholeSize,
                                       rlim_t(old.size()) - 1, rlim_t(299999), RLIM_INFINITY}) {
                SCOPED_TRACE(limit);
                TAppResult result;
                {
                    // The permissions hold is taken only for cases marked unprivileged. It shares
                    // a scope with the size limit, so both are lifted before the contents are read
                    // back.
                    std::optional<testutil::FilePermissionsHold> asUser;
                    if (c.unprivileged)
                        asUser.emplace();
                    testutil::FileSizeLimit cap(limit);
                    result = saveEvents(target);
                }
                const bool fits = limit >= needed;
                EXPECT_EQ(result, fits ? APP_NO_ERR : APP_ERR_FILEWRITE);
                EXPECT_EQ(contents(target), fits ? whole : old);
                // An empty change report means the target is still the same file, with nothing
                // about it altered beyond its content.
                EXPECT_EQ(place.changes(), "");
                if (fits) { // as it was for the next limit
                    // Restores the old content after a successful save, so the next limit starts
                    // from the same file.
                    ASSERT_TRUE(testutil::writeFile(target, old));
                }
            }
        }
    }
}

// Every column kind of the three tables, nulls, signs, the code page's edges and cut texts,
// over enough rows to cross the writer's buffer: the files' bytes are pinned by their hashes.
TEST_F(Exports, TheBytesOfEveryTableExportArePinned)
{
    // A linear congruential generator with a fixed seed gives the same data on every run, which
    // keeps the pinned hashes valid. Any change to the number or order of rnd calls changes the
    // data and therefore every hash.
    quint32 x = 12345;
    auto rnd = [&x](quint32 range) {
        x = x * 1103515245u + 12345u;
        // The low 8 bits are dropped because the low bits of this generator repeat with short
        // periods.
        return (x >> 8) % range;
    };
    // The values cover null, empty, a separator inside a value, a line break inside a value, raw
    // bytes, a long run of one Cyrillic letter and characters outside code page 1251.
    const QVariant texts[] = {QVariant(),
                              QString(),
                              QStringLiteral("Обнаружено вскрытие"),
                              QStringLiteral("a;b"),
                              QStringLiteral("€ № Ёё"),
                              QByteArray("\x98\xFF\x80 bytes"),
                              QString(120, u'Ж'),
                              QStringLiteral("line\r\nbreak"),
                              QStringLiteral("emoji ☺ x")};
    auto text = [&] { return texts[rnd(std::size(texts))]; };
    // About one value in seven becomes null. The argument is evaluated before rnd(7) is drawn, so
    // every column consumes its random numbers whether or not it ends up null.
    auto maybe = [&](const QVariant& v) { return rnd(7) == 0 ? QVariant() : v; };
    for (int i = 0; i < 3000; ++i) {
        // Elements of a braced list are evaluated left to right, so the columns draw their random
        // numbers in a fixed order.
        addRecord(evts(), {{EvtCol::Year, maybe(2000 + int(rnd(40)))},
                           {EvtCol::Month, maybe(1 + int(rnd(12)))},
                           {EvtCol::Day, maybe(1 + int(rnd(31)))},
                           {EvtCol::Dow, maybe(int(rnd(7)))},
                           {EvtCol::Time, maybe(QString::asprintf("%d:%.2d", rnd(24), rnd(60)))},
                           {EvtCol::StrDateTime, text()},
                           {EvtCol::RecID, maybe(quint32(rnd(0xFFFFFFFFu)) * 2u + 1u)},
                           {EvtCol::Stamp, maybe(quint32(i) * 1000003u)},
                           {EvtCol::Code, maybe(int(rnd(5000)) - 1000)},
                           {EvtCol::Description, text()},
                           {EvtCol::Param16, maybe(int(rnd(70000)) - 35000)},
                           {EvtCol::Param8, maybe(int(rnd(256)))},
                           {EvtCol::RecOK, maybe(rnd(2) == 0)}});
        addRecord(stats(), {{StatCol::Year, 2024},
                            {StatCol::Month, maybe(1 + int(rnd(12)))},
                            {StatCol::Day, maybe(1 + int(rnd(31)))},
                            {StatCol::Total, maybe(int(rnd(4000000)) - 2000000)},
                            {StatCol::Ch1, maybe(std::numeric_limits<qint32>::min() + int(rnd(9)))},
                            {StatCol::Ch4, maybe(std::numeric_limits<qint32>::max() - int(rnd(9)))},
                            {StatCol::TotalTime, text()},
                            {StatCol::Checksum, maybe(quint16(rnd(65536)))},
                            {StatCol::RecOK, maybe(rnd(2) == 1)}});
        addRecord(params(), {{ParamsCol::Group, maybe(100 * int(rnd(10)))},
                             {ParamsCol::ParID, i},
                             {ParamsCol::Mnemonic, text()},
                             {ParamsCol::Val, text()},
                             {ParamsCol::NewVal, text()}});
    }
    // Returns every field name of the table, plus the first name in lower case and the last one
    // again.
    auto allOf = [](platform::DataTable& t) {
        QList<QByteArray> names;
        for (const auto& f : t.fields())
            names.append(f.name.toLatin1());
        names.append(names.front().toLower()); // names are found whatever their case
        names.append(names.back());            // and may repeat
        return names;
    };
    // Three titles whatever the number of fields; the second holds a ';' and the third a character
    // written in code page 1251.
    const QStringList titles = {"Заголовок", "T;2", "€"};
    const struct {
        TDatasetTable table;
        platform::DataTable& t;
        const char* sha256;
    } cases[] = {
        {APP_DS_EVTS, evts(), "438eae839e7688b80c3356818192659c2c4a95a3aa18866fb3d707c4ffaf8d40"},
        {APP_DS_STATS, stats(), "ea279e52fbd22158510737ecd2659dc181a731283fc24e7632641fb94a0f393b"},
        {APP_DS_PARAMS, params(),
         "770613fd857fff50643d047b5de534cffd4220729bf5159da6055049186e73db"},
    };
    for (const auto& c : cases) {
        // The same path serves every table, so each save also replaces the previous export whole.
        ASSERT_EQ(model.SaveTableToFile(c.table, path(), allOf(c.t), titles), APP_NO_ERR);
        const QByteArray bytes = contents(path());
        // Hashing the whole file means that any changed, added or missing byte fails the case.
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(),
                  c.sha256)
            << int(c.table);
    }
}

TEST_F(Exports, AListIsWrittenAsItShowsInItsOwnRowOrder)
{
    ListView lv;
    for (const char* caption :
         {"Код", "Событие", "Кол. общее", "Последнее время", "Последний параметр"})
        lv.addColumn(QString::fromUtf8(caption));
    // Group view is on, and "later" is created before "first". The file still follows the rows'
    // own order (1, 2, 3), not the order of the groups.
    lv.setGroupView(true);
    const int later = lv.addGroup("later");
    const int first = lv.addGroup("first");
    lv.addRow(ListItem{-1, "1", {"a"}, -1, first});
    // Six sub-items under five columns: all of them are written, so a row is not cut to the number
    // of columns.
    lv.addRow(ListItem{-1, "2", {"b", "c", "d", "e", "f", "extra"}, -1, later});
    // A row with no sub-items gives only its caption, with no padding separators.
    lv.addRow(ListItem{-1, "3", {}, -1, first});
    // A default item gives an empty line, as the "\r\n\r\n" in the expected file shows.
    lv.addRow(ListItem{});
    // An empty caption makes the line start with ';'.
    lv.addRow(ListItem{-1, "", {"RecTop", "", "0"}, -1, -1});
    ASSERT_EQ(model.SaveLVToCSV(lv, path()), APP_NO_ERR);
    EXPECT_EQ(contents(path()),
              platform::toCp1251("Код;Событие;Кол. общее;Последнее время;Последний параметр")
                  + "\r\n1;a\r\n2;b;c;d;e;f;extra\r\n3\r\n\r\n;RecTop;;0");
}

TEST_F(Exports, TheFilledEventStatisticsListSavesEveryRow)
{
    ListView lv;
    // The five column captions C0 to C4 form the title line.
    for (int i = 0; i < 5; ++i)
        lv.addColumn(QStringLiteral("C%1").arg(i));
    ASSERT_EQ(model.FillEventStatistics(lv), APP_NO_ERR);
    ASSERT_EQ(model.SaveLVToCSV(lv, path()), APP_NO_ERR);
    // Splitting on '\n' leaves a '\r' at the end of every line but the last.
    const QList<QByteArray> lines = contents(path()).split('\n');
    // One title line, 32 code rows, one empty row and five header rows: 39 lines.
    ASSERT_EQ(lines.size(), 1 + 32 + 1 + 5);
    EXPECT_EQ(lines[1], platform::toCp1251("2001;Фоновый ток 1=0;0;1970-01-01  0:00;0\r"));
    EXPECT_EQ(lines[33], "\r"); // the empty row: only its line end
    EXPECT_EQ(lines[34], ";RecTop;;0\r");
    // The last line has no '\r', since the file ends without a line end.
    EXPECT_EQ(lines[38], platform::toCp1251(";Дата создания;;1970-01-01  0:00"));
}

} // namespace
