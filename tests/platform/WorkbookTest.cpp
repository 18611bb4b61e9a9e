// The in-memory sheet, the .xlsx it writes, the private folder and the desktop's default.
#include "platform/Workbook.h"
#include "tests/common/DesktopGate.h"
#include "tests/common/Wait.h"
#include "tests/common/XlsxRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::Workbook;
namespace xl = platform::xl;

// Uses lstat, so a symlink reports its own mode rather than its target's; the mask keeps the
// permission bits (setuid, setgid and sticky included) and drops the file-type bits, so a
// read-only regular file gives 0400, and a path that does not exist gives -1.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// ---- The sheet ---------------------------------------------------------------------------

TEST(WorkbookSheet, TheBordersOfARangeAreItsOuterEdges)
{
    Workbook book;
    // C8 to C11 is one column of four cells, so its outer box is C8's top, C11's bottom, and the
    // left and right sides of all four.
    const Workbook::Range box = book.range("C8", "C11");
    // Setting every edge of the range draws only the box around it: the inner horizontal lines
    // between C8 and C11 stay unset.
    for (int edge : {xl::EdgeBottom, xl::EdgeLeft, xl::EdgeRight, xl::EdgeTop}) {
        box.Borders(edge).setLineStyle(xl::Continuous);
        box.Borders(edge).setColorIndex(48);
    }
    box.Interior().setColorIndex(36);
    const Workbook::Border line{xl::Continuous, 48};
    const Workbook::Border none{};
    // Left, top, bottom, right.
    EXPECT_EQ(book.cell("C8")->borders, (std::array<Workbook::Border, 4>{line, line, none, line}));
    // A middle cell gets only the two sides, because the top edge reached only C8 and the bottom
    // edge only C11.
    EXPECT_EQ(book.cell("C9")->borders, (std::array<Workbook::Border, 4>{line, none, none, line}));
    EXPECT_EQ(book.cell("C11")->borders, (std::array<Workbook::Border, 4>{line, none, line, line}));
    for (const char* name : {"C8", "C9", "C10", "C11"})
        EXPECT_EQ(book.cell(name)->interiorColorIndex, 36) << name;
    // Cells outside the range were never touched, so cell() gives no cell at all rather than an
    // empty one.
    EXPECT_EQ(book.cell("C12"), nullptr);
    EXPECT_EQ(book.cell("B8"), nullptr);
}

TEST(WorkbookSheet, AnEnteredConstantIsANumberOnlyWhenWholeAndNotFormattedAsText)
{
    Workbook book;
    // Only whole numbers, with an optional minus, become qint64; times, words, a leading '=' and
    // mixed text all stay strings.
    const std::vector<std::pair<QString, QVariant>> cases = {
        {"12", QVariant::fromValue(qint64(12))},
        {"-3", QVariant::fromValue(qint64(-3))},
        {"2:05", QString("2:05")},
        {"Январь 2024", QString("Январь 2024")},
        {"=1+1", QString("=1+1")}, // never a formula
        {"1234 (56:07)", QString("1234 (56:07)")},
    };
    // Every case rewrites A1, so A1 is the only cell these entries create.
    for (const auto& [text, value] : cases) {
        book.range("A1").setFormulaR1C1(text);
        EXPECT_EQ(book.cell("A1")->value, value) << text.toStdString();
    }
    // The text format must be set before the entry: with "@" on B1, "12" stays the string "12"
    // instead of becoming qint64 12.
    book.range("B1").setNumberFormat("@");
    book.range("B1").setFormulaR1C1("12");
    EXPECT_EQ(book.cell("B1")->value, QVariant(QString("12")));
    // Names that are no cell make empty ranges.
    for (const char* bad : {"", "1A", "A0", "A", "ZZZZ1", "A1048577", "A-1"})
        book.range(bad).Font().setBold(true);
    // Only A1 and B1 exist: each bad name gave an empty range, and setting bold on it created no
    // cell.
    EXPECT_EQ(book.cells().size(), 2u);
}

