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
    const QVariant& value(int field) const;
    bool isNull(int field) const { return !value(field).isValid(); }
    bool setValue(int field, const QVariant& value);

    // Stable order by one column (nulls first); empty restores append order.
    void setIndexFieldNames(const QString& name);
    QString indexFieldNames() const { return indexField_; }

private:
    using Row = std::vector<QVariant>;
    int knownField(const QString& name) const; // fieldIndex, loud when there is no such column
    QVariant coerce(const FieldDef& def, const QVariant& value, bool* ok) const;
    void reorder();

    std::vector<FieldDef> fields_;
    std::vector<Row> rows_;     // in append order; deleted rows are erased
    std::vector<int> order_;    // indexes into rows_ in the current order
    int current_ = -1;          // position in order_; -1 when empty
    bool eof_ = true;
    bool bof_ = true;
    State state_ = State::Inactive;
    // The values an edit has changed, as they were before it, for cancel.
    std::vector<std::pair<int, QVariant>> saved_;
    QString indexField_;
};

} // namespace platform
