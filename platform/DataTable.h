#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

namespace platform {

// In-memory table in the manner of a client dataset: typed nullable columns, one current
// record, append/edit/post/delete, first/next/eof walks and an optional order by a column.
class DataTable {
public:
    enum class FieldType : quint8 { Integer, Word, LongWord, Boolean, String };
    struct FieldDef {
        QString name;
        FieldType type;
        int size = 0; // bytes of Windows-1251 text for String
    };
    enum class State : quint8 { Inactive, Browse, Edit, Insert };

    DataTable() = default;

    // Column definitions; allowed while the table is closed.
    void addField(const QString& name, FieldType type, int size = 0);
    const std::vector<FieldDef>& fields() const { return fields_; }
    int fieldIndex(const QString& name) const; // -1 when unknown

    // Opens the table empty with the defined columns (drops every row).
    void createDataSet();
    void close(); // drops every row
    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }

    // Append adds an empty (all null) row at the end of the order and makes it current.
    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord(); // current row; the next row becomes current
    // Deletes every row whose value in the column matches, in one pass; the rest keep their
    // order. Afterwards the table stands as a walk that deleted as it went leaves it: past
    // its last row. Returns how many rows went.
    int deleteWhere(int field, const std::function<bool(const QVariant&)>& matches);

    void first();
    void next();
    void prior();
    bool eof() const;
    bool bof() const;
    int recordCount() const;
    int recNo() const; // 1-based position of the current row in the order; 0 when empty
    bool setRecNo(int recNo);

    // Values of the current row. Null is a null QVariant. Writes need Edit or Insert state;
    // integer columns range-check, text columns are cut to their size in Windows-1251.
    QVariant fieldValue(const QString& name) const;
    bool isNull(const QString& name) const;
    bool setFieldValue(const QString& name, const QVariant& value);
    void setNull(const QString& name);
    // The same by column index (fieldIndex), for walks that find their columns once.
    QVariant value(int field) const;
    bool isNull(int field) const
    {
        if (!validField(field) || !onRow())
            return true;
        const Column& c = columns_[size_t(field)];
        return c.isText ? c.texts[physical()].isNull() : c.stored[physical()] == 0;
    }
    bool setValue(int field, const QVariant& value);
    // A text for any column, written as setValue writes it, without a QVariant on the way.
    bool setText(int field, QString text);
    // The same as edit, setText and post in one step, while browsing: a column derived for
    // every record of a long table is written without an edit's bookkeeping per record.
    bool postText(int field, QString text);
    // Typed reads by column index, without a QVariant: an integer or Boolean column as a
    // number (true is 1; null reads 0), a text column as its text (null reads as a null
    // QString). Another column's kind reads 0 or a null QString.
    qint64 number(int field) const
    {
        const Column* c = typed(field, false);
        return c ? c->numbers[physical()] : 0;
    }
    const QString& text(int field) const
    {
        const Column* c = typed(field, true);
        return c ? c->texts[physical()] : kNullText;
    }

    // A record as a walk hands it over, for the reads of ColumnReader.
    class Record {
        friend class DataTable;
        explicit Record(size_t row) : row_(row) {}
        size_t row_; // in append order
    };

    // first(), then next() until eof(), calling visit(record) for each record before its
    // step; a visit that returns false ends the walk after its step. The table is left where
    // those steps leave it, set once at the end: a walk over a long table costs a call of
    // visit per record and no bookkeeping. visit only reads.
    template <class Visit> void walk(Visit&& visit)
    {
        first();
        int steps = 0;
        const int count = int(order_.size());
        while (steps < count)
            if (!visit(Record(size_t(order_[size_t(steps++)]))))
                break;
        stepped(steps);
    }

    // One column's values, found once for a walk over many records: a read is a load, without
    // looking up the column. Reads as isNull, number and text of the current record read; an
    // unknown column reads null. Valid during a walk of the table it came from.
    class ColumnReader {
    public:
        bool isNull(Record r) const
        {
            if (stored_)
                return stored_[r.row_] == 0;
            return !texts_ || texts_[r.row_].isNull();
        }
        qint64 number(Record r) const { return numbers_ ? numbers_[r.row_] : 0; }
        const QString& text(Record r) const { return texts_ ? texts_[r.row_] : kNullText; }

    private:
        friend class DataTable;
        const qint64* numbers_ = nullptr;
        const quint8* stored_ = nullptr;
        const QString* texts_ = nullptr;
    };
    ColumnReader columnReader(int field) const;

    // Stable order by one column (nulls first); empty restores append order.
    void setIndexFieldNames(const QString& name);
    QString indexFieldNames() const { return indexField_; }

private:
    // A column's values in append order, kept by kind: a journal of 100 000 records is
    // walked column by column, never as rows of variants.
    struct Column {
        bool isText = false;
        std::vector<qint64> numbers; // integer and Boolean columns
        std::vector<quint8> stored;  // 1 where a number is stored, 0 where null
        std::vector<QString> texts;  // text columns; a null QString is null
    };
    // One value of any column, as stored.
    struct Cell {
        qint64 number = 0;
        bool stored = false;
        QString text;
    };

    static inline const QString kNullText;

    int knownField(const QString& name) const; // fieldIndex, loud when there is no such column
    bool validField(int field) const { return field >= 0 && size_t(field) < fields_.size(); }
    bool onRow() const { return state_ != State::Inactive && current_ >= 0; }
    size_t physical() const { return size_t(order_[size_t(current_)]); }
    // The column of a field on the current row, when it is of the kind asked for.
    const Column* typed(int field, bool isText) const
    {
        if (!validField(field) || !onRow() || columns_[size_t(field)].isText != isText)
            return nullptr;
        return &columns_[size_t(field)];
    }
    void stepped(int steps); // where first() and that many next() calls leave the table
    bool coerce(const FieldDef& def, const QVariant& value, Cell* out) const;
    bool store(int field, Cell cell);
    QVariant variantAt(int field, size_t row) const;
    Cell takeCell(int field, size_t row);
    void putCell(int field, size_t row, Cell cell);
    void eraseRow(size_t row);
    int compareRows(int field, size_t a, size_t b) const;
    void reorder();

    std::vector<FieldDef> fields_;
    std::vector<Column> columns_; // one per field, while open
    std::vector<int> order_;      // every row's number (append order), in the current order
    int current_ = -1;            // position in order_; -1 when empty
    bool eof_ = true;
    bool bof_ = true;
    State state_ = State::Inactive;
    // The values an edit has changed, as they were before it, for cancel.
    std::vector<std::pair<int, Cell>> saved_;
    QString indexField_;
};

} // namespace platform
