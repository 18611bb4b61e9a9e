// The semicolon-separated files, compared as whole files of bytes.
#include "tests/model/ListsTestUtil.h"

#include "platform/Cp1251.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace listtest;
using platform::ListItem;
using platform::ListView;

const QList<QByteArray> kEvtFields = {"RecID", "StrDateTime", "Code", "Description",
                                      "Param16", "Param8", "RecOK"};
const QStringList kEvtTitles = {"№ записи", "Дата/время", "Код", "Описание",
                                "Параметр 1", "Параметр 2", "Состояние"};

class Exports : public ModelTables {
protected:
    QString path(const QString& name = "out.csv") const { return dir.filePath(name); }
    static QByteArray contents(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void put(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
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
    TAppResult saveEvents(const QString& file)
    {
        return model.SaveTableToFile(APP_DS_EVTS, file, kEvtFields, kEvtTitles);
    }

    QTemporaryDir dir;
};

const QByteArray kEvtTitleLine = platform::toCp1251(kEvtTitles.join(';'));

TEST_F(Exports, TableRecordsFollowTheTitlesEachAfterALineEnd)
{
    addEvent(4000000000u, QStringLiteral("Обнаружено вскрытие"), true);
    addEvent(2, QVariant(), false); // a null description
    put(path(), QByteArray(2000, 'x')); // a longer old file is replaced entirely
    ASSERT_EQ(saveEvents(path()), APP_NO_ERR);
    EXPECT_EQ(contents(path()),
              kEvtTitleLine + "\r\n4000000000;2022-06-05 9:07;640;"
                  + platform::toCp1251("Обнаружено вскрытие") + ";-12;3;True"
                  + "\r\n2;2022-06-05 9:07;640;;-12;3;False");
    EXPECT_TRUE(evts().eof()); // left at the end of the table
}

TEST_F(Exports, TitlesAndColumnsAreWrittenAsGiven)
{
    struct Case {
        const char* what;
        QList<QByteArray> fields;
        QStringList titles;
        QVariant descr;
        QByteArray expected;
    };
    const Case cases[] = {
        {"a ';' adds a field", {"Description"}, {"A", "B"}, "x;y", "A;B\r\nx;y"},
        {"Cyrillic and what 1251 lacks", {"Description"}, {"Заголовок€"}, "Ж☺",
         "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA\x88\r\n\xC6?"},
        {"two equal titles", {"RecID", "RecID"}, {"T", "T"}, {}, "T;T\r\n1;1"},
    };
    for (const Case& c : cases) {
        evts().close();
        addEvent(1, c.descr, true);
        EXPECT_EQ(model.SaveTableToFile(APP_DS_EVTS, path(), c.fields, c.titles), APP_NO_ERR)
            << c.what;
        EXPECT_EQ(contents(path()), c.expected) << c.what;
    }
}

TEST_F(Exports, ATableWithoutRecordsGivesTheTitleLineAlone)
{
    evts().createDataSet();
    ASSERT_EQ(saveEvents(path()), APP_NO_ERR);
    EXPECT_EQ(contents(path()), kEvtTitleLine);
}

TEST_F(Exports, ARefusedExportCreatesOrCutsNothing)
{
    put(path("old.csv"), "old");
    stats().createDataSet();
    struct Case {
        TDatasetTable table;
        QList<QByteArray> fields;
        TAppResult result;
    };
    const Case cases[] = {
        {TDatasetTable(3), {"Year"}, APP_ERR_PARAM},
        {APP_DS_STATS, {"Year", "NoSuchColumn"}, APP_ERR_PARAM},
        {APP_DS_EVTS, {"RecID"}, APP_ERR_DSNOTREADY}, // the journal table is closed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.SaveTableToFile(c.table, path("new.csv"), c.fields, {"T"}), c.result);
        EXPECT_EQ(model.SaveTableToFile(c.table, path("old.csv"), c.fields, {"T"}), c.result);
        EXPECT_FALSE(QFile::exists(path("new.csv")));
        EXPECT_EQ(contents(path("old.csv")), "old");
    }
}

TEST_F(Exports, ATableBeingReadIsRefusedAsBusyBeforeItsFileIsTouched)
{
    put(path("old.csv"), "old");
    addEvent(1, "d", true);
    addRecord(stats(), {{StatCol::Year, 2024}, {StatCol::Month, 1}, {StatCol::Day, 1}});
    addRecord(params(), {{ParamsCol::ParID, 1}});
    struct Case {
        TAppState state;
        TDatasetTable table;
    };
    const Case cases[] = {
        {CS_INIT_READSTAT, APP_DS_STATS}, {CS_READSTAT, APP_DS_STATS},
        {CS_READLOG, APP_DS_EVTS},        {CS_INIT_ENUM, APP_DS_PARAMS},
        {CS_INIT_READFIELDS, APP_DS_PARAMS}, {CS_SETFIELD, APP_DS_PARAMS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        TTarvikConfigTestPeer::SetState(model, c.state);
        EXPECT_EQ(model.SaveTableToFile(c.table, path("new.csv"), {"RecID"}, {"T"}), APP_ERR_BUSY);
        EXPECT_EQ(model.SaveTableToFile(c.table, path("old.csv"), {"RecID"}, {"T"}), APP_ERR_BUSY);
        EXPECT_FALSE(QFile::exists(path("new.csv")));
        EXPECT_EQ(contents(path("old.csv")), "old");
        if (c.table == APP_DS_STATS) {
            EXPECT_EQ(model.CreateExcelCalendar(2, 1, false), APP_ERR_BUSY);
            EXPECT_EQ(model.CreateExcelStatReport({"Year", "Day"}, {"Год", "Число"}), APP_ERR_BUSY);
        }
    }
    // Another table than the one being read is saved.
    TTarvikConfigTestPeer::SetState(model, CS_READLOG);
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
    const int holder = ::open(QFile::encodeName(path("held.csv")).constData(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(saveEvents(path("held.csv")), APP_ERR_FILECREATE);
    EXPECT_EQ(model.SaveLVToCSV(lv, path("held.csv")), APP_ERR_FILECREATE);
    ::close(holder);
    EXPECT_EQ(contents(path("held.csv")), "held");

    // A FIFO (no reader: an open for writing would block) and a device.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    for (const QString& target : {path("fifo"), QStringLiteral("/dev/null")}) {
        EXPECT_EQ(saveEvents(target), APP_ERR_FILECREATE);
        EXPECT_EQ(model.SaveLVToCSV(lv, target), APP_ERR_FILECREATE);
    }
    EXPECT_EQ(saveEvents(path("missing/folder.csv")), APP_ERR_FILECREATE);
}

// A file-size limit in this process makes a write fail part-way; SIGXFSZ is ignored so the
// write reports EFBIG instead of ending the process.
class SizeLimit {
public:
    explicit SizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~SizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(Exports, AWriteThatFailsStopsTheFileThere)
{
    for (quint32 id = 1; id <= 50; ++id)
        addEvent(id, "d", true);
    ASSERT_EQ(saveEvents(path("whole.csv")), APP_NO_ERR);
    const QByteArray whole = contents(path("whole.csv"));
    ListView lv;
    lv.addColumn("Caption");
    for (int i = 0; i < 50; ++i)
        lv.addRow(ListItem{-1, QString::number(i), {"a", "b"}, -1, -1});
    ASSERT_EQ(model.SaveLVToCSV(lv, path("wholelv.csv")), APP_NO_ERR);
    const QByteArray wholeLv = contents(path("wholelv.csv"));

    const rlim_t limit = 300; // within the data lines
    TAppResult table, list;
    {
        SizeLimit cap(limit);
        table = saveEvents(path("cut.csv"));
        list = model.SaveLVToCSV(lv, path("cutlv.csv"));
    }
    EXPECT_EQ(table, APP_ERR_FILEWRITE);
    EXPECT_EQ(list, APP_ERR_FILEWRITE);
    EXPECT_EQ(contents(path("cut.csv")), whole.left(qsizetype(limit)));
    EXPECT_EQ(contents(path("cutlv.csv")), wholeLv.left(qsizetype(limit)));
}

TEST_F(Exports, AListIsWrittenAsItShowsInItsOwnRowOrder)
{
    ListView lv;
    for (const char* caption : {"Код", "Событие", "Кол. общее", "Последнее время", "Последний параметр"})
        lv.addColumn(QString::fromUtf8(caption));
    lv.setGroupView(true);
    const int later = lv.addGroup("later");
    const int first = lv.addGroup("first");
    lv.addRow(ListItem{-1, "1", {"a"}, -1, first});
    lv.addRow(ListItem{-1, "2", {"b", "c", "d", "e", "f", "extra"}, -1, later});
    lv.addRow(ListItem{-1, "3", {}, -1, first});
    lv.addRow(ListItem{});
    lv.addRow(ListItem{-1, "", {"RecTop", "", "0"}, -1, -1});
    ASSERT_EQ(model.SaveLVToCSV(lv, path()), APP_NO_ERR);
    EXPECT_EQ(contents(path()),
              platform::toCp1251("Код;Событие;Кол. общее;Последнее время;Последний параметр")
                  + "\r\n1;a\r\n2;b;c;d;e;f;extra\r\n3\r\n\r\n;RecTop;;0");
}

TEST_F(Exports, TheFilledEventStatisticsListSavesEveryRow)
{
    ListView lv;
    for (int i = 0; i < 5; ++i)
        lv.addColumn(QStringLiteral("C%1").arg(i));
    ASSERT_EQ(model.FillEventStatistics(lv), APP_NO_ERR);
    ASSERT_EQ(model.SaveLVToCSV(lv, path()), APP_NO_ERR);
    const QList<QByteArray> lines = contents(path()).split('\n');
    ASSERT_EQ(lines.size(), 1 + 32 + 1 + 5);
    EXPECT_EQ(lines[1], platform::toCp1251("2001;Фоновый ток 1=0;0;1970-01-01  0:00;0\r"));
    EXPECT_EQ(lines[33], "\r"); // the empty row: only its line end
    EXPECT_EQ(lines[34], ";RecTop;;0\r");
    EXPECT_EQ(lines[38], platform::toCp1251(";Дата создания;;1970-01-01  0:00"));
}

} // namespace
