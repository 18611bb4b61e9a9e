/*
 * Checks platform::ListView against its expected behaviour: columns and their widths, rows and
 * their sub-items, ListRow handles that must go invalid once their row or list is gone, groups and
 * the grouped layout, selection signals, owner-data rows filled by a callback, fonts, tooltips and
 * column widths fitted to text. The helpers build the inputs. row() makes a ListItem, and Shown
 * makes a laid-out list for the tests that need geometry or input. keepGrab optionally saves
 * pictures, and paintedCell renders a single cell so that its pixels can be compared.
 */
#include "platform/ListView.h"
#include "tests/common/ListCaption.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using platform::ListItem;
using platform::ListRow;
using platform::ListView;

namespace {

// Group and image default to -1, the value these tests pass for a row in no group.
ListItem row(const QString& caption, QStringList subItems = {}, int group = -1, int image = -1)
{
    ListItem item;
    item.caption = caption;
    item.subItems = std::move(subItems);
    item.groupId = group;
    item.imageIndex = image;
    return item;
}

// Saves a grab where the developer asked for one (TARVIK_GRAB_DIR), to look at it.
void keepGrab(QWidget& w, const QString& name)
{
    // When the variable is unset or empty nothing is written, so ordinary runs leave no files
    // behind.
    const QString dir = qEnvironmentVariable("TARVIK_GRAB_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + "/" + name + ".png");
}

// A fixed 400x300 size keeps the geometry the tests rely on, such as y=250 lying below two rows.
// processEvents lets show and layout finish before visualRect is read or input is sent. The first
// column is 100 px wide and the second gets the default width.
struct Shown {
    ListView lv;
    Shown()
    {
        lv.resize(400, 300);
        lv.addColumn("Caption", 100);
        lv.addColumn("Sub");
        lv.show();
        QApplication::processEvents();
    }
};

} // namespace

TEST(ListView, ColumnsKeepCaptionsAndAColumnWithoutWidthIs50)
{
    ListView lv;
    // addColumn returns the new column's index, so the calls give 0 and then 1. The Cyrillic
    // caption checks that non-ASCII text comes back unchanged.
    EXPECT_EQ(lv.addColumn("Индекс", 80), 0);
    EXPECT_EQ(lv.addColumn("Изм"), 1);
    EXPECT_EQ(lv.columnCount(), 2);
    EXPECT_EQ(lv.columnCaption(0), "Индекс");
    EXPECT_EQ(lv.columnWidth(0), 80);
    EXPECT_EQ(lv.columnWidth(1), 50);
}

TEST(ListView, RowsKeepEverySubItemAndTellNoneFromEmpty)
{
    ListView lv;
    lv.addColumn("A");
    lv.addRow(row("none"));
    lv.addRow(row("empty", {""}));
    lv.addRow(row("more", {"1", "2", "3"}, -1, 2));
    ASSERT_EQ(lv.rowCount(), 3);
    // An empty sub-item list and a list holding one empty string must stay distinguishable.
    EXPECT_TRUE(lv.item(0).subItems.isEmpty());
    EXPECT_EQ(lv.item(1).subItems, QStringList{""});
    EXPECT_EQ(lv.item(2).subItems, (QStringList{"1", "2", "3"}));
    EXPECT_EQ(lv.item(2).imageIndex, 2);
    // Index 7 is past the three rows, and the test expects a default ListItem rather than a
    // failure.
    EXPECT_EQ(lv.item(7).caption, QString()); // out of range: an empty row
}

TEST(ListView, HandlesChangeTheirRowAndTellWhenItIsGone)
{
    auto lv = std::make_unique<ListView>();
    ListRow r = lv->addRow(row("Канал 1", {"", ""}));
    ASSERT_TRUE(r.valid());
    EXPECT_TRUE(r.setSubItem(0, "shot.wav"));
    // Setting index 3 on a row with two sub-items pads with empty strings, which gives four
    // sub-items.
    EXPECT_TRUE(r.setSubItem(3, "x")); // extends with empty sub-items
    EXPECT_EQ(r.subItems(), (QStringList{"shot.wav", "", "", "x"}));
    EXPECT_TRUE(r.setCaption("c"));
    EXPECT_EQ(lv->item(0).caption, "c");

    // A handle fetched later by index compares equal to the handle that addRow returned.
    ListRow kept = lv->row(0);
    EXPECT_TRUE(kept == r);
    // After clear() and a new row at index 0, the old handle must not attach to the newcomer. It
    // reports invalid and index -1, its setters return false, its getters return empty values, and
    // the new row stays untouched.
    lv->clear();
    lv->addRow(row("new row in the old place"));
    EXPECT_FALSE(r.valid()); // the row at index 0 is another row now
    EXPECT_EQ(r.index(), -1);
    EXPECT_FALSE(r.setSubItem(0, "lost"));
    EXPECT_EQ(r.caption(), QString());
    EXPECT_EQ(lv->item(0).subItems, QStringList{});

    ListRow fresh = lv->row(0);
    // Destroying the list itself must also leave the handle reporting invalid.
    lv.reset();
    EXPECT_FALSE(fresh.valid()); // the list itself is gone
    EXPECT_FALSE(fresh.setCaption("x"));
}

TEST(ListView, GroupsAreFoundByTheirWholeTitleAndSurviveClear)
{
    ListView lv;
    const int g100 = lv.addGroup("100: Учет");
    EXPECT_EQ(lv.findGroup("100: Учет"), g100);
    // Lookup matches the whole title and is case-sensitive, so a prefix or a lower-case variant
    // finds nothing.
    EXPECT_EQ(lv.findGroup("10"), -1); // a prefix is not the title
    EXPECT_EQ(lv.findGroup("100: учет"), -1);
    const int g10 = lv.addGroup("10: 10");
    EXPECT_NE(g10, g100);
    lv.addRow(row("1", {}, g100));
    // clear() drops rows but keeps groups. Only clearGroups() removes them, and a re-added title
    // then gets a new identifier.
    lv.clear();
    EXPECT_EQ(lv.rowCount(), 0);
    EXPECT_EQ(lv.groupTitles(), (QStringList{"100: Учет", "10: 10"}));
    lv.clearGroups();
    EXPECT_EQ(lv.groupCount(), 0);
    EXPECT_EQ(lv.findGroup("100: Учет"), -1);
    EXPECT_NE(lv.addGroup("100: Учет"), g100); // identifiers are not reused
}

TEST(ListView, AGroupShowsAllItsRowsWhereItsFirstRowStands)
{
    Shown s;
    ListView& lv = s.lv;
    lv.setGroupView(true);
    const int jan = lv.addGroup("Январь");
    const int jun = lv.addGroup("Июнь");
    lv.addGroup("Empty");
    const ListRow a = lv.addRow(row("1", {}, jun));
    const ListRow b = lv.addRow(row("2", {}, jan));
    const ListRow c = lv.addRow(row("3", {}, jun));
    keepGrab(lv, "listview-groups");

    // The June band comes first because June owns the first row added, so a's top equals one band
    // height. c follows a directly at band+h. January's band and b come after, so b's top is
    // band+2h+band = 2*band+2h. The empty group adds no band.
    const int h = lv.rowHeight();
    const int band = lv.visualRect(a).top(); // the June band stands above the first row
    EXPECT_GT(band, 0);
    EXPECT_EQ(lv.visualRect(c).top(), band + h);         // June's rows together
    EXPECT_EQ(lv.visualRect(b).top(), 2 * band + 2 * h); // then January; no empty band

    lv.setGroupView(false);
    EXPECT_EQ(lv.visualRect(a).top(), 0);
    EXPECT_EQ(lv.visualRect(b).top(), h);
    EXPECT_EQ(lv.visualRect(c).top(), 2 * h);
}

TEST(ListView, SelectionChangeReportsTheLostRowThenTheGainedOne)
{
    Shown s;
    ListView& lv = s.lv;
    const ListRow a = lv.addRow(row("a"));
    const ListRow b = lv.addRow(row("b"));
    std::vector<std::pair<int, bool>> calls;
    // Each notification records the row index and the selected flag. The handle must be valid at
    // signal time.
    QObject::connect(&lv, &ListView::selectItem, [&](const ListRow& r, bool selected) {
        EXPECT_TRUE(r.valid());
        calls.emplace_back(r.index(), selected);
    });

    QTest::mouseClick(lv.viewport(), Qt::LeftButton, {}, lv.visualRect(a).center());
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_TRUE(a.selected());

    calls.clear();
    // Moving down reports the lost row (0,false) before the gained one (1,true), and focus moves
    // with the selection.
    QTest::keyClick(&lv, Qt::Key_Down);
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}}));
    EXPECT_TRUE(b.selected() && b.focused());

    calls.clear();
    // A click in the empty area below both rows deselects, and only the loss is reported.
    QTest::mouseClick(lv.viewport(), Qt::LeftButton, {}, QPoint(5, 250)); // below the rows
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, false}}));
    EXPECT_FALSE(lv.selected().valid());
}

