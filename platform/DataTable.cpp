#include "platform/DataTable.h"

#include "platform/Cp1251.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace platform {

namespace {

const QVariant kNull;

// Characters that Windows-1251 holds as one byte and gives back as they were.
bool keepsInCp1251(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F)
            continue;
        if ((u >= 0x410 && u <= 0x44F) || u == 0x401 || u == 0x451)
            continue;
        return false;
    }
    return true;
}

bool isNullValue(const QVariant& value)
{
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
    case QMetaType::LongLong:
        *out = value.toLongLong();
        return true;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return false;
        *out = qint64(u);
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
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
    default:
        return false;
    }
}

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
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Orders two stored values of one column; nulls first.
int compareValues(DataTable::FieldType type, const QVariant& a, const QVariant& b)
{
    const bool aNull = !a.isValid();
    const bool bNull = !b.isValid();
    if (aNull || bNull)
        return int(bNull) - int(aNull);
    switch (type) {
    case DataTable::FieldType::Integer:
    case DataTable::FieldType::Word:
    case DataTable::FieldType::LongWord: {
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case DataTable::FieldType::Boolean:
        return int(a.toBool()) - int(b.toBool());
    case DataTable::FieldType::String:
        return a.toString().compare(b.toString());
    }
    return 0;
}

} // namespace

void DataTable::addField(const QString& name, FieldType type, int size)
{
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
    return -1;
}

void DataTable::createDataSet()
{
    rows_.clear();
    order_.clear();
    saved_.clear();
    current_ = -1;
    eof_ = bof_ = true;
    state_ = State::Browse;
}

void DataTable::close()
{
    rows_.clear();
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
    post();
    rows_.emplace_back(fields_.size());
    order_.push_back(int(rows_.size()) - 1);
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
    state_ = State::Browse;
    saved_.clear();
    if (!indexField_.isEmpty())
        reorder();
}

void DataTable::cancel()
{
    if (state_ == State::Edit) {
        Row& row = rows_[order_[current_]];
        for (auto& [field, old] : saved_)
            row[size_t(field)] = std::move(old);
        saved_.clear();
        state_ = State::Browse;
        return;
    }
    if (state_ != State::Insert)
        return;
    state_ = State::Browse;
    // Drop the appended row; the row before it becomes current.
    const int position = current_;
    const int physical = order_[position];
    rows_.erase(rows_.begin() + physical);
    order_.erase(order_.begin() + position);
    for (int& index : order_)
        if (index > physical)
            --index;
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
    if (state_ == State::Edit)
        cancel();
    if (state_ != State::Browse || current_ < 0)
        return;
    const int physical = order_[current_];
    rows_.erase(rows_.begin() + physical);
    order_.erase(order_.begin() + current_);
    for (int& index : order_)
        if (index > physical)
            --index;
    if (order_.empty()) {
        current_ = -1;
        eof_ = bof_ = true;
        return;
    }
    current_ = std::min(current_, int(order_.size()) - 1);
    eof_ = bof_ = false;
}

int DataTable::deleteWhere(int field, const std::function<bool(const QVariant&)>& matches)
{
    if (state_ == State::Inactive || field < 0 || size_t(field) >= fields_.size())
        return 0;
    post();
    // Rows close up in place; each kept row's new place renumbers the order afterwards.
    std::vector<int> placeOf(rows_.size(), -1);
    size_t kept = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (matches(rows_[i][size_t(field)]))
            continue;
        if (kept != i)
            rows_[kept] = std::move(rows_[i]);
        placeOf[i] = int(kept++);
    }
    const int removed = int(rows_.size() - kept);
    rows_.resize(kept);
    size_t position = 0;
    for (const int physical : order_)
        if (placeOf[size_t(physical)] >= 0)
            order_[position++] = placeOf[size_t(physical)];
    order_.resize(position);

    if (order_.empty()) {
        current_ = -1;
        eof_ = bof_ = true;
    } else {
        // Where first() and next() over the rows, deleting the matching ones, would stop.
        current_ = int(order_.size()) - 1;
        eof_ = true;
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
        bof_ = true;
    }
}

bool DataTable::eof() const
{
    return state_ == State::Inactive || order_.empty() || eof_;
}

bool DataTable::bof() const
{
    return state_ == State::Inactive || order_.empty() || bof_;
}

int DataTable::recordCount() const
{
    return int(rows_.size());
}

