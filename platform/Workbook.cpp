/*
 * Keeps a sparse sheet of cells in memory, edited through Range, Font, Interior and Borders views,
 * and writes it as an .xlsx file with libxlsxwriter, grouping cells by a StyleKey so cells that
 * look alike share one lxw_format. Beside it sit the desktop helpers: asking xdg-mime whether any
 * application opens .xlsx files, running that query on a worker thread through SpreadsheetLookup
 * with a UiWake to bring the answer back, and making a private folder plus a fresh, read-only file
 * in it for each written workbook.
 */
#include "platform/Workbook.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <xlsxwriter.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace platform {

namespace {

// The classic default palette, indexes 1 to 56.
constexpr std::array<int, 56> kPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// "@", the text format, is one of the built-in number formats.
constexpr quint8 kTextFormatIndex = 49;
// A cell with this number format keeps digit-only text as text in setFormulaR1C1 and is given the
// built-in index rather than a custom format.
const QString kTextFormat = QStringLiteral("@");

const QString kXlsxMime =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
// Applied to starting, to finishing and again after a kill, so one query can take up to three of
// these waits.
constexpr int kXdgMimeTimeoutMs = 3000;

// Maps an edge constant to its slot in Cell::borders; the order matches the edges table in
// makeFormat, and any other value gives -1.
int edgeSlot(int edge)
{
    switch (edge) {
    case xl::EdgeLeft: return 0;
    case xl::EdgeTop: return 1;
    case xl::EdgeBottom: return 2;
    case xl::EdgeRight: return 3;
    default: return -1;
    }
}

// libxlsxwriter takes 0 as "no colour", so black has a value of its own.
lxw_color_t lxwColour(int index)
{
    const int rgb = Workbook::paletteRgb(index);
    // An rgb of 0 would read as no colour, so it becomes LXW_COLOR_BLACK.
    return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : lxw_color_t(rgb);
}

// Everything that tells two cell formats apart; cells with equal keys share one format.
using StyleKey = std::tuple<bool, int, int, int, std::array<int, 8>, QString, int>;

// Normalises before comparing: any line style but Continuous counts as no border, and a colour
// index outside the palette counts as 0. Cells whose font colour is 0 and 99 therefore get the
// same key and the same format.
StyleKey styleOf(const Workbook::Cell& c)
{
    std::array<int, 8> borders{};
    for (size_t i = 0; i < 4; ++i) {
        borders[2 * i] = c.borders[i].lineStyle == xl::Continuous ? xl::Continuous : 0;
        borders[2 * i + 1] =
            Workbook::paletteRgb(c.borders[i].colorIndex) < 0 ? 0 : c.borders[i].colorIndex;
    }
    auto colour = [](int index) { return Workbook::paletteRgb(index) < 0 ? 0 : index; };
    return {c.bold,  c.fontSize,     colour(c.fontColorIndex), colour(c.interiorColorIndex),
            borders, c.numberFormat, c.horizontalAlignment};
}

lxw_format* makeFormat(lxw_workbook* wb, const StyleKey& key)
{
    // The binding follows the tuple's order in StyleKey; a change to one must follow the other.
    const auto& [bold, size, fontColour, interior, borders, numberFormat, alignment] = key;
    lxw_format* f = workbook_add_format(wb);
    if (!f)
        return nullptr;
    if (bold)
        format_set_bold(f);
    // A size of 0 or less leaves the library's default font size.
    if (size > 0)
        format_set_font_size(f, size);
    if (fontColour)
        format_set_font_color(f, lxwColour(fontColour));
    if (interior) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, lxwColour(interior));
    }
    using SetStyle = void (*)(lxw_format*, uint8_t);
    using SetColour = void (*)(lxw_format*, lxw_color_t);
    // Left, top, bottom, right: the same order as edgeSlot's slots.
    static constexpr std::array<std::pair<SetStyle, SetColour>, 4> edges = {{
        {format_set_left, format_set_left_color},
        {format_set_top, format_set_top_color},
        {format_set_bottom, format_set_bottom_color},
        {format_set_right, format_set_right_color},
    }};
    for (size_t i = 0; i < 4; ++i) {
        // Only Continuous survives styleOf, and it is written as a thin line.
        if (borders[2 * i] == 0)
            continue;
        edges[i].first(f, LXW_BORDER_THIN);
        // A colour of 0 leaves the border at its default colour.
        if (borders[2 * i + 1])
            edges[i].second(f, lxwColour(borders[2 * i + 1]));
    }
    // An empty format leaves the cell's number format at the default.
    if (numberFormat == kTextFormat)
        format_set_num_format_index(f, kTextFormatIndex);
    else if (!numberFormat.isEmpty())
        format_set_num_format(f, numberFormat.toUtf8().constData());
    switch (alignment) {
    case xl::HAlignLeft: format_set_align(f, LXW_ALIGN_LEFT); break;
    case xl::HAlignRight: format_set_align(f, LXW_ALIGN_RIGHT); break;
    case xl::HAlignCenter: format_set_align(f, LXW_ALIGN_CENTER); break;
    default: break;
    }
    return f;
}

