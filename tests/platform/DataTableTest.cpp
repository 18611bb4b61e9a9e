/*
 * Checks platform::DataTable, an in-memory table whose columns are declared with addField and
 * which opens empty with createDataSet. Rows are added with append or changed after edit, written
 * by name or by column index, and then committed with post or dropped with cancel; moving,
 * appending again or first() also posts a pending change. first, next, prior and setRecNo move the
 * current row, and eof and bof report the ends. makeTable and appendRow build the shared
 * five-column table and posted rows. Several tests run twin tables through two paths (a deleting
 * walk against deleteWhere, first/next against walk, edit/setText/post against postText) and
 * compare the rows, values and place each leaves.
 */
#include "platform/DataTable.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using platform::DataTable;
using Type = DataTable::FieldType;
using State = DataTable::State;

namespace {

// Adds one column of each FieldType, and their indexes follow the order of adding: Id 0, W 1, LW
// 2, Ok 3, Name 4. Other tests depend on this, such as postText(4, ...) and "Extra" coming out as
// index 5. Name's size is 50 Windows-1251 bytes. createDataSet opens the table empty in Browse.
DataTable makeTable()
{
    DataTable t;
    t.addField(QStringLiteral("Id"), Type::Integer);
    t.addField(QStringLiteral("W"), Type::Word);
    t.addField(QStringLiteral("LW"), Type::LongWord);
    t.addField(QStringLiteral("Ok"), Type::Boolean);
    t.addField(QStringLiteral("Name"), Type::String, 50);
    t.createDataSet();
    return t;
}

// append puts a new row at the end and makes it current in insert state, which is what lets the
// writes through. W, LW and Ok stay null, and the default name is an invalid QVariant, which
// stores null rather than an empty text. post returns to Browse with the row still current, so
// after three calls recNo is 3.
void appendRow(DataTable& t, const QVariant& id, const QVariant& name = {})
{
    t.append();
    t.setFieldValue(QStringLiteral("Id"), id);
    t.setFieldValue(QStringLiteral("Name"), name);
    t.post();
}

// The Id column walked first to eof.
std::vector<int> walkIds(DataTable& t)
{
    // A null Id is pushed as -1 so that null rows still show in the order. first() posts any
    // pending append or edit before the walk. The loop leaves the table at eof on its last row.
    std::vector<int> ids;
    for (t.first(); !t.eof(); t.next())
        ids.push_back(t.isNull(QStringLiteral("Id")) ? -1
                                                     : t.fieldValue(QStringLiteral("Id")).toInt());
    return ids;
}

} // namespace

TEST(DataTable, ValuesAreTypedAndRangeChecked)
{
    DataTable t = makeTable();
    // The insert state lets every case below write into this single new row.
    t.append();
    struct Case {
        const char* field;
        QVariant value;
        bool accepted;
        QVariant stored; // when accepted
    };
    // The cases set out the ranges. Integer takes signed 32-bit values and numerals given as text,
    // but refuses fractions and bools. Word takes 0..65535 and LongWord takes 0..4294967295.
    // Boolean takes bools and only 0 or 1 as numbers. String turns a number into its text, so 42
    // is stored as "42". A column name the table lacks is refused.
    const Case cases[] = {
        {"Id", 2147483647, true, 2147483647},
        {"Id", -2147483647 - 1, true, -2147483647 - 1},
        {"Id", qint64(2147483648LL), false, {}},
        {"Id", qint64(-2147483649LL), false, {}},
        {"Id", QStringLiteral("17"), true, 17},
        {"Id", QStringLiteral("seventeen"), false, {}},
        {"Id", 2.5, false, {}},
        {"Id", true, false, {}},
        {"W", 0, true, 0},
        {"W", 65535, true, 65535},
        {"W", 65536, false, {}},
        {"W", -1, false, {}},
        {"LW", qint64(4294967295LL), true, qint64(4294967295LL)},
        {"LW", 0u, true, 0},
        {"LW", qint64(4294967296LL), false, {}},
        {"LW", -1, false, {}},
        {"Ok", true, true, true},
        {"Ok", false, true, false},
        {"Ok", 1, true, true},
        {"Ok", 2, false, {}},
        {"Ok", QStringLiteral("yes"), false, {}},
        {"Name", QStringLiteral("abc"), true, QStringLiteral("abc")},
        {"Name", 42, true, QStringLiteral("42")},
        {"Name", QString(), true, QString()}, // empty text is a value, not null
        {"Nope", 1, false, {}},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.field);
        // Start from a known earlier value so a refused write is seen not to change it.
        if (name != QLatin1String("Nope"))
            t.setNull(name);
        EXPECT_EQ(t.setFieldValue(name, c.value), c.accepted)
            << c.field << " " << c.value.toString().toStdString();
        if (c.accepted) {
            EXPECT_FALSE(t.isNull(name)) << c.field;
            EXPECT_EQ(t.fieldValue(name), c.stored)
                << c.field << " " << c.value.toString().toStdString();
        } else {
            // Because the column was set to null just before, a refused write must leave it null.
            // Any partial store would show up here.
            EXPECT_TRUE(t.isNull(name)) << c.field;
        }
    }
    t.post();
    // LongWord keeps values above the signed range intact.
    t.edit();
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so it would come back wrong if
    // LongWord held it in a signed int.
    ASSERT_TRUE(t.setFieldValue(QStringLiteral("LW"), qint64(4000000000LL)));
    EXPECT_EQ(t.fieldValue(QStringLiteral("LW")).toLongLong(), 4000000000LL);
    // Column lookup by name ignores case, since "id" reaches the column added as "Id".
    EXPECT_EQ(t.fieldValue(QStringLiteral("id")), t.fieldValue(QStringLiteral("Id"))); // any case
}