int DataTable::recNo() const
{
    return current_ < 0 ? 0 : current_ + 1;
}

bool DataTable::setRecNo(int recNo)
{
    if (state_ == State::Inactive || recNo < 1 || recNo > int(order_.size()))
        return false;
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
    return field;
}

QVariant DataTable::fieldValue(const QString& name) const
{
    return value(knownField(name));
}

bool DataTable::isNull(const QString& name) const
{
    return !fieldValue(name).isValid();
}

bool DataTable::setFieldValue(const QString& name, const QVariant& value)
{
    return setValue(knownField(name), value);
}

const QVariant& DataTable::value(int field) const
{
    if (field < 0 || size_t(field) >= fields_.size() || current_ < 0 || state_ == State::Inactive)
        return kNull;
    return rows_[order_[current_]][size_t(field)];
}

bool DataTable::setValue(int field, const QVariant& value)
{
    if ((state_ != State::Edit && state_ != State::Insert) || current_ < 0 || field < 0
        || size_t(field) >= fields_.size())
        return false;
    bool ok = false;
    QVariant stored = coerce(fields_[size_t(field)], value, &ok);
    if (!ok)
        return false;
    QVariant& slot = rows_[order_[current_]][size_t(field)];
    // An edit keeps each value it replaces once, the first time: cancel puts it back.
    const auto kept = [field](const auto& saved) { return saved.first == field; };
    if (state_ == State::Edit && std::none_of(saved_.begin(), saved_.end(), kept))
        saved_.emplace_back(field, std::move(slot));
    slot = std::move(stored);
    return true;
}

void DataTable::setNull(const QString& name)
{
    setFieldValue(name, QVariant());
}

void DataTable::setIndexFieldNames(const QString& name)
{
    post();
    indexField_ = name;
    reorder();
}

QVariant DataTable::coerce(const FieldDef& def, const QVariant& value, bool* ok) const
{
    *ok = false;
    if (isNullValue(value)) {
        *ok = true;
        return {};
    }
    const int type = value.typeId();
    switch (def.type) {
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::LongWord: {
        qint64 number = 0;
        if (type == QMetaType::Bool || !toWholeNumber(value, &number))
            return {};
        qint64 low = std::numeric_limits<qint32>::min();
        qint64 high = std::numeric_limits<qint32>::max();
        if (def.type == FieldType::Word) {
            low = 0;
            high = std::numeric_limits<quint16>::max();
        } else if (def.type == FieldType::LongWord) {
            low = 0;
            high = std::numeric_limits<quint32>::max();
        }
        if (number < low || number > high)
            return {};
        *ok = true;
        if (def.type == FieldType::LongWord)
            return QVariant::fromValue(quint32(number));
        return QVariant::fromValue(qint32(number));
    }
    case FieldType::Boolean: {
        if (type == QMetaType::Bool) {
            *ok = true;
            return QVariant(value.toBool());
        }
        qint64 number = 0;
        if (type == QMetaType::QString || type == QMetaType::QByteArray
            || !toWholeNumber(value, &number) || (number != 0 && number != 1))
            return {};
        *ok = true;
        return QVariant(number == 1);
    }
    case FieldType::String: {
        if (type == QMetaType::QString) {
            // Most texts (ASCII, the Russian alphabet) come back from Windows-1251 unchanged
            // and take one byte a character: store them without the round trip.
            QString text = value.toString();
            if ((def.size <= 0 || text.size() <= def.size) && keepsInCp1251(text)) {
                if (text.isNull())
                    text = QString(QLatin1String(""));
                *ok = true;
                return QVariant(std::move(text));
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
            return {};
        if (def.size > 0 && bytes.size() > def.size)
            bytes.truncate(def.size);
        QString text = fromCp1251(bytes);
        if (text.isNull())
            text = QString(QLatin1String("")); // empty text is a value, not null
        *ok = true;
        return QVariant(text);
    }
    }
    return {};
}

void DataTable::reorder()
{
    const int physical = current_ >= 0 ? order_[current_] : -1;
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    const int field = indexField_.isEmpty() ? -1 : fieldIndex(indexField_);
    if (field >= 0) {
        const FieldType type = fields_[field].type;
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            return compareValues(type, rows_[a][field], rows_[b][field]) < 0;
        });
    }
    if (physical >= 0)
        current_ = int(std::find(order_.begin(), order_.end(), physical) - order_.begin());
}

} // namespace platform