TEST(ListView, AHandlerThatRefillsTheListIsNotGivenADeadRow)
{
    Shown s;
    ListView& lv = s.lv;
    lv.addRow(row("a"));
    lv.addRow(row("b"));
    lv.setSelected(lv.row(0));
    int calls = 0;
    QObject::connect(&lv, &ListView::selectItem, [&](const ListRow& r, bool) {
        ++calls;
        EXPECT_TRUE(r.valid());
        // The handler runs first for the lost row 0 and refills the list. The gained row belonged
        // to the old contents, so the test expects exactly one call and no selection afterwards.
        lv.clear(); // a refill inside the handler
        lv.addRow(row("c"));
        lv.addRow(row("d"));
    });
    lv.setSelected(lv.row(1));
    EXPECT_EQ(calls, 1); // the gained row went with the refill
    EXPECT_FALSE(lv.selected().valid());
}

TEST(ListView, DoubleClickSelectsAndReportsButOpensNoEditor)
{
    Shown s;
    ListView& lv = s.lv;
    const ListRow a = lv.addRow(row("a", {"1"}));
    int doubles = 0;
    QObject::connect(&lv, &ListView::doubleClicked, [&] { ++doubles; });
    QTest::mouseDClick(lv.viewport(), Qt::LeftButton, {}, lv.visualRect(a).center());
    // Neither a double-click nor F2 may leave a QLineEdit child, so no in-place editor is opened.
    QTest::keyClick(&lv, Qt::Key_F2);
    EXPECT_EQ(doubles, 1);
    EXPECT_TRUE(a.selected());
    EXPECT_TRUE(lv.findChildren<QLineEdit*>().isEmpty());
}