TEST(DataTable, EveryColumnStartsNullAndCanBeSetBackToNull)
{
    DataTable t = makeTable();
    t.append();
    for (const auto& f : t.fields()) {
        EXPECT_TRUE(t.isNull(f.name)) << f.name.toStdString();
        // The fresh row's columns read as an invalid QVariant, not as a zero or an empty text.
        EXPECT_FALSE(t.fieldValue(f.name).isValid());
    }
    ASSERT_TRUE(t.setFieldValue(QStringLiteral("Id"), 5));
    ASSERT_TRUE(t.setFieldValue(QStringLiteral("Name"), QStringLiteral("x")));
    t.setNull(QStringLiteral("Id"));
    EXPECT_TRUE(t.setFieldValue(QStringLiteral("Name"), QVariant()));
    // The nulls survive the post, so post does not fill in defaults.
    t.post();
    EXPECT_TRUE(t.isNull(QStringLiteral("Id")));
    EXPECT_TRUE(t.isNull(QStringLiteral("Name")));
}

TEST(DataTable, TextIsCutToItsSizeInWindows1251Bytes)
{
    DataTable t;
    t.addField(QStringLiteral("Val"), Type::String, 50);
    t.addField(QStringLiteral("Mnemonic"), Type::String, 20);
    t.createDataSet();
    t.append();

    struct Case {
        const char* field;
        QString value;
        QString stored;
    };
    // Sixty ASCII digits are one byte each, so the 50-byte Val column keeps exactly the first 50.
    const QString sixty = QStringLiteral("0123456789").repeated(6);
    const QString cyrillic = QStringLiteral("Параметр_номер_двадцать_пять"); // 28 letters, 28 bytes
    const Case cases[] = {
        {"Val", sixty, sixty.left(50)},
        {"Val", sixty.left(50), sixty.left(50)},
        {"Mnemonic", QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"),
         QStringLiteral("ABCDEFGHIJKLMNOPQRST")},
        {"Mnemonic", cyrillic, cyrillic.left(20)},
        // one character outside the BMP is two UTF-16 units but one byte ('?') here
        {"Mnemonic", QStringLiteral("😀").repeated(25), QString(20, QLatin1Char('?'))},
        {"Mnemonic", QStringLiteral("€uro"), QStringLiteral("€uro")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(t.setFieldValue(QString::fromLatin1(c.field), c.value));
        EXPECT_EQ(t.fieldValue(QString::fromLatin1(c.field)).toString(), c.stored) << c.field;
    }
    // 8-bit text is taken as the controller's code page.
    ASSERT_TRUE(t.setFieldValue(QStringLiteral("Mnemonic"), QByteArray("\xCF\xF3\xF1\xEA")));
    // The value comes back as a decoded QString, not as the raw bytes that were written.
    EXPECT_EQ(t.fieldValue(QStringLiteral("Mnemonic")).toString(), QStringLiteral("Пуск"));
}

TEST(DataTable, WritesNeedEditOrInsert)
{
    DataTable t = makeTable();
    // A freshly opened table has no row and is in Browse, so the write is refused.
    EXPECT_FALSE(t.setFieldValue(QStringLiteral("Id"), 1)); // empty, Browse
    appendRow(t, 1);
    EXPECT_EQ(t.state(), State::Browse);
    // After post the table is back in Browse, where writes are refused and the stored value stays
    // 1.
    EXPECT_FALSE(t.setFieldValue(QStringLiteral("Id"), 2));
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 1);
    // setNull obeys the same rule: in Browse it changes nothing.
    t.setNull(QStringLiteral("Id"));
    EXPECT_FALSE(t.isNull(QStringLiteral("Id")));

    // edit puts the current posted row into Edit, where writes are accepted until post.
    t.edit();
    EXPECT_EQ(t.state(), State::Edit);
    EXPECT_TRUE(t.setFieldValue(QStringLiteral("Id"), 2));
    t.post();
    EXPECT_EQ(t.state(), State::Browse);
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 2);
}

