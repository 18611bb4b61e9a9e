/*
 * Holds the rows column by column: each field has a Column with either texts or numbers plus a
 * stored flag, where an unstored number or a null text is a null cell. order_ maps cursor
 * positions to physical rows, and current_ indexes order_, not the columns. A write is accepted
 * only in Edit or Insert state: setValue and setText coerce the value to the field's type, then
 * store writes it and keeps the replaced value for cancel. post returns to Browse and re-sorts by
 * the index field; every navigation call posts first, so moving the cursor commits a pending edit.
 */
#include "platform/DataTable.h"

#include "platform/Cp1251.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace platform {

namespace {

// Characters that Windows-1251 holds as one byte and gives back as they were. Tested
// without an early exit, so that the loop runs over many characters at once: nearly every
// text passes.
bool keepsInCp1251(const QString& text)
{
    // The UTF-16 units are read directly, one unsigned compare per range below.
    const auto* chars = reinterpret_cast<const char16_t*>(text.constData());
    unsigned kept = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned u = chars[i];
        // Each range test uses unsigned wrap-around: u - 0x20 < 0x5F holds only for 0x20..0x7E, so
        // control characters such as a tab fail, and u - 0x410 < 0x40 only for 0x410..0x44F. The
        // two equality tests add the capital and small Ё, which also have a byte of their own.
        kept &= unsigned(u - 0x20u < 0x5Fu) | unsigned(u - 0x410u < 0x40u) | unsigned(u == 0x401u)
                | unsigned(u == 0x451u);
    }
    // An empty text leaves kept at 1, so it counts as kept.
    return kept != 0;
}

// A text column takes such a text as it stands: no cut, nothing to round-trip.
bool storedAsIs(const DataTable::FieldDef& def, const QString& text)
{
    // A size of 0 means no limit. Comparing the character count is enough here, because every
    // character that passes keepsInCp1251 takes exactly one byte.
    return def.type == DataTable::FieldType::String && (def.size <= 0 || text.size() <= def.size)
           && keepsInCp1251(text);
}

bool isNullValue(const QVariant& value)
{
    // Both an invalid variant and a null one are taken as an empty cell.
    return !value.isValid() || value.isNull();
}

// Integral value of a number or of a text holding one.
bool toWholeNumber(const QVariant& value, qint64* out)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong: *out = value.toLongLong(); return true;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // An unsigned value above the qint64 maximum is refused rather than wrapped to a negative
        // number.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return false;
        *out = qint64(u);
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Only finite, whole doubles pass. The 9.0e18 bound stays below the qint64 maximum (about
        // 9.22e18), so the cast below is defined: 3.0 gives 3, while 2.5 and NaN fail.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18)
            return false;
        *out = qint64(d);
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        *out = value.toString().toLongLong(&ok);
        return ok;
    }
    // Bool is not listed, so a bool is never read as a number here.
    default: return false;
    }
}

// Used by the text case of coerce to decide which values may be formatted as text; Bool is
// excluded.
bool isNumberType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

} // namespace

void DataTable::addField(const QString& name, FieldType type, int size)
{
    // Fields can be added only while the table is inactive. An empty name or a duplicate is
    // ignored silently; duplicates are matched without regard to case, through fieldIndex. A
    // negative size becomes 0, meaning no limit.
    if (state_ != State::Inactive || name.isEmpty() || fieldIndex(name) >= 0)
        return;
    fields_.push_back(FieldDef{name, type, std::max(size, 0)});
}

int DataTable::fieldIndex(const QString& name) const
{
    // Callers nearly always spell the name as defined: try that first, it is much cheaper.
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == name)
            return int(i);
    // Column names are not case-sensitive, as in the datasets this stands for.
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    // -1 when no field matches in either pass.
    return -1;
}

void DataTable::createDataSet()
{
    // close drops every row, but it keeps fields_ and indexField_, so the table restarts empty
    // with one column per field.
    close();
    columns_.resize(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i)
        columns_[i].isText = fields_[i].type == FieldType::String;
    state_ = State::Browse;
}

void DataTable::close()
{
    columns_.clear();
    order_.clear();
    saved_.clear();
    current_ = -1;
    eof_ = bof_ = true;
    state_ = State::Inactive;
}

