#pragma once

#include "platform/UiHandOver.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

// A spreadsheet workbook of one sheet, filled through the calls a spreadsheet's automation
// interface offers (A1 ranges, values, fonts, fills, borders, formats) and written as .xlsx.
// Colour indexes refer to the classic 56-colour default palette.
namespace platform {

// The spreadsheet object model's numbers used with the calls below.
namespace xl {
inline constexpr int EdgeLeft = 7;
inline constexpr int EdgeTop = 8;
inline constexpr int EdgeBottom = 9;
inline constexpr int EdgeRight = 10;
inline constexpr int Continuous = 1; // line style
inline constexpr int HAlignLeft = -4131;
inline constexpr int HAlignRight = -4152;
inline constexpr int HAlignCenter = -4108;
} // namespace xl

class Workbook {
public:
    struct Border {
        int lineStyle = 0;  // 0: no line
        int colorIndex = 0; // 0: automatic
        bool operator==(const Border&) const = default;
    };
    // One cell as the calls left it. Borders by edge: left, top, bottom, right.
    struct Cell {
        QVariant value; // invalid: empty; QString: text; qint64 or double: number
        bool bold = false;
        int fontSize = 0;           // points; 0: the sheet's default
        int fontColorIndex = 0;     // 0: automatic
        int interiorColorIndex = 0; // 0: no fill
        std::array<Border, 4> borders{};
        QString numberFormat;        // empty: General
        int horizontalAlignment = 0; // 0: general
        bool operator==(const Cell&) const = default;
    };

    class Font;
    class Interior;
    class Borders;

    // A rectangle of cells, a handle that writes through to its workbook. A range made from a
    // name that is no cell is empty: its calls do nothing.
    class Range {
    public:
        // The value as given: a number (integer or floating) or a text, never a formula.
        void setValue(const QVariant& value) const;
        // A constant entered as the spreadsheet enters typed text: a whole decimal number
        // becomes a number unless the cell's format is text ("@"); anything else is text.
        void setFormulaR1C1(const QString& text) const;
        void setNumberFormat(const QString& format) const;
        void setHorizontalAlignment(int alignment) const;
        Workbook::Font Font() const;
        Workbook::Interior Interior() const;
        // One outer edge of the range (xl::EdgeLeft to xl::EdgeRight).
        Workbook::Borders Borders(int edge) const;

    private:
        friend class Workbook;
        friend class Font;
        friend class Interior;
        friend class Borders;
        Range(Workbook* book, int col1, int row1, int col2, int row2)
            : book_(book), col1_(col1), row1_(row1), col2_(col2), row2_(row2)
        {
        }
        template <typename Fn> void forEach(Fn&& fn) const;
        Workbook* book_;
        int col1_, row1_, col2_, row2_; // 1-based, inclusive; col1_ == 0 when empty
    };

    // The font, the fill and one border edge of a range; each writes through to its cells.
    class Font {
    public:
        void setBold(bool bold);
        void setSize(int points);
        void setColorIndex(int index);

    private:
        friend class Range;
        explicit Font(const Range& r) : range_(r) {}
        Range range_;
    };
    class Interior {
    public:
        void setColorIndex(int index);

    private:
        friend class Range;
        explicit Interior(const Range& r) : range_(r) {}
        Range range_;
    };
    class Borders {
    public:
        void setLineStyle(int style);
        void setColorIndex(int index);

    private:
        friend class Range;
        Borders(const Range& r, int edge) : range_(r), edge_(edge) {}
        template <typename Fn> void forEdge(Fn&& fn) const;
        Range range_;
        int edge_;
    };

    // "B6", or the rectangle between two such names (in either order).
    Range range(const QString& cell);
    Range range(const QString& first, const QString& last);

    // The cell as the calls left it; nullptr when none touched it.
    const Cell* cell(const QString& name) const;
    const std::map<std::pair<int, int>, Cell>& cells() const { return cells_; } // (row, col)

    // Writes the workbook to path with libxlsxwriter, its temporary files in tmpDir.
    // false on any failure (path may then hold a partial file).
    bool writeXlsx(const QString& path, const QString& tmpDir) const;

    // RGB of a palette colour index (1 to 56); -1 for any other index.
    static int paletteRgb(int index);
    // Column and row (1-based) of a cell name such as "B6"; false when it is none.
    static bool parseCell(const QString& name, int& col, int& row);

private:
    std::map<std::pair<int, int>, Cell> cells_;
};

// The desktop's own answers, which the real Desktop gives: whether it has a default
// application for .xlsx documents (xdg-mime, bounded by its time-outs; may take seconds), and
// the hand-over of a written workbook to it (false when refused).
bool desktopHasSpreadsheetApplication();
bool openOnDesktop(const QString& path);

// Finds the desktop's spreadsheet application on a thread of its own, so that the UI thread
// never waits for the desktop's answer. An ask made while a lookup runs hears that lookup's
// answer; an ask made when none runs starts one with query. Answers come on the UI thread,
// in the order asked; one whose context object is gone by then is dropped. Used on the UI
// thread only.
class SpreadsheetLookup : public QObject {
public:
    // query is called on the lookup's thread, one call at a time.
    explicit SpreadsheetLookup(std::function<bool()> query);
    // Waits for a lookup still running; its answers are dropped.
    ~SpreadsheetLookup() override;

    // context may be null: the answer then always comes.
    void ask(const QObject* context, std::function<void(bool found)> answer);
    bool running() const;

    // The answer of the last lookup that ended; false before any.
    bool lastAnswer() const { return lastAnswer_; }

private:
    struct State;
    struct Waiting;
    void answered();
    void finish(bool found);

    std::function<bool()> query_;
    std::shared_ptr<State> state_;
    UiWake wake_;
    std::thread thread_;
    std::vector<Waiting> waiting_;
    bool lastAnswer_ = false;
};

// Makes sure the private workbook folder exists, is a directory of this user's and is
// closed to others (mode 0700); returns its path, or an empty text when it cannot be had.
// An empty folder is the default one: under the user's runtime folder (or the temporary
// folder when there is none).
QString privateWorkbookFolder(const QString& folder);

// Writes book as a new read-only (0400) file "<baseName> <n>.xlsx" in folder, n the first
// sequence number whose name is free, created exclusively. Returns the path; an empty text
// when it could not be written, and then no file is left behind.
QString writeNewWorkbook(const Workbook& book, const QString& folder, const QString& baseName);

} // namespace platform