TEST(DataTable, CancelUndoesAnEditOrDropsTheAppendedRow)
{
    DataTable t = makeTable();
    appendRow(t, 1, QStringLiteral("one"));
    appendRow(t, 2, QStringLiteral("two"));

    t.first();
    t.edit();
    t.setFieldValue(QStringLiteral("Id"), 10);
    t.setNull(QStringLiteral("Name"));
    // cancel restores every column that the edit changed, both the Id and the Name cleared with
    // setNull, and returns to Browse.
    t.cancel();
    EXPECT_EQ(t.state(), State::Browse);
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 1);
    EXPECT_EQ(t.fieldValue(QStringLiteral("Name")).toString(), QStringLiteral("one"));

    t.append();
    // An appended row counts and is current at the end (recNo 3) before it is posted.
    EXPECT_EQ(t.recordCount(), 3);
    EXPECT_EQ(t.recNo(), 3);
    t.setFieldValue(QStringLiteral("Id"), 3);
    // Cancelling an append removes the row altogether rather than keeping it empty, so the count
    // drops back to 2.
    t.cancel();
    EXPECT_EQ(t.state(), State::Browse);
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(walkIds(t), (std::vector<int>{1, 2}));
}

TEST(DataTable, AppendOrEditPostsPendingChangesWhenMoving)
{
    // No post is called here. The test relies on append and first() to commit each pending row.
    DataTable t = makeTable();
    t.append();
    t.setFieldValue(QStringLiteral("Id"), 1);
    t.append(); // posts the first row
    t.setFieldValue(QStringLiteral("Id"), 2);
    t.first(); // posts the second
    EXPECT_EQ(t.state(), State::Browse);
    EXPECT_EQ(walkIds(t), (std::vector<int>{1, 2}));
}

TEST(DataTable, DeleteMakesTheNextRowCurrentOrTheNewLast)
{
    DataTable t = makeTable();
    for (int id = 1; id <= 4; ++id)
        appendRow(t, id);

    // setRecNo is 1-based, so 2 selects the row with Id 2.
    t.setRecNo(2);
    // Rows after the deleted one move up. The row with Id 3 becomes current at the same recNo 2.
    t.deleteRecord();
    EXPECT_EQ(t.recordCount(), 3);
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 3);
    EXPECT_EQ(t.recNo(), 2);

    t.setRecNo(3);
    t.deleteRecord(); // the last row: the new last becomes current
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 3);
    EXPECT_EQ(t.recNo(), 2);
    EXPECT_EQ(walkIds(t), (std::vector<int>{1, 3}));

    // Deleting while walking: the usual "delete or move on" loop visits every row once.
    for (int id = 4; id <= 7; ++id)
        appendRow(t, id);
    // deleteRecord already brings the next row under the cursor, so the loop calls next only when
    // it keeps a row. Calling it after a delete would skip a row. The rows 1,3,4,5,6,7 lose their
    // odd ids and leave 4 and 6.
    t.first();
    while (!t.eof()) {
        if (t.fieldValue(QStringLiteral("Id")).toInt() % 2 == 1)
            t.deleteRecord();
        else
            t.next();
    }
    EXPECT_EQ(walkIds(t), (std::vector<int>{4, 6}));

    t.first();
    // The first delete removes 4 and the second removes 6, the last remaining row.
    t.deleteRecord();
    t.deleteRecord();
    EXPECT_EQ(t.recordCount(), 0);
    // On an empty table recNo is 0 and eof holds.
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_TRUE(t.eof());
    t.deleteRecord(); // nothing left: no-op
    // With no row left, a read reports null instead of failing.
    EXPECT_TRUE(t.isNull(QStringLiteral("Id")));
}