void DataTable::append()
{
    if (state_ == State::Inactive)
        return;
    // Any pending edit or insert is committed before the new row is made.
    post();
    for (Column& c : columns_) {
        if (c.isText) {
            // A new row starts null in every column: a null text, or a 0 that is not stored.
            c.texts.emplace_back();
        } else {
            c.numbers.push_back(0);
            c.stored.push_back(0);
        }
    }
    // The new physical row is placed last in the order whatever the index field; cancel relies on
    // this, and post sorts it into place.
    order_.push_back(int(order_.size()));
    current_ = int(order_.size()) - 1;
    eof_ = bof_ = false;
    state_ = State::Insert;
}

void DataTable::edit()
{
    if (state_ != State::Browse || current_ < 0)
        return;
    // Nothing is copied here: a write keeps the value it replaces (setValue).
    saved_.clear();
    state_ = State::Edit;
}

void DataTable::post()
{
    if (state_ != State::Edit && state_ != State::Insert)
        return;
    // The state changes before reorder runs, because reorder does nothing while the table is
    // inactive.
    state_ = State::Browse;
    saved_.clear();
    // reorder follows the posted row, so it stays current at its sorted place.
    if (!indexField_.isEmpty())
        reorder();
}

void DataTable::cancel()
{
    if (state_ == State::Edit) {
        const size_t row = physical();
        // Each field changed during the edit gets back the value it had before the first write.
        for (auto& [field, old] : saved_)
            putCell(field, row, std::move(old));
        saved_.clear();
        state_ = State::Browse;
        return;
    }
    if (state_ != State::Insert)
        return;
    state_ = State::Browse;
    // Drop the appended row; the row before it becomes current.
    const int position = current_;
    // eraseRow shifts only the indices above the erased row, so the dropped row's own entry keeps
    // its value until it is erased by position next.
    eraseRow(physical());
    order_.erase(order_.begin() + position);
    if (order_.empty()) {
        current_ = -1;
        eof_ = bof_ = true;
    } else {
        current_ = std::max(position - 1, 0);
        eof_ = bof_ = false;
    }
}

void DataTable::deleteRecord()
{
    if (state_ == State::Insert) {
        cancel(); // the unposted row is the one to delete
        return;
    }
    // Edits not yet posted are discarded before the row is deleted.
    if (state_ == State::Edit)
        cancel();
    if (state_ != State::Browse || current_ < 0)
        return;
    eraseRow(physical());
    order_.erase(order_.begin() + current_);
    if (order_.empty()) {
        current_ = -1;
        eof_ = bof_ = true;
        return;
    }
    // The row that followed becomes current; after the last row is deleted, the new last row does.
    current_ = std::min(current_, int(order_.size()) - 1);
    eof_ = bof_ = false;
}

int DataTable::deleteWhere(int field, const std::function<bool(const QVariant&)>& matches)
{
    if (state_ == State::Inactive || !validField(field))
        return 0;
    post();
    // Each column closes up in place; each kept row's new number renumbers the order after.
    const size_t rows = order_.size();
    // placeOf gives each kept row its new physical index and -1 to a removed row. With rows 0..3
    // where rows 1 and 2 match, it is {0, -1, -1, 1}, with kept 2 and removed 2.
    std::vector<int> placeOf(rows, -1);
    size_t kept = 0;
    for (size_t row = 0; row < rows; ++row)
        if (!matches(variantAt(field, row)))
            placeOf[row] = int(kept++);
    const int removed = int(rows - kept);
    if (removed > 0) {
        // A place is never above its row, so each move goes to a slot already moved out of or
        // removed; no value is overwritten before it is read.
        const auto closeUp = [&](auto& values) {
            for (size_t row = 0; row < rows; ++row) {
                const int place = placeOf[row];
                if (place >= 0 && size_t(place) != row)
                    values[size_t(place)] = std::move(values[row]);
            }
            values.resize(kept);
        };
        for (Column& c : columns_) {
            if (c.isText) {
                closeUp(c.texts);
            } else {
                closeUp(c.numbers);
                closeUp(c.stored);
            }
        }
        // order_ is rewritten in its existing order, so the sort by the index field still holds
        // and no reorder is needed.
        size_t position = 0;
        for (const int row : order_)
            if (placeOf[size_t(row)] >= 0)
                order_[position++] = placeOf[size_t(row)];
        order_.resize(position);
    }

    if (order_.empty()) {
        current_ = -1;
        eof_ = bof_ = true;
    } else {
        // Where first() and next() over the rows, deleting the matching ones, would stop.
        current_ = int(order_.size()) - 1;
        eof_ = true;
        // bof stays set only when a single row remained all along: first() set it, and the lone
        // next() that followed sets only eof.
        bof_ = order_.size() == 1 && removed == 0;
    }
    return removed;
}