bool isWholeDecimal(const QString& text)
{
    // One leading sign is allowed and every other character must be a digit: "-" alone fails on
    // size, and a 16-digit text stays text.
    int i = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    // 15 digits stay exact in a spreadsheet's double.
    if (text.size() == i || text.size() - i > 15)
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

// ---- Ranges -------------------------------------------------------------------------------

template <typename Fn> void Workbook::Range::forEach(Fn&& fn) const
{
    // A col1_ of 0 marks a range whose cell names did not parse; it touches no cell.
    if (col1_ == 0)
        return;
    // Indexing creates any cell missing from cells_, so even setting a default value leaves an
    // entry behind for writeXlsx to visit.
    for (int row = row1_; row <= row2_; ++row)
        for (int col = col1_; col <= col2_; ++col)
            fn(book_->cells_[{row, col}], col, row);
}

void Workbook::Range::setValue(const QVariant& value) const
{
    forEach([&](Cell& c, int, int) { c.value = value; });
}

void Workbook::Range::setFormulaR1C1(const QString& text) const
{
    forEach([&](Cell& c, int, int) {
        // Empty text clears the value; a whole decimal becomes a number unless the cell already
        // has the text format. So "007" on a general cell is stored as 7, but after
        // setNumberFormat("@") it stays "007": the format must be set first.
        if (text.isEmpty())
            c.value = QVariant();
        else if (c.numberFormat != kTextFormat && isWholeDecimal(text))
            c.value = QVariant::fromValue(text.toLongLong());
        else
            c.value = text;
    });
}

void Workbook::Range::setNumberFormat(const QString& format) const
{
    forEach([&](Cell& c, int, int) { c.numberFormat = format; });
}

void Workbook::Range::setHorizontalAlignment(int alignment) const
{
    forEach([&](Cell& c, int, int) { c.horizontalAlignment = alignment; });
}

Workbook::Font Workbook::Range::Font() const
{
    return Workbook::Font(*this);
}
Workbook::Interior Workbook::Range::Interior() const
{
    return Workbook::Interior(*this);
}
Workbook::Borders Workbook::Range::Borders(int edge) const
{
    return Workbook::Borders(*this, edge);
}

void Workbook::Font::setBold(bool bold)
{
    range_.forEach([&](Cell& c, int, int) { c.bold = bold; });
}

void Workbook::Font::setSize(int points)
{
    range_.forEach([&](Cell& c, int, int) { c.fontSize = points; });
}

void Workbook::Font::setColorIndex(int index)
{
    range_.forEach([&](Cell& c, int, int) { c.fontColorIndex = index; });
}

void Workbook::Interior::setColorIndex(int index)
{
    range_.forEach([&](Cell& c, int, int) { c.interiorColorIndex = index; });
}

// An edge of a range is the matching edge of the cells along that side of it.
template <typename Fn> void Workbook::Borders::forEdge(Fn&& fn) const
{
    // A slot of -1 matches no cell, so an unknown edge changes nothing.
    const int slot = edgeSlot(edge_);
    const Range& r = range_;
    r.forEach([&](Cell& c, int col, int row) {
        // Only cells on the chosen side are touched: for B2:D4 with EdgeTop that is B2, C2 and D2,
        // and inner cells keep their borders.
        if ((slot == 0 && col == r.col1_) || (slot == 1 && row == r.row1_)
            || (slot == 2 && row == r.row2_) || (slot == 3 && col == r.col2_))
            fn(c.borders[size_t(slot)]);
    });
}

void Workbook::Borders::setLineStyle(int style)
{
    forEdge([&](Border& b) { b.lineStyle = style; });
}

void Workbook::Borders::setColorIndex(int index)
{
    forEdge([&](Border& b) { b.colorIndex = index; });
}

// ---- The sheet ------------------------------------------------------------------------------

bool Workbook::parseCell(const QString& name, int& col, int& row)
{
    // Columns run to XFD (16384), rows to 1048576.
    int i = 0;
    // Kept 64-bit so that long letter or digit runs cannot overflow before the range check.
    qint64 c = 0;
    // At most three letters are read; a fourth, as in "ABCD1", is left for the digit loop, which
    // rejects it.
    for (; i < name.size() && i < 3; ++i) {
        const QChar ch = name[i].toUpper();
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            break;
        // Base-26 with A as 1: "AB" gives 1 * 26 + 2 = 28, and "XFD" gives (24 * 26 + 6) * 26 + 4
        // = 16384, the last column allowed.
        c = c * 26 + (ch.unicode() - 'A' + 1);
    }
    // Rejects a name with no letters, with no digits, or with more than seven digits.
    if (i == 0 || i == name.size() || name.size() - i > 7)
        return false;
    qint64 r = 0;
    for (int j = i; j < name.size(); ++j) {
        if (name[j] < QLatin1Char('0') || name[j] > QLatin1Char('9'))
            return false;
        r = r * 10 + (name[j].unicode() - '0');
    }
    // The column cannot be 0 here since at least one letter was read; row 0 is rejected.
    if (c > 16384 || r < 1 || r > 1048576)
        return false;
    col = int(c);
    row = int(r);
    return true;
}

Workbook::Range Workbook::range(const QString& cell)
{
    return range(cell, cell);
}

Workbook::Range Workbook::range(const QString& first, const QString& last)
{
    int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    if (!parseCell(first, c1, r1) || !parseCell(last, c2, r2))
        return Range(this, 0, 0, 0, 0);
    // Corners are put in order, so range("C3", "A1") covers A1:C3. A bad name yields the empty
    // range.
    return Range(this, std::min(c1, c2), std::min(r1, r2), std::max(c1, c2), std::max(r1, r2));
}

const Workbook::Cell* Workbook::cell(const QString& name) const
{
    int col = 0, row = 0;
    if (!parseCell(name, col, row))
        return nullptr;
    // Cells are keyed row first, then column, and looking up never creates one.
    const auto it = cells_.find({row, col});
    return it == cells_.end() ? nullptr : &it->second;
}

int Workbook::paletteRgb(int index)
{
    // Palette indexes are 1-based, 1 to 56; anything else gives -1, which callers treat as no
    // colour.
    return index >= 1 && index <= int(kPalette.size()) ? kPalette[size_t(index - 1)] : -1;
}

bool Workbook::writeXlsx(const QString& path, const QString& tmpDir) const
{
    // Both texts must outlive the workbook object.
    const QByteArray file = QFile::encodeName(path);
    QByteArray tmp = QFile::encodeName(tmpDir);
    lxw_workbook_options options{};
    // A null tmpdir leaves the choice of temporary place to libxlsxwriter.
    options.tmpdir = tmp.isEmpty() ? nullptr : tmp.data();
    lxw_workbook* wb = workbook_new_opt(file.constData(), &options);
    if (!wb)
        return false;
    lxw_worksheet* sheet = workbook_add_worksheet(wb, nullptr);
    bool ok = sheet != nullptr;

    // The look of a default Cell; cells that match it are written with no format at all.
    const StyleKey plain = styleOf(Cell{});
    std::map<StyleKey, lxw_format*> formats;
    for (auto it = cells_.begin(); ok && it != cells_.end(); ++it) {
        const auto& [pos, c] = *it;
        const StyleKey key = styleOf(c);
        lxw_format* format = nullptr;
        if (key != plain) {
            auto found = formats.find(key);
            if (found == formats.end())
                found = formats.emplace(key, makeFormat(wb, key)).first;
            format = found->second;
        }
        // The sheet is 1-based, libxlsxwriter 0-based.
        const lxw_row_t row = lxw_row_t(pos.first - 1);
        const lxw_col_t col = lxw_col_t(pos.second - 1);
        lxw_error err = LXW_NO_ERROR;
        const int type = c.value.typeId();
        if (type == QMetaType::QString) {
            // An empty text leaves the cell blank, as in the spreadsheet.
            err = worksheet_write_string(sheet, row, col, c.value.toString().toUtf8().constData(),
                                         format);
        } else if (type == QMetaType::Bool) {
            err = worksheet_write_boolean(sheet, row, col, c.value.toBool(), format);
        } else if (c.value.isValid() && c.value.canConvert<double>()) {
            err = worksheet_write_number(sheet, row, col, c.value.toDouble(), format);
        } else if (format) {
            err = worksheet_write_blank(sheet, row, col, format);
        }
        // The loop condition stops at the first failed write.
        ok = err == LXW_NO_ERROR;
    }
    // Closing writes the file and frees the workbook, also after a failed write.
    const lxw_error closed = workbook_close(wb);
    return ok && closed == LXW_NO_ERROR;
}

// ---- The desktop ------------------------------------------------------------------------------

bool desktopHasSpreadsheetApplication()
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), kXlsxMime});
    if (!query.waitForStarted(kXdgMimeTimeoutMs))
        return false;
    if (!query.waitForFinished(kXdgMimeTimeoutMs)) {
        query.kill();
        query.waitForFinished(kXdgMimeTimeoutMs);
        return false;
    }
    // Found only when xdg-mime exited normally with code 0 and printed a non-empty handler name.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
           && !query.readAllStandardOutput().trimmed().isEmpty();
}