// deleteWhere against the walk it replaces ("delete or move on"), on twin tables: the same
// rows left in the same order, and the same place afterwards.
TEST(DataTable, DeleteWhereLeavesWhatTheDeletingWalkLeaves)
{
    // Each row's Name is 'z' minus its id, so a higher id gets an earlier letter. Ordering by Name
    // therefore reverses the append order, so the ordered case exercises a place that differs from
    // the physical position.
    struct Case {
        const char* what;
        std::vector<int> ids; // odd ids match
        bool ordered;         // ordered by Name, which runs against the append order
        bool pendingEdit;     // an edit of the last row not posted yet
    };
    const Case cases[] = {
        {"none match", {2, 4, 6}, false, false},
        {"all match", {1, 3, 5}, false, false},
        {"mixed", {1, 2, 3, 4, 5, 6, 7}, false, false},
        {"one row kept", {2}, false, false},
        {"one of two kept", {1, 2}, false, false},
        {"empty", {}, false, false},
        {"in a column's order", {1, 2, 3, 4, 5, 6, 8}, true, false},
        {"an edit pending", {2, 4, 5}, false, true},
    };
    // Any makeTable table gives the same index, because columns are always added in the same
    // order.
    const int idField = makeTable().fieldIndex(QStringLiteral("Id"));
    for (const Case& c : cases) {
        DataTable walked = makeTable();
        DataTable swept = makeTable();
        // Both twins are built by the same steps, so any difference afterwards comes from
        // deleteWhere alone.
        for (DataTable* t : {&walked, &swept}) {
            for (int id : c.ids)
                appendRow(*t, id, QString(QChar(u'z' - id)));
            if (c.ordered)
                t->setIndexFieldNames(QStringLiteral("Name"));
            // The walk's first() posts this pending edit before it tests the row. deleteWhere must
            // therefore act on the value as edited and end in Browse, as checked below. For {2, 4,
            // 5}, the last row becomes Id 9 and both tables keep 2 and 4.
            if (c.pendingEdit) {
                t->setRecNo(t->recordCount());
                t->edit();
                t->setFieldValue(QStringLiteral("Id"), 9); // now it matches
            }
        }
        // The reference result is the usual loop that deletes a matching row or moves on.
        walked.first();
        while (!walked.eof()) {
            if (walked.fieldValue(QStringLiteral("Id")).toInt() % 2 == 1)
                walked.deleteRecord();
            else
                walked.next();
        }
        const int before = swept.recordCount();
        const auto odd = [](const QVariant& v) { return v.toInt() % 2 == 1; };
        const int removed = swept.deleteWhere(idField, odd);
        // The returned count must equal the rows actually lost, and 0 when none match or the table
        // is empty.
        EXPECT_EQ(removed, before - swept.recordCount()) << c.what;
        EXPECT_EQ(swept.state(), State::Browse) << c.what;
        // Besides the rows, the place must match: recNo, the eof and bof flags, and the current
        // Id.
        EXPECT_EQ(swept.recNo(), walked.recNo()) << c.what;
        EXPECT_EQ(swept.eof(), walked.eof()) << c.what;
        EXPECT_EQ(swept.bof(), walked.bof()) << c.what;
        EXPECT_EQ(swept.value(idField), walked.value(idField)) << c.what;
        EXPECT_EQ(walkIds(swept), walkIds(walked)) << c.what;
        // The order by a column still holds for rows added later.
        appendRow(swept, 100, QStringLiteral("a"));
        appendRow(walked, 100, QStringLiteral("a"));
        EXPECT_EQ(walkIds(swept), walkIds(walked)) << c.what;
    }
    DataTable closed;
    closed.addField(QStringLiteral("Id"), Type::Integer);
    // On a table never opened, deleteWhere removes nothing and returns 0.
    EXPECT_EQ(closed.deleteWhere(0, [](const QVariant&) { return true; }), 0);
    DataTable t = makeTable();
    appendRow(t, 1);
    // A column index below 0 or past the last column is refused with 0, and the row stays.
    EXPECT_EQ(t.deleteWhere(-1, [](const QVariant&) { return true; }), 0);
    EXPECT_EQ(t.deleteWhere(99, [](const QVariant&) { return true; }), 0);
    EXPECT_EQ(t.recordCount(), 1);
}

// A walk reads each record as first() and next() reach it, through column readers that read
// as the current record's reads do, and leaves the table where those steps leave it, also
// when its visit stops it early.
TEST(DataTable, AWalkReadsAndStopsAsFirstAndNextDo)
{
    struct Case {
        const char* what;
        int rows;
        int stopAfter;    // the visit that returns false; 0: none does
        bool ordered;     // ordered by Name, which runs against the append order
        bool pendingEdit; // an edit of the last row not posted yet
    };
    const Case cases[] = {
        {"empty", 0, 0, false, false},
        {"one row", 1, 0, false, false},
        {"one row, stopped", 1, 1, false, false},
        {"three rows", 3, 0, false, false},
        {"stopped at the first", 3, 1, false, false},
        {"stopped in the middle", 3, 2, false, false},
        {"stopped at the last", 3, 3, false, false},
        {"in a column's order", 4, 0, true, false},
        {"an edit pending", 3, 0, true, true},
    };
    using Read = std::tuple<bool, qint64, QString, bool>; // null, number, text, text is null
    for (const Case& c : cases) {
        DataTable stepped = makeTable();
        DataTable walked = makeTable();
        for (DataTable* t : {&stepped, &walked}) {
            // The row data covers the cases a reader must handle. Id is null on odd rows and
            // otherwise 0 or negative. LW is above the signed 32-bit range, Ok is true only where
            // i % 3 == 1, and Name is left null on row 1.
            for (int i = 0; i < c.rows; ++i) {
                t->append();
                t->setFieldValue(QStringLiteral("Id"), i % 2 ? QVariant() : QVariant(-i));
                t->setFieldValue(QStringLiteral("LW"), 4000000000u + quint32(i));
                t->setFieldValue(QStringLiteral("Ok"), i % 3 == 1);
                if (i != 1)
                    t->setFieldValue(QStringLiteral("Name"), QString(QChar(u'z' - i)));
                t->post();
            }
            if (c.ordered)
                t->setIndexFieldNames(QStringLiteral("Name"));
            // The pending edit gives the last row the name "a". The walk's start posts it and Name
            // order moves the row to the front.
            if (c.pendingEdit) {
                t->setRecNo(t->recordCount());
                t->edit();
                t->setFieldValue(QStringLiteral("Name"), QStringLiteral("a"));
            }
        }
        const int fields = int(stepped.fields().size());
        std::vector<Read> expected;
        int visits = 0;
        // Indexes -1 and fields (one past the last column) are read too, so out-of-range reads
        // must agree. The reference steps with next() before it stops. For 3 rows stopped at visit
        // 2, both tables are expected to end on recNo 3 without eof.
        for (stepped.first(); !stepped.eof();) {
            for (int f = -1; f <= fields; ++f)
                expected.emplace_back(stepped.isNull(f), stepped.number(f), stepped.text(f),
                                      stepped.text(f).isNull());
            // With stopAfter 0, the pre-incremented count never equals it, so the loop runs to
            // eof.
            const bool more = ++visits != c.stopAfter;
            stepped.next();
            if (!more)
                break;
        }
        // The readers are made before the walk and reused for every record. This shows that a
        // reader is tied to a column index and not to a row.
        std::vector<DataTable::ColumnReader> readers;
        for (int f = -1; f <= fields; ++f)
            readers.push_back(walked.columnReader(f));
        std::vector<Read> read;
        visits = 0;
        // The visit gets each record as a Record handle and returns false to end the walk early.
        walked.walk([&](DataTable::Record r) {
            for (const auto& column : readers)
                read.emplace_back(column.isNull(r), column.number(r), column.text(r),
                                  column.text(r).isNull());
            return ++visits != c.stopAfter;
        });
        EXPECT_EQ(read, expected) << c.what;
        EXPECT_EQ(walked.state(), State::Browse) << c.what;
        EXPECT_EQ(walked.recNo(), stepped.recNo()) << c.what;
        EXPECT_EQ(walked.eof(), stepped.eof()) << c.what;
        EXPECT_EQ(walked.bof(), stepped.bof()) << c.what;
    }
    DataTable closed;
    closed.addField(QStringLiteral("Id"), Type::Integer);
    // A reader can be made for a table that is not open.
    const DataTable::ColumnReader none = closed.columnReader(0);
    int visits = 0;
    closed.walk([&](DataTable::Record r) {
        ++visits;
        return !none.isNull(r);
    });
    // Walking a closed table visits nothing and does not open it.
    EXPECT_EQ(visits, 0);
    EXPECT_FALSE(closed.active());
}