TEST(ListView, FocusedRowIsNotSelectedAndCanBeScrolledIntoView)
{
    Shown s;
    ListView& lv = s.lv;
    // Image indices cycle 0..2 to match the three icons set below.
    for (int i = 0; i < 500; ++i)
        lv.addRow(row(QString::number(i), {"x"}, -1, i % 3));
    lv.setSmallImages({QIcon(), QIcon(), QIcon()});
    const ListRow last = lv.row(499);
    lv.setFocusedRow(last);
    lv.makeVisible(last);
    QApplication::processEvents();
    // Focusing a row must not select it. makeVisible must scroll far enough that row 499 lies
    // inside the viewport, with a non-zero scrollbar value.
    EXPECT_TRUE(last.focused());
    EXPECT_FALSE(last.selected());
    const QRect r = lv.visualRect(last);
    EXPECT_GE(r.top(), 0);
    EXPECT_LT(r.top(), lv.viewport()->height());
    EXPECT_GT(lv.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(lv.verticalScrollBar()->isVisible());
}

TEST(ListView, AListHasAFontSizeOfItsOwn)
{
    ListView lv;
    const int plain = lv.rowHeight();
    QFont big = lv.font();
    // A 30 px font set on the list must raise the row height above the plain height and reach the
    // header too.
    big.setPixelSize(30);
    lv.setFont(big);
    EXPECT_GE(lv.rowHeight(), 30);
    EXPECT_GT(lv.rowHeight(), plain);
    EXPECT_EQ(lv.header()->font().pixelSize(), 30);
}

TEST(ListView, OwnerDataAsksOnlyForTheRowsItShows)
{
    Shown s;
    ListView& lv = s.lv;
    lv.setGroupView(true);
    int asked = 0;
    // The callback fills rows by item.index and creates the two groups lazily on the first request
    // for each. Captions are index+1, so index 49999 reads "50000".
    lv.setOwnerData([&](ListItem& item) {
        ++asked;
        const QString title = item.index < 50000 ? "first" : "second";
        item.groupId = lv.findGroup(title);
        if (item.groupId < 0)
            item.groupId = lv.addGroup(title);
        item.caption = QString::number(item.index + 1);
        item.subItems = {"s"};
    });
    lv.setRowCount(100000);
    // A row count of 100000 must trigger no callback until painting. One grab must then ask for
    // fewer than 200 rows, meaning only the visible ones.
    EXPECT_EQ(asked, 0); // nothing per row up front
    EXPECT_EQ(lv.rowCount(), 100000);
    lv.grab();
    EXPECT_GT(asked, 0);
    EXPECT_LT(asked, 200);
    keepGrab(lv, "listview-ownerdata");

    EXPECT_EQ(lv.item(49999).caption, "50000"); // row index = record number - 1
    ListRow r = lv.row(50000);
    EXPECT_EQ(r.caption(), "50001");
    // Owner-data rows are supplied by the callback, so writing through a handle returns false.
    EXPECT_FALSE(r.setSubItem(0, "owned by the callback"));
    lv.makeVisible(r);
    EXPECT_GT(lv.visualRect(r).top(), lv.rowHeight()); // a band above the second group
    EXPECT_EQ(lv.groupCount(), 2);
    EXPECT_GE(lv.findGroup("first"), 0);

    // Dropping the row count to zero invalidates the handle but leaves both groups in place.
    lv.setRowCount(0);
    EXPECT_FALSE(r.valid());
    EXPECT_EQ(lv.groupCount(), 2);
}

TEST(ListView, SelectionStaysVisibleWithoutFocusOnlyWhereAsked)
{
    Shown s;
    ListView& lv = s.lv;
    lv.setGridLines(true);
    QPixmap info(16, 16);
    info.fill(Qt::blue);
    lv.setSmallImages({QIcon(info)});
    lv.addRow(row("01.02.2024 10:00:00", {"Используется порт /dev/ttyACM0"}, -1, 0));
    const ListRow sel = lv.addRow(row("01.02.2024 10:00:01", {"Ошибка"}, -1, -1));
    lv.setSelected(sel);
    lv.clearFocus();
    QApplication::processEvents();
    // visualRect is in viewport coordinates while the grab covers the whole widget, so the probe
    // is shifted down by the header height. The expected colour is the inactive highlight because
    // focus was cleared.
    const QPoint probe = lv.visualRect(sel).center() + QPoint(0, lv.header()->height());
    const QColor highlight = lv.palette().color(QPalette::Inactive, QPalette::Highlight);

    lv.setHideSelection(true);
    EXPECT_NE(lv.grab().toImage().pixelColor(probe), highlight);
    lv.setHideSelection(false);
    const QImage shown = lv.grab().toImage();
    keepGrab(lv, "listview-selection");
    EXPECT_EQ(shown.pixelColor(probe), highlight);
}

// ---- Widths that fit their texts ------------------------------------------------------------

namespace {

// The pixels of the first row's cell in column, as a list shows them with that column width
// wide; the list has a second column and, where asked, small images.
QImage paintedCell(const QString& text, int column, int width, bool images)
{
    // The list is wider than the column by 400 px so the viewport never clips the probed column.
    // The other column gets 60 px and placeholder text, and image index 0 puts the icon in when
    // images are on.
    ListView lv;
    lv.resize(width + 400, 120);
    lv.addColumn("A", column == 0 ? width : 60);
    lv.addColumn("B", column == 1 ? width : 60);
    if (images) {
        QPixmap info(16, 16);
        info.fill(Qt::blue);
        lv.setSmallImages({QIcon(info)});
    }
    lv.addRow(row(column == 0 ? text : "x", {column == 1 ? text : "y"}, -1, 0));
    QApplication::processEvents();
    const QImage shown = lv.viewport()->grab().toImage();
    // The crop starts at the column's header position at the top of the viewport, where the first
    // row is drawn, and is one row high.
    return shown.copy(lv.header()->sectionPosition(column), 0, width, lv.rowHeight());
}

} // namespace

TEST(ListView, AColumnIsWidenedToItsCaptionInTheFontShown)
{
    ListView lv;
    // A 20 px column is widened to fit its caption. The short caption "К1" keeps the default
    // width, and the 400 px column stays at 400.
    lv.addColumn("Кол. общее", 20);
    lv.addColumn("Последний параметр");
    lv.addColumn("К1");
    lv.addColumn("Очень широкая", 400);
    for (int c = 0; c < lv.columnCount(); ++c)
        EXPECT_TRUE(testutil::captionShownWhole(lv, c)) << c;
    EXPECT_GT(lv.columnWidth(0), 20);
    EXPECT_EQ(lv.columnWidth(2),
              ListView::DefaultColumnWidth); // a caption that fits keeps the width
    EXPECT_EQ(lv.columnWidth(3), 400);

    // A width set later, and a larger font, are fitted again.
    lv.setColumnWidth(2, 5);
    EXPECT_TRUE(testutil::captionShownWhole(lv, 2));
    QFont big = lv.font();
    big.setPixelSize(24);
    lv.setFont(big);
    for (int c = 0; c < lv.columnCount(); ++c)
        EXPECT_TRUE(testutil::captionShownWhole(lv, c)) << c;
}

TEST(ListView, TheWidthToShowATextShowsItWhole)
{
    const QString texts[] = {"13 Dec 2026 23:25:10", "Используется порт /dev/ttyACM0", "W"};
    for (bool images : {false, true}) {
        for (int column : {0, 1}) {
            for (const QString& text : texts) {
                SCOPED_TRACE(text.toStdString() + " column " + std::to_string(column)
                             + (images ? " images" : ""));
                ListView probe;
                if (images)
                    probe.setSmallImages({QIcon()});
                probe.addColumn("A");
                probe.addColumn("B");
                // If the cell at this width shows the same pixels as a cell 300 px wider, cropped
                // to the same width, the text was neither elided nor clipped. Both columns are
                // tried with and without images, since an icon takes room in the cell.
                const int width = probe.widthToShow(column, text);
                // The same pixels as in a column with room to spare: nothing cut.
                EXPECT_TRUE(paintedCell(text, column, width, images)
                            == paintedCell(text, column, width + 300, images)
                                   .copy(0, 0, width, probe.rowHeight()));
            }
        }
    }
}

TEST(ListView, ACellWhoseTextIsCutShowsItWholeInATooltip)
{
    Shown s;
    ListView& lv = s.lv;
    const QString longText =
        "Ошибка перечисления портов: нет доступа к /dev/ttyACM0, добавьте себя в группу dialout";
    lv.addRow(row("короткий", {"да"}));
    lv.addRow(row("очень длинная подпись строки", {longText}));
    QApplication::processEvents();
    // The lambda sends a ToolTip help event 5 px into the column at the row's vertical centre. It
    // returns the shown tooltip text, or an empty string when no tooltip appears.
    const auto hover = [&](int rowIndex, int column) {
        const QRect r = lv.visualRect(lv.row(rowIndex));
        const QPoint pos(lv.header()->sectionPosition(column) + 5, r.center().y());
        QHelpEvent help(QEvent::ToolTip, pos, lv.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(lv.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The short texts fit their cells and show no tooltip. The cut caption and the cut sub-item
    // each show their whole text.
    EXPECT_EQ(hover(0, 0), "");
    EXPECT_EQ(hover(0, 1), "");
    EXPECT_EQ(hover(1, 1), longText);
    EXPECT_EQ(hover(1, 0), "очень длинная подпись строки");

    // Owner-data rows alike.
    ListView owner;
    owner.resize(300, 200);
    owner.addColumn("A", 60);
    // In a 60 px column, row 0's long caption from the callback is cut, so its tooltip must come
    // from callback data as well.
    owner.setOwnerData([&](ListItem& item) { item.caption = item.index == 0 ? longText : "1"; });
    owner.setRowCount(2);
    owner.show();
    QApplication::processEvents();
    const QPoint pos(5, owner.visualRect(owner.row(0)).center().y());
    QHelpEvent help(QEvent::ToolTip, pos, owner.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(owner.viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), longText);
}