bool openOnDesktop(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// ---- The spreadsheet application's lookup -------------------------------------------------------

// What the lookup's thread hands back, under a std::mutex; the UI thread is woken to take it.
struct SpreadsheetLookup::State {
    std::mutex mutex;
    // Set by the worker, cleared by answered(), so a wake with no finished query is ignored.
    bool done = false;
    bool found = false;
};

struct SpreadsheetLookup::Waiting {
    // Goes null when the context is destroyed, and its answer is then skipped.
    QPointer<const QObject> context;
    bool bound = false; // false: no context, always answered
    std::function<void(bool)> answer;
};

SpreadsheetLookup::SpreadsheetLookup(std::function<bool()> query)
    : query_(std::move(query)), state_(std::make_shared<State>()), wake_([this] { answered(); })
{
}

SpreadsheetLookup::~SpreadsheetLookup()
{
    // The desktop's answer is bounded by its own time-outs.
    if (thread_.joinable())
        thread_.join();
}

bool SpreadsheetLookup::running() const
{
    return thread_.joinable();
}

void SpreadsheetLookup::ask(const QObject* context, std::function<void(bool found)> answer)
{
    // Every caller is queued; only the first starts a thread, and later callers share that same
    // answer.
    waiting_.push_back(Waiting{context, context != nullptr, std::move(answer)});
    if (running())
        return;
    try {
        if (!wake_.valid())
            throw std::runtime_error("no wake-up");
        // The thread is joined before this lookup goes, so the wake outlives it.
        thread_ = std::thread([state = state_, query = query_, wake = &wake_] {
            // An empty query counts as no application.
            const bool found = query && query();
            {
                std::lock_guard lock(state->mutex);
                state->found = found;
                state->done = true;
            }
            wake->wake();
        });
    } catch (const std::exception&) {
        // No thread to ask on: no application, said as soon as the caller is back.
        QTimer::singleShot(0, this, [this] { finish(false); });
    }
}

void SpreadsheetLookup::answered()
{
    bool found = false;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->done)
            return;
        state_->done = false;
        found = state_->found;
    }
    // Joined here on the UI thread, so running() is false before any answer runs and a new ask()
    // starts a new thread.
    thread_.join();
    finish(found);
}