// Reads and writes by column index behave as those by name: the same checks, the same
// coercion, and an edit's cancel gives back what every write replaced.
TEST(DataTable, ColumnsByIndexReadAndWriteAsByName)
{
    DataTable t = makeTable();
    appendRow(t, 1, QStringLiteral("one"));
    const int id = t.fieldIndex(QStringLiteral("Id"));
    const int w = t.fieldIndex(QStringLiteral("W"));
    const int name = t.fieldIndex(QStringLiteral("Name"));
    t.first();
    // value(index) reads like fieldValue(name). Index -1 or 99 reads as an invalid QVariant.
    EXPECT_EQ(t.value(id), QVariant(1));
    EXPECT_FALSE(t.isNull(id));
    EXPECT_TRUE(t.isNull(w));
    EXPECT_FALSE(t.value(-1).isValid());
    EXPECT_FALSE(t.value(99).isValid());
    // Writes by index obey the same Browse rule as writes by name.
    EXPECT_FALSE(t.setValue(id, 2)); // not in edit

    t.edit();
    // Ж is one byte in the code page, so 60 letters are cut to 50, just as the byte-sized cut of
    // fieldValue writes.
    EXPECT_TRUE(t.setValue(name, QString(60, u'Ж'))); // cut to 50 bytes
    EXPECT_EQ(t.value(name).toString(), QString(50, u'Ж'));
    // 70000 is above Word's 65535. The write is refused and W stays null.
    EXPECT_FALSE(t.setValue(w, 70000)); // out of a word's range: refused, nothing changes
    EXPECT_FALSE(t.setValue(99, 1));
    EXPECT_TRUE(t.isNull(w));
    EXPECT_TRUE(t.setValue(id, 2));
    // The column is written a second time in the same edit. cancel must then restore 1 from before
    // the edit, not 2 from the first write.
    EXPECT_TRUE(t.setValue(id, QStringLiteral("3"))); // a second write of the same column
    EXPECT_EQ(t.value(id), QVariant(3));
    t.cancel();
    EXPECT_EQ(t.value(id), QVariant(1));
    EXPECT_EQ(t.value(name).toString(), QStringLiteral("one"));

    t.edit();
    EXPECT_TRUE(t.setValue(id, 4));
    t.post();
    t.edit();
    // An edit with no writes that is then cancelled leaves the posted 4. cancel restores only what
    // this edit replaced.
    t.cancel(); // an edit without writes gives back nothing of the posted one
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")), QVariant(4));

    // Typed reads: numbers and texts as stored, null as 0 or a null text, another kind too.
    const int lw = t.fieldIndex(QStringLiteral("LW"));
    const int ok = t.fieldIndex(QStringLiteral("Ok"));
    t.edit();
    // An unsigned value above the signed range is accepted by LongWord, and number() returns it
    // whole.
    t.setValue(lw, 4000000000u);
    t.setValue(ok, true);
    t.post();
    // number() gives Ok as 1, a null column as 0 and a text column as 0. text() gives a null
    // QString for a non-text column or an out-of-range index.
    EXPECT_EQ(t.number(id), 4);
    EXPECT_EQ(t.number(lw), 4000000000LL);
    EXPECT_EQ(t.number(ok), 1);
    EXPECT_EQ(t.number(w), 0); // null
    EXPECT_EQ(t.number(name), 0);
    EXPECT_EQ(t.text(name), QStringLiteral("one"));
    EXPECT_TRUE(t.text(id).isNull());
    EXPECT_TRUE(t.text(99).isNull());
    t.edit();
    t.setValue(name, QVariant());
    t.post();
    // A null text column reads as a null QString, not as an empty one.
    EXPECT_TRUE(t.text(name).isNull());
    EXPECT_TRUE(t.isNull(name));
}