void DataTable::first()
{
    if (state_ == State::Inactive)
        return;
    post();
    if (order_.empty()) {
        current_ = -1;
        eof_ = bof_ = true;
        return;
    }
    current_ = 0;
    // On the first row bof is true and eof is false.
    bof_ = true;
    eof_ = false;
}

void DataTable::next()
{
    if (state_ == State::Inactive)
        return;
    post();
    if (order_.empty()) {
        eof_ = bof_ = true;
        return;
    }
    if (current_ + 1 < int(order_.size())) {
        ++current_;
        eof_ = bof_ = false;
    } else {
        // At the last row next() only sets eof; the cursor stays on that row.
        eof_ = true;
    }
}

void DataTable::prior()
{
    if (state_ == State::Inactive)
        return;
    post();
    if (order_.empty()) {
        eof_ = bof_ = true;
        return;
    }
    if (current_ > 0) {
        --current_;
        eof_ = bof_ = false;
    } else {
        // At the first row prior() only sets bof; the cursor stays on that row.
        bof_ = true;
    }
}

// Sets the cursor as steps calls to next() after first() would, without posting on each step. With
// 5 rows, 3 steps give current_ 3; 7 steps give current_ 4 with eof set.
void DataTable::stepped(int steps)
{
    if (state_ == State::Inactive || order_.empty() || steps == 0)
        return; // as first() left it
    const int count = int(order_.size());
    if (steps < count) {
        current_ = steps;
        eof_ = bof_ = false;
    } else {
        // The last step found no record after the last one; a step before it cleared bof.
        current_ = count - 1;
        eof_ = true;
        // With one row, no step ever moved the cursor, so the bof that first() set remains.
        bof_ = count == 1;
    }
}

DataTable::ColumnReader DataTable::columnReader(int field) const
{
    // The reader is left empty when the table is inactive or the field is invalid.
    ColumnReader reader;
    if (state_ == State::Inactive || !validField(field))
        return reader;
    const Column& c = columns_[size_t(field)];
    if (c.isText) {
        // The reader points into the column's vectors, so appending or removing rows, or closing
        // the table, invalidates it.
        reader.texts_ = c.texts.data();
    } else {
        reader.numbers_ = c.numbers.data();
        reader.stored_ = c.stored.data();
    }
    return reader;
}

bool DataTable::eof() const
{
    // An inactive or empty table is at both ends at once.
    return state_ == State::Inactive || order_.empty() || eof_;
}

bool DataTable::bof() const
{
    return state_ == State::Inactive || order_.empty() || bof_;
}

int DataTable::recordCount() const
{
    return int(order_.size());
}

int DataTable::recNo() const
{
    // recNo is 1-based and is 0 when no row is current.
    return current_ < 0 ? 0 : current_ + 1;
}

bool DataTable::setRecNo(int recNo)
{
    if (state_ == State::Inactive || recNo < 1 || recNo > int(order_.size()))
        return false;
    // Pending changes are committed before the cursor moves; the new position is 1-based.
    post();
    current_ = recNo - 1;
    eof_ = bof_ = false;
    return true;
}

int DataTable::knownField(const QString& name) const
{
    const int field = fieldIndex(name);
    // A column name no table has is a mistake in the program, never in the data: say so,
    // rather than read null or write nothing in silence.
    if (field < 0)
        qCritical("DataTable: no column \"%s\"", qPrintable(name));
    // -1 is passed on, so the value and setValue checks reject the call after the message.
    return field;
}

QVariant DataTable::fieldValue(const QString& name) const
{
    return value(knownField(name));
}

bool DataTable::isNull(const QString& name) const
{
    // An empty text is a valid value, so only a null cell counts here.
    return !fieldValue(name).isValid();
}

bool DataTable::setFieldValue(const QString& name, const QVariant& value)
{
    return setValue(knownField(name), value);
}

void DataTable::setNull(const QString& name)
{
    // An invalid variant makes coerce succeed without touching the cell, so a default Cell, null,
    // is stored.
    setFieldValue(name, QVariant());
}

QVariant DataTable::value(int field) const
{
    if (!validField(field) || !onRow())
        return {};
    return variantAt(field, physical());
}