void SpreadsheetLookup::finish(bool found)
{
    // Remembered for later use, before any answer is called.
    lastAnswer_ = found;
    // An answer may ask again (a second export from a box it opened): that is a new lookup.
    std::vector<Waiting> waiting;
    // Taken out before answering, so an ask() made from inside an answer lands in the fresh list.
    waiting.swap(waiting_);
    for (const Waiting& w : waiting)
        if (!w.bound || w.context)
            w.answer(found);
}

QString privateWorkbookFolder(const QString& folder)
{
    QString dir = folder;
    if (dir.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // With no folder given, uses the runtime directory when it exists, else a folder in the
        // temp path named with the effective user id.
        dir = !runtime.isEmpty() && QFileInfo(runtime).isDir()
                  ? runtime + QStringLiteral("/tarvik-workbooks")
                  : QDir::tempPath() + QStringLiteral("/tarvik-workbooks-")
                        + QString::number(::geteuid());
    }
    const QByteArray native = QFile::encodeName(dir);
    // An existing folder is accepted here and checked below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // A folder someone else made in a shared place, or a link to one, is not ours to use.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    // Ok only for a directory owned by the effective user whose group and other bits are clear, or
    // can be cleared; O_NOFOLLOW has already refused a link.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
                    && ((st.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ok ? dir : QString();
}

QString writeNewWorkbook(const Workbook& book, const QString& folder, const QString& baseName)
{
    if (folder.isEmpty())
        return {};
    // Tries "Base 1.xlsx", "Base 2.xlsx" and so on; O_EXCL makes taking a name atomic.
    constexpr int kMaxSequence = 100000;
    for (int n = 1; n < kMaxSequence; ++n) {
        const QString path = folder + QLatin1Char('/') + baseName + QLatin1Char(' ')
                             + QString::number(n) + QStringLiteral(".xlsx");
        const QByteArray native = QFile::encodeName(path);
        const int fd =
            ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // Any error other than a taken name ends the search.
            return {};
        }
        ::close(fd);
        // The name is ours now; libxlsxwriter writes it in place inside the private folder.
        if (!book.writeXlsx(path, folder) || ::chmod(native.constData(), 0400) != 0) {
            ::unlink(native.constData());
            return {};
        }
        // The file is left read-only for its owner (0400).
        return path;
    }
    return {};
}

} // namespace platform