// A text written with setText is stored as setValue stores the same text.
TEST(DataTable, SetTextWritesAsSetValue)
{
    // The texts cover a null QString and an empty one, an over-long text, characters beside € and
    // a C1 control, numerals in and out of Word's range, "1" for Boolean, and a non-number.
    const QString texts[] = {QStringLiteral("plain"),      QString(),
                             QStringLiteral(""),           QString(60, u'Ж'),
                             QStringLiteral("€ ☺ \u0098"), QStringLiteral("12"),
                             QStringLiteral("70000"),      QStringLiteral("1"),
                             QStringLiteral("x")};
    for (const char* column : {"Id", "W", "LW", "Ok", "Name"}) {
        for (const QString& text : texts) {
            // Fresh twins in insert state for each pair, so earlier writes cannot affect the
            // comparison.
            DataTable byText = makeTable();
            DataTable byValue = makeTable();
            byText.append();
            byValue.append();
            const int field = byText.fieldIndex(QString::fromLatin1(column));
            // setText must accept or refuse exactly as setValue does, store the same value and
            // keep the same QVariant type.
            EXPECT_EQ(byText.setText(field, text), byValue.setValue(field, text)) << column;
            EXPECT_EQ(byText.value(field), byValue.value(field)) << column;
            EXPECT_EQ(byText.value(field).typeId(), byValue.value(field).typeId()) << column;
        }
    }
    DataTable t = makeTable();
    appendRow(t, 1);
    // Index 0 is Id. In Browse, setText is refused like every other write.
    EXPECT_FALSE(t.setText(0, QStringLiteral("2"))); // not in edit
}

// postText is edit, setText and post in one step: the same value, order and place, on
// twin tables ordered by the text column written, for texts stored as they are and not.
TEST(DataTable, PostTextIsAnEditAWriteAndAPost)
{
    const QString texts[] = {QStringLiteral("b"), QStringLiteral("d"),   QString(),
                             QString(60, u'Ж'),   QStringLiteral("€ ☺"), QStringLiteral("12")};
    for (const char* column : {"Name", "Id"}) {
        for (const QString& text : texts) {
            DataTable posted = makeTable();
            DataTable edited = makeTable();
            for (DataTable* t : {&posted, &edited}) {
                // Names "a" and "c" leave room: "b" falls between them and "d" after them. Under
                // Name order the post can therefore move the written row.
                appendRow(*t, 1, QStringLiteral("a"));
                appendRow(*t, 2, QStringLiteral("c"));
                t->setIndexFieldNames(QString::fromLatin1(column));
                t->first();
            }
            const int field = posted.fieldIndex(QString::fromLatin1(column));
            // postText writes into the posted first row. The twin does the same through edit,
            // setText and post.
            const bool written = posted.postText(field, text);
            edited.edit();
            EXPECT_EQ(written, edited.setText(field, text)) << column;
            edited.post();
            EXPECT_EQ(posted.state(), State::Browse);
            // The current place after the post must match, so postText follows the moved row as
            // post does.
            EXPECT_EQ(posted.recNo(), edited.recNo()) << column;
            EXPECT_EQ(posted.value(field), edited.value(field)) << column;
            EXPECT_EQ(walkIds(posted), walkIds(edited)) << column;
        }
    }
    DataTable t = makeTable();
    // With no row to write, postText refuses.
    EXPECT_FALSE(t.postText(4, QStringLiteral("x"))); // no row
    t.append();
    // During an insert postText refuses, and the insert's Name (index 4) stays null.
    EXPECT_FALSE(t.postText(4, QStringLiteral("x"))); // not while inserting
    EXPECT_TRUE(t.isNull(4));
}

TEST(DataTable, WalksStopAtEofAndStartAtBof)
{
    DataTable t = makeTable();
    // On an empty table, first() leaves both eof and bof set and recNo at 0.
    t.first();
    EXPECT_TRUE(t.eof());
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_TRUE(walkIds(t).empty());

    for (int id = 1; id <= 3; ++id)
        appendRow(t, id);
    EXPECT_FALSE(t.eof());
    EXPECT_EQ(t.recordCount(), 3);
    // The last appended row stays current after its post.
    EXPECT_EQ(t.recNo(), 3);

    t.first();
    EXPECT_TRUE(t.bof());
    EXPECT_FALSE(t.eof());
    EXPECT_EQ(t.recNo(), 1);
    t.next();
    t.next();
    EXPECT_FALSE(t.eof()); // on the last row, not past it
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 3);
    // next() on the last row sets eof without moving, and the row stays readable.
    t.next();
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 3); // still on the last row
    // prior() clears eof and moves back one row.
    t.prior();
    EXPECT_EQ(t.recNo(), 2);
    EXPECT_FALSE(t.eof());
    t.prior();
    // prior() on the first row sets bof and stays on recNo 1.
    t.prior();
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.recNo(), 1);

    // setRecNo accepts only 1..recordCount. A refused call leaves the current row where it was.
    EXPECT_FALSE(t.setRecNo(0));
    EXPECT_FALSE(t.setRecNo(4));
    EXPECT_TRUE(t.setRecNo(3));
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 3);
}