bool DataTable::setValue(int field, const QVariant& value)
{
    if ((state_ != State::Edit && state_ != State::Insert) || current_ < 0 || !validField(field))
        return false;
    Cell cell;
    // When coerce fails, nothing is written and false is returned.
    return coerce(fields_[size_t(field)], value, &cell) && store(field, std::move(cell));
}

bool DataTable::setText(int field, QString text)
{
    if ((state_ != State::Edit && state_ != State::Insert) || current_ < 0 || !validField(field))
        return false;
    const FieldDef& def = fields_[size_t(field)];
    // The common case of coerce, taken here without wrapping the text in a QVariant.
    if (!text.isNull() && storedAsIs(def, text))
        return store(field, Cell{0, false, std::move(text)});
    // Any other text goes through coerce, which converts it to the code page, cuts it and converts
    // it back.
    return setValue(field, text);
}

bool DataTable::postText(int field, QString text)
{
    if (state_ != State::Browse || current_ < 0 || !validField(field))
        return false;
    if (!text.isNull() && storedAsIs(fields_[size_t(field)], text)) {
        // Nothing to keep for a cancel that cannot come: the value goes straight in.
        columns_[size_t(field)].texts[physical()] = std::move(text);
        if (!indexField_.isEmpty())
            reorder();
        return true;
    }
    // A text that needs conversion takes the full edit, write and post path, and post re-sorts the
    // rows.
    edit();
    const bool written = setText(field, std::move(text));
    post();
    return written;
}

// Writes a coerced value into the current row.
bool DataTable::store(int field, Cell cell)
{
    const size_t row = physical();
    // An edit keeps each value it replaces once, the first time: cancel puts it back.
    const auto kept = [field](const auto& saved) { return saved.first == field; };
    // Only the first write to a field in an edit saves the old value, so cancel restores the value
    // from before the edit. Insert saves nothing, because its cancel drops the whole row.
    if (state_ == State::Edit && std::none_of(saved_.begin(), saved_.end(), kept))
        saved_.emplace_back(field, takeCell(field, row));
    putCell(field, row, std::move(cell));
    return true;
}

void DataTable::setIndexFieldNames(const QString& name)
{
    // Changes are posted first; an empty name makes reorder restore physical order.
    post();
    indexField_ = name;
    reorder();
}

QVariant DataTable::variantAt(int field, size_t row) const
{
    const Column& c = columns_[size_t(field)];
    if (c.isText) {
        const QString& text = c.texts[row];
        // A null text reads as an invalid variant, while an empty text reads as an empty string.
        return text.isNull() ? QVariant() : QVariant(text);
    }
    if (!c.stored[row])
        return {};
    const qint64 number = c.numbers[row];
    switch (fields_[size_t(field)].type) {
    case FieldType::Boolean: return QVariant(number != 0);
    case FieldType::LongWord: return QVariant::fromValue(quint32(number));
    // Word values, at most 65535, and Integer values both fit in qint32.
    default: return QVariant::fromValue(qint32(number));
    }
}

DataTable::Cell DataTable::takeCell(int field, size_t row)
{
    Column& c = columns_[size_t(field)];
    if (c.isText)
        return Cell{0, false, std::move(c.texts[row])};
    return Cell{c.numbers[row], c.stored[row] != 0, {}};
}

void DataTable::putCell(int field, size_t row, Cell cell)
{
    Column& c = columns_[size_t(field)];
    if (c.isText) {
        c.texts[row] = std::move(cell.text);
        return;
    }
    // A null number is kept as 0 with its stored flag cleared.
    c.numbers[row] = cell.stored ? cell.number : 0;
    c.stored[row] = cell.stored ? 1 : 0;
}

void DataTable::eraseRow(size_t row)
{
    for (Column& c : columns_) {
        if (c.isText) {
            c.texts.erase(c.texts.begin() + qsizetype(row));
        } else {
            c.numbers.erase(c.numbers.begin() + qsizetype(row));
            c.stored.erase(c.stored.begin() + qsizetype(row));
        }
    }
    // Physical indices above the erased row move down by one, to match the shifted columns.
    for (int& index : order_)
        if (index > int(row))
            --index;
}