// ---- Writing -------------------------------------------------------------------------------

class WorkbookFile : public ::testing::Test {
protected:
    // Each test gets its own fresh, empty folder, which is removed with the fixture.
    QTemporaryDir dir;
    QString folder() const { return dir.path(); }
    // Hidden files are counted too, so dot-named leftovers in the folder would also show up here.
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }
};

// Numbering skips a name that is already taken: with "… 1.xlsx" present, the two writes get 2 and
// 3.
TEST_F(WorkbookFile, EachWorkbookIsANewReadOnlyFileWithTheNextFreeNumber)
{
    Workbook book;
    book.range("A1").setValue(QString("x"));
    // A file of that name that is there already is left as it is.
    QFile taken(folder() + "/Статистика 2024 календарь 1.xlsx");
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("mine");
    taken.close();

    const QString second = platform::writeNewWorkbook(book, folder(), "Статистика 2024 календарь");
    const QString third = platform::writeNewWorkbook(book, folder(), "Статистика 2024 календарь");
    EXPECT_EQ(QFileInfo(second).fileName(), "Статистика 2024 календарь 2.xlsx");
    EXPECT_EQ(QFileInfo(third).fileName(), "Статистика 2024 календарь 3.xlsx");
    // 0400 means only the owner may read and nobody may write.
    EXPECT_EQ(modeOf(second), 0400);
    EXPECT_EQ(modeOf(third), 0400);
    // The taken file still holds "mine", so the writer moved on to the next number instead of
    // writing over that file.
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), "mine");
    // libxlsxwriter's own temporary files are gone again.
    EXPECT_EQ(files().size(), 3);
}

TEST_F(WorkbookFile, AWorkbookThatCannotBeWrittenLeavesNoFile)
{
    Workbook book;
    // Longer than a cell may hold: the writer refuses it.
    book.range("A1").setValue(QString(40000, QLatin1Char('x')));
    // A failed write returns an empty path, and files() shows that no partial workbook is left
    // behind.
    EXPECT_TRUE(platform::writeNewWorkbook(book, folder(), "t").isEmpty());
    EXPECT_TRUE(files().isEmpty());
    // A folder that does not exist and an empty folder path both fail in the same way, with an
    // empty path.
    EXPECT_TRUE(platform::writeNewWorkbook(Workbook(), folder() + "/missing", "t").isEmpty());
    EXPECT_TRUE(platform::writeNewWorkbook(Workbook(), QString(), "t").isEmpty());
}

TEST_F(WorkbookFile, WrittenCellsReadBackWithTheirValuesAndFormats)
{
    Workbook book;
    book.range("A1").setValue(QVariant::fromValue(qint64(42)));
    // The string "True" is stored as text (type "s"), not as a boolean.
    book.range("A2").setValue(QString("True"));
    // An empty value with bold still makes a cell, which reads back with a null value but with its
    // format.
    book.range("A3").setValue(QString());
    book.range("A3").Font().setBold(true);
    // B2 and B3 share font, fill, format and alignment, but the range's top edge belongs only to
    // B2, so B3's top reads back null.
    const Workbook::Range b = book.range("B2", "B3");
    b.Font().setSize(14);
    b.Font().setColorIndex(3);
    b.Interior().setColorIndex(34);
    b.Borders(xl::EdgeTop).setLineStyle(xl::Continuous);
    b.Borders(xl::EdgeTop).setColorIndex(1); // black, which the writer spells apart
    b.setNumberFormat("@");
    b.setHorizontalAlignment(xl::HAlignRight);
    // Under the "@" format, "7" is entered as the string "7", so it reads back with type "s".
    b.setFormulaR1C1("7");
    const QString path = platform::writeNewWorkbook(book, folder(), "t");
    ASSERT_FALSE(path.isEmpty());

    // The reader reports a failure under the "_error" key instead of throwing, so that key is
    // checked before any cell.
    const QJsonObject read = testutil::readXlsxCells(path, {"A1", "A2", "A3", "B2", "B3"});
    ASSERT_FALSE(read.contains("_error")) << read["_error"].toString().toStdString();
    EXPECT_EQ(read["A1"]["value"].toDouble(), 42);
    EXPECT_EQ(read["A1"]["type"].toString(), "n");
    EXPECT_EQ(read["A2"]["value"].toString(), "True");
    EXPECT_EQ(read["A2"]["type"].toString(), "s");
    EXPECT_TRUE(read["A3"]["value"].isNull());
    EXPECT_TRUE(read["A3"]["bold"].toBool());
    const QJsonValue b2 = read["B2"];
    EXPECT_EQ(b2["value"].toString(), "7");
    EXPECT_EQ(b2["type"].toString(), "s");
    EXPECT_EQ(b2["size"].toDouble(), 14);
    EXPECT_EQ(b2["fontColour"].toString(), "FFFF0000");
    EXPECT_EQ(b2["fill"].toString(), "solid");
    EXPECT_EQ(b2["fillColour"].toString(), "FFCCFFFF");
    EXPECT_EQ(b2["top"][0].toString(), "thin");
    EXPECT_EQ(b2["top"][1].toString(), "FF000000");
    EXPECT_TRUE(b2["bottom"][0].isNull());
    EXPECT_EQ(b2["format"].toString(), "@");
    EXPECT_EQ(b2["align"].toString(), "right");
    EXPECT_TRUE(read["B3"]["top"][0].isNull());
}