TEST(DataTable, OrderByAColumnIsStableWithNullsFirst)
{
    DataTable t = makeTable();
    // (Id, Name): Name ties keep their append order.
    appendRow(t, 1, QStringLiteral("b"));
    appendRow(t, 2, QStringLiteral("a"));
    appendRow(t, 3, QVariant());
    appendRow(t, 4, QStringLiteral("b"));
    appendRow(t, 5, QStringLiteral("a"));
    appendRow(t, 6, QStringLiteral("B"));

    t.setIndexFieldNames(QStringLiteral("Name"));
    EXPECT_EQ(t.indexFieldNames(), QStringLiteral("Name"));
    // Null comes first. Upper-case "B" sorts before "a", so the comparison is case-sensitive. The
    // ties "a" (2, 5) and "b" (1, 4) keep their append order.
    EXPECT_EQ(walkIds(t), (std::vector<int>{3, 6, 2, 5, 1, 4}));

    // An empty name list restores the append order.
    t.setIndexFieldNames(QString());
    EXPECT_EQ(walkIds(t), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // Enough ties that an unstable sort would show.
    DataTable big = makeTable();
    std::vector<int> nulls, as, bs;
    for (int id = 1; id <= 60; ++id) {
        // Since 7 leaves 1 modulo 3, kind equals id % 3: 0 gives null, 1 gives "b" and 2 gives
        // "a", twenty rows each. The expected order is nulls, then the "a" rows, then the "b"
        // rows, each run in ascending id.
        const int kind = (id * 7) % 3;
        appendRow(big, id,
                  kind == 0 ? QVariant()
                            : QVariant(kind == 1 ? QStringLiteral("b") : QStringLiteral("a")));
        (kind == 0 ? nulls : kind == 1 ? bs : as).push_back(id);
    }
    std::vector<int> expected = nulls;
    expected.insert(expected.end(), as.begin(), as.end());
    expected.insert(expected.end(), bs.begin(), bs.end());
    big.setIndexFieldNames(QStringLiteral("Name"));
    EXPECT_EQ(walkIds(big), expected);
}

TEST(DataTable, OrderIsNumericForNumbersAndFalseBeforeTrue)
{
    DataTable t = makeTable();
    const std::vector<std::pair<int, QVariant>> rows = {
        {1, 100}, {2, -5}, {3, 9}, {4, QVariant()}, {5, 20},
    };
    for (const auto& row : rows) {
        const int id = row.first;
        t.append();
        t.setFieldValue(QStringLiteral("Id"), id);
        // Ok is true on even ids, so false-first order gives 1, 3, 5 and then 2, 4.
        t.setFieldValue(QStringLiteral("Ok"), id % 2 == 0);
        t.post();
    }
    t.setIndexFieldNames(QStringLiteral("Id"));
    EXPECT_EQ(walkIds(t), (std::vector<int>{1, 2, 3, 4, 5}));
    t.setIndexFieldNames(QStringLiteral("Ok"));
    EXPECT_EQ(walkIds(t), (std::vector<int>{1, 3, 5, 2, 4}));

    DataTable n = makeTable();
    // Here Id holds 100, -5, 9, null, 20 and Name holds the row's number. Text order would put
    // "100" before "20" and "9" last.
    for (const auto& [id, w] : rows)
        appendRow(n, w, QString::number(id));
    n.setIndexFieldNames(QStringLiteral("Id"));
    std::vector<QString> names;
    for (n.first(); !n.eof(); n.next())
        names.push_back(n.fieldValue(QStringLiteral("Name")).toString());
    // null, -5, 9, 20, 100: numeric, not text order
    EXPECT_EQ(names,
              (std::vector<QString>{QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("3"),
                                    QStringLiteral("5"), QStringLiteral("1")}));
}

TEST(DataTable, RowsAppendedOrEditedAfterOrderingTakeTheirPlaceAtPost)
{
    DataTable t = makeTable();
    appendRow(t, 30);
    appendRow(t, 10);
    t.setIndexFieldNames(QStringLiteral("Id"));
    EXPECT_EQ(walkIds(t), (std::vector<int>{10, 30}));

    t.append();
    // The appended row stays at the end, recNo 3, until it is posted.
    EXPECT_EQ(t.recNo(), 3); // at the end until posted
    t.setFieldValue(QStringLiteral("Id"), 20);
    // At post the row with 20 moves between 10 and 30, and the current row follows it to recNo 2.
    t.post();
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 20); // the same row stays current
    EXPECT_EQ(t.recNo(), 2);
    // A new 20 sorts after the existing 20 and ends current at recNo 3.
    appendRow(t, 20); // a tie goes after the earlier 20
    EXPECT_EQ(t.recNo(), 3);
    EXPECT_EQ(walkIds(t), (std::vector<int>{10, 20, 20, 30}));

    t.first();
    // Editing the first row (10) to 40 moves it to the end, and recNo follows it to 4.
    t.edit();
    t.setFieldValue(QStringLiteral("Id"), 40);
    t.post();
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 40);
    EXPECT_EQ(t.recNo(), 4);
    EXPECT_EQ(walkIds(t), (std::vector<int>{20, 20, 30, 40}));
}