bool DataTable::coerce(const FieldDef& def, const QVariant& value, Cell* out) const
{
    if (isNullValue(value))
        return true; // an empty cell
    const int type = value.typeId();
    switch (def.type) {
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::LongWord: {
        qint64 number = 0;
        // A bool is refused for a numeric field even though it converts to 0 or 1.
        if (type == QMetaType::Bool || !toWholeNumber(value, &number))
            return false;
        qint64 low = std::numeric_limits<qint32>::min();
        qint64 high = std::numeric_limits<qint32>::max();
        if (def.type == FieldType::Word) {
            low = 0;
            high = std::numeric_limits<quint16>::max();
        } else if (def.type == FieldType::LongWord) {
            low = 0;
            high = std::numeric_limits<quint32>::max();
        }
        // The ranges are qint32 for Integer, 0..65535 for Word and 0..4294967295 for LongWord:
        // 70000 into a Word fails.
        if (number < low || number > high)
            return false;
        out->number = number;
        out->stored = true;
        return true;
    }
    case FieldType::Boolean: {
        if (type == QMetaType::Bool) {
            out->number = value.toBool() ? 1 : 0;
            out->stored = true;
            return true;
        }
        qint64 number = 0;
        // Texts are refused, even "1"; numbers must be exactly 0 or 1.
        if (type == QMetaType::QString || type == QMetaType::QByteArray
            || !toWholeNumber(value, &number) || (number != 0 && number != 1))
            return false;
        out->number = number;
        out->stored = true;
        return true;
    }
    case FieldType::String: {
        if (type == QMetaType::QString) {
            // Most texts (ASCII, the Russian alphabet) come back from Windows-1251 unchanged
            // and take one byte a character: store them as they are, without the round trip.
            const QString& text = *static_cast<const QString*>(value.constData());
            if (storedAsIs(def, text)) {
                // A null text is stored as empty, so it reads back as a value rather than as null.
                out->text = text.isNull() ? QString(QLatin1String("")) : text;
                return true;
            }
        }
        QByteArray bytes;
        if (type == QMetaType::QString || type == QMetaType::QChar)
            bytes = toCp1251(value.toString());
        else if (type == QMetaType::QByteArray)
            bytes = value.toByteArray(); // already 8-bit text in the controller's code page
        else if (isNumberType(type))
            bytes = toCp1251(value.toString());
        else
            return false;
        // The limit counts code page bytes after conversion: with size 5, "Привет!" (7 bytes)
        // becomes "Приве".
        if (def.size > 0 && bytes.size() > def.size)
            bytes.truncate(def.size);
        // Reading back turns each character the code page lacks into '?', as the stored value.
        QString text = fromCp1251(bytes);
        if (text.isNull())
            text = QString(QLatin1String("")); // empty text is a value, not null
        out->text = std::move(text);
        return true;
    }
    }
    return false;
}

// Orders two rows by one column's values; nulls first, numbers by value, false before true,
// texts by their characters.
int DataTable::compareRows(int field, size_t a, size_t b) const
{
    const Column& c = columns_[size_t(field)];
    if (c.isText) {
        const QString& x = c.texts[a];
        const QString& y = c.texts[b];
        if (x.isNull() || y.isNull())
            return int(y.isNull()) - int(x.isNull());
        // QString::compare works by UTF-16 code unit and is case-sensitive, so 'Я' (0x42F) sorts
        // before 'а' (0x430), and 'Ё' (0x401) sorts before 'А'.
        return x.compare(y);
    }
    const bool xStored = c.stored[a] != 0;
    const bool yStored = c.stored[b] != 0;
    if (!xStored || !yStored)
        return int(!yStored) - int(!xStored);
    const qint64 x = c.numbers[a];
    const qint64 y = c.numbers[b];
    return x < y ? -1 : (x > y ? 1 : 0);
}

void DataTable::reorder()
{
    // The current row's physical index is kept, so the cursor can find it again after sorting.
    const int current = current_ >= 0 ? order_[size_t(current_)] : -1;
    std::iota(order_.begin(), order_.end(), 0);
    const int field = indexField_.isEmpty() ? -1 : fieldIndex(indexField_);
    // An index field name that matches no column leaves the rows in physical order.
    if (field >= 0 && state_ != State::Inactive) {
        // stable_sort keeps physical order among equal keys, so a row appended later follows the
        // earlier rows that have the same value.
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            return compareRows(field, size_t(a), size_t(b)) < 0;
        });
    }
    if (current >= 0)
        current_ = int(std::find(order_.begin(), order_.end(), current) - order_.begin());
}

} // namespace platform