// ---- The private folder -----------------------------------------------------------------------

class PrivateFolder : public WorkbookFile {
protected:
    // Returns the usable folder path, or an empty string when the path is refused.
    static QString use(const QString& path) { return platform::privateWorkbookFolder(path); }
};

TEST_F(PrivateFolder, IsMadeClosedToOthersOrNarrowedWhenOurs)
{
    const QString fresh = folder() + "/books";
    // A folder that does not exist yet is created with mode 0700.
    EXPECT_EQ(use(fresh), fresh);
    EXPECT_EQ(modeOf(fresh), 0700);
    // Widening the folder to 0755 checks that a folder we own is narrowed back to 0700 instead of
    // being refused.
    ASSERT_EQ(::chmod(QFile::encodeName(fresh).constData(), 0755), 0);
    EXPECT_EQ(use(fresh), fresh);
    EXPECT_EQ(modeOf(fresh), 0700);
}

TEST_F(PrivateFolder, RefusesALinkAFileAndAnotherUsersFolder)
{
    const QString target = folder() + "/elsewhere";
    ASSERT_TRUE(QDir().mkdir(target));
    // The link points at a real directory, yet it is refused, and so are a regular file and a path
    // below a file.
    ASSERT_TRUE(QFile::link(target, folder() + "/link"));
    EXPECT_TRUE(use(folder() + "/link").isEmpty());
    QFile plain(folder() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_TRUE(use(folder() + "/plain").isEmpty());
    EXPECT_TRUE(use(folder() + "/plain/books").isEmpty());
    // Only root can hand a folder to another owner, so the foreign-owner case runs only when the
    // test runs as root.
    if (::geteuid() == 0) {
        const QString foreign = folder() + "/foreign";
        ASSERT_TRUE(QDir().mkdir(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_TRUE(use(foreign).isEmpty());
    }
}

TEST_F(PrivateFolder, LivesInTheRuntimeFolderByDefault)
{
    // An empty path means the default place, which is a fixed subfolder of XDG_RUNTIME_DIR.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder()));
    EXPECT_EQ(use(QString()), folder() + "/tarvik-workbooks");
}

// ---- The desktop's default application ----------------------------------------------------------

TEST(SpreadsheetDesktop, AnApplicationIsThereWhenTheDesktopNamesOneForXlsx)
{
    // Every XDG location points into a temporary tree, so the machine's real associations cannot
    // answer the test.
    QTemporaryDir home;
    const QString config = home.path() + "/config";
    const QString apps = home.path() + "/data/applications";
    ASSERT_TRUE(QDir().mkpath(config) && QDir().mkpath(apps));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    // The system-wide config and data lists point at a path that does not exist, which leaves only
    // the user-level files.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home.path() + "/none"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(home.path() + "/none"));
    // With no desktop name set, no desktop-specific mimeapps list name applies.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    const auto hasApplication = platform::desktopHasSpreadsheetApplication;
    // No mimeapps.list exists yet, so no application is named for xlsx.
    EXPECT_FALSE(hasApplication());

    QFile list(config + "/mimeapps.list");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\n"
               "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet=calc.desktop\n");
    list.close();
    // The association alone is not enough here: the named .desktop entry also exists in the
    // applications folder.
    QFile entry(apps + "/calc.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Calc\nExec=true %f\n"
                "MimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;\n");
    entry.close();
    EXPECT_TRUE(hasApplication());
}

// ---- The lookup off the UI thread ---------------------------------------------------------------

class Lookup : public ::testing::Test {
protected:
    // Opening the gate lets a desktop call that a closed gate is holding finish, even when an
    // assertion has ended the test early.
    void TearDown() override { gate.open(); }

    // The desktop's answer, held back by the gate.
    std::function<bool()> desktop()
    {
        // found is read only when the gate lets the call answer, so a value changed before a later
        // ask is the answer that ask gets.
        return [this] { return gate.answer(found); };
    }

    testutil::DesktopGate gate;
    bool found = true;
};

TEST_F(Lookup, EveryAskDuringALookupHearsItsOneAnswerInOrder)
{
    platform::SpreadsheetLookup lookup(desktop());
    QStringList heard;
    auto gone = std::make_unique<QObject>();
    QObject here;
    // With the gate closed, the first desktop call stays pending, so all three asks join that one
    // lookup.
    gate.close();
    lookup.ask(&here, [&](bool f) { heard << QStringLiteral("first %1").arg(f); });
    // This ask's context object is destroyed before the answer arrives, so its callback must never
    // run.
    lookup.ask(gone.get(), [&](bool) { heard << QStringLiteral("gone"); });
    // An ask with a null context is still answered.
    lookup.ask(nullptr, [&](bool f) { heard << QStringLiteral("third %1").arg(f); });
    EXPECT_TRUE(lookup.running());
    gone.reset(); // its answer is dropped
    // One desktop call for three asks shows that they were merged; askedOn shows the call ran on
    // another thread.
    ASSERT_TRUE(testutil::waitUntil([&] { return gate.asked() == 1; }));
    EXPECT_NE(gate.askedOn(), std::this_thread::get_id());
    EXPECT_TRUE(heard.isEmpty());

    gate.open();
    ASSERT_TRUE(testutil::waitUntil([&] { return !lookup.running(); }));
    // The answers arrive in the order of the asks; arg turns true into "1", so the text is "first
    // 1".
    EXPECT_EQ(heard, QStringList({"first 1", "third 1"}));
    EXPECT_TRUE(lookup.lastAnswer());
    EXPECT_EQ(gate.asked(), 1);

    // A later ask asks the desktop again, and the new answer is the last one.
    found = false;
    // The previous lookup has finished, so this ask starts a second desktop call, which now
    // answers false.
    lookup.ask(&here, [&](bool f) { heard << QStringLiteral("again %1").arg(f); });
    ASSERT_TRUE(testutil::waitUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard.last(), "again 0");
    EXPECT_FALSE(lookup.lastAnswer());
    EXPECT_EQ(gate.asked(), 2);
}

TEST_F(Lookup, ALookupGoneBeforeTheAnswerCallsNobody)
{
    bool heard = false;
    {
        // The lookup is destroyed while its answer is still on its way.
        platform::SpreadsheetLookup lookup(desktop());
        gate.close();
        lookup.ask(nullptr, [&](bool) { heard = true; });
        ASSERT_TRUE(testutil::waitUntil([&] { return gate.asked() == 1; }));
        gate.open();
    }
    // Any answer that was queued is delivered here, and the callback must not run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);
}

} // namespace