TEST(DataTable, CurrentRowSurvivesAReSort)
{
    DataTable t = makeTable();
    appendRow(t, 3, QStringLiteral("a"));
    appendRow(t, 1, QStringLiteral("c"));
    appendRow(t, 2, QStringLiteral("b"));
    // In append order, record 2 is the row with Id 1.
    t.setRecNo(2); // Id 1
    // Id order 1, 2, 3 puts that row at recNo 1.
    t.setIndexFieldNames(QStringLiteral("Id"));
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 1);
    EXPECT_EQ(t.recNo(), 1);
    // Name order "a", "b", "c" puts it at recNo 3, and the empty order returns it to 2.
    t.setIndexFieldNames(QStringLiteral("Name"));
    EXPECT_EQ(t.fieldValue(QStringLiteral("Id")).toInt(), 1);
    EXPECT_EQ(t.recNo(), 3);
    t.setIndexFieldNames(QString());
    EXPECT_EQ(t.recNo(), 2);
}

TEST(DataTable, ClosedOrEmptyTableIsHarmless)
{
    DataTable t;
    t.addField(QStringLiteral("Id"), Type::Integer);
    // Declaring columns does not open the table, so it stays Inactive.
    EXPECT_FALSE(t.active());
    EXPECT_EQ(t.state(), State::Inactive);
    // Every operation on a closed table is refused quietly.
    t.append();
    t.edit();
    t.post();
    t.cancel();
    t.deleteRecord();
    t.first();
    t.next();
    t.prior();
    EXPECT_FALSE(t.setRecNo(1));
    EXPECT_FALSE(t.setFieldValue(QStringLiteral("Id"), 1));
    t.setNull(QStringLiteral("Id"));
    EXPECT_EQ(t.state(), State::Inactive);
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_FALSE(t.fieldValue(QStringLiteral("Id")).isValid());
    t.setIndexFieldNames(QStringLiteral("Id"));

    // createDataSet opens the table empty in Browse.
    t.createDataSet();
    EXPECT_TRUE(t.active());
    EXPECT_EQ(t.state(), State::Browse);
    t.edit(); // nothing to edit
    EXPECT_EQ(t.state(), State::Browse);
    t.post();
    t.cancel();
    t.deleteRecord();
    t.next();
    t.prior();
    EXPECT_TRUE(t.eof());
    EXPECT_FALSE(t.fieldValue(QStringLiteral("Id")).isValid());
    EXPECT_FALSE(t.fieldValue(QStringLiteral("Unknown")).isValid());
    // An unknown name gives -1 as its index and an invalid value.
    EXPECT_EQ(t.fieldIndex(QStringLiteral("Unknown")), -1);

    // Columns are fixed while open.
    t.addField(QStringLiteral("Late"), Type::Integer);
    // While the table is open, addField does nothing and the count stays 1.
    EXPECT_EQ(t.fields().size(), 1u);
}

TEST(DataTable, AnUnknownColumnIsReportedNotIgnored)
{
    // The variable is static so that the lambda, having no captures, can convert to the
    // QtMessageHandler function pointer and still reach it.
    static QStringList messages;
    messages.clear();
    // The earlier handler is kept so it can be restored before the ASSERT below. A failing ASSERT
    // returns early and would otherwise leave the capture installed.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg)
                messages << text;
        });
    DataTable t;
    t.addField(QStringLiteral("Total"), Type::Integer);
    t.createDataSet();
    t.append();
    EXPECT_TRUE(t.setFieldValue(QStringLiteral("Total"), 3));
    EXPECT_EQ(t.fieldValue(QStringLiteral("Total")), QVariant(3));
    // A known column logs nothing.
    EXPECT_TRUE(messages.isEmpty());
    // Each misspelt name is refused and logs one critical message that quotes the name as given.
    EXPECT_FALSE(t.setFieldValue(QStringLiteral("Totl"), 4));
    EXPECT_FALSE(t.fieldValue(QStringLiteral("Totel")).isValid());
    qInstallMessageHandler(previous);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("\"Totl\""))) << messages[0].toStdString();
    EXPECT_TRUE(messages[1].contains(QStringLiteral("\"Totel\""))) << messages[1].toStdString();
}

TEST(DataTable, CloseDropsRowsAndCreateStartsEmpty)
{
    DataTable t = makeTable();
    appendRow(t, 1);
    appendRow(t, 2);
    // close drops every row and makes the table inactive.
    t.close();
    EXPECT_FALSE(t.active());
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_FALSE(t.fieldValue(QStringLiteral("Id")).isValid());

    // addField is accepted again once the table is closed.
    t.addField(QStringLiteral("Extra"), Type::Word); // allowed again while closed
    t.createDataSet();
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_TRUE(t.eof());
    // The new column follows the five from makeTable, so its index is 5.
    EXPECT_EQ(t.fieldIndex(QStringLiteral("Extra")), 5);
    appendRow(t, 9);
    // createDataSet on an open table also empties it.
    t.createDataSet(); // recreating an open table empties it too
    EXPECT_EQ(t.recordCount(), 0);
}
