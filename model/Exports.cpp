// Semicolon-separated files: a table of the link with the caller's columns, or a list as it
// shows itself. Titles first; each data line begins with CR LF, the last one has no line end;
// nothing is quoted; Windows-1251 with "?" for what it cannot spell.
#include "model/AppFunc.h"

#include "platform/Cp1251.h"
#include "platform/DataTable.h"
#include "platform/ListView.h"
#include "platform/LocalFile.h"

#include <charconv>
#include <iterator>
#include <utility>
#include <vector>

using platform::DataTable;
using platform::ListView;

namespace {

template <typename T>
void appendNumber(QByteArray& out, T value)
{
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end - digits);
}

// The current record's value in the file: null as nothing, true/false as True/False,
// numbers in decimal, text in the code page.
void appendValue(QByteArray& out, const DataTable& t, int field, DataTable::FieldType type)
{
    if (t.isNull(field))
        return;
    switch (type) {
    case DataTable::FieldType::Boolean: out.append(t.number(field) != 0 ? "True" : "False"); return;
    case DataTable::FieldType::String: platform::appendCp1251(out, t.text(field)); return;
    default: appendNumber(out, t.number(field)); return;
    }
}

// One file, written as whole lines beside its target and put in the target's place only
// when every line is written: a failed save leaves the user's file as it was. Where the
// target cannot be replaced without changing more than its content, it is written where
// it stands, and the lines written before a failure stay in it. Lines gather in a bounded
// buffer, so a long table costs a write call per 64 KiB rather than per line.
class LineFile {
public:
    explicit LineFile(const QString& path)
    {
        file_.open(path, platform::ReplacingFile::Otherwise::WriteInPlace);
        buffer_.reserve(Flush + 4096);
    }
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    ~LineFile() { finish(); }

    bool opened() const { return file_.isOpen(); }
    bool failed() const { return !ok_; }

    void write(const QByteArray& line)
    {
        buffer_.append(line);
        lineDone();
    }
    // The line being made: appended to in place, then lineDone().
    QByteArray& line() { return buffer_; }
    void lineDone()
    {
        if (buffer_.size() >= Flush)
            flush();
    }

    // Commits once; a failed flush or close means the file may not hold what was written.
    TAppResult finish()
    {
        if (file_.isOpen()) {
            flush();
            if (ok_)
                ok_ = file_.commit();
            else
                file_.discard();
        }
        return ok_ ? APP_NO_ERR : APP_ERR_FILEWRITE;
    }

private:
    static constexpr qsizetype Flush = 64 * 1024;

    void flush()
    {
        if (ok_ && !buffer_.isEmpty())
            ok_ = platform::writeAll(file_.fd(), buffer_.constData(), size_t(buffer_.size()));
        buffer_.clear();
    }

    platform::ReplacingFile file_;
    bool ok_ = true;
    QByteArray buffer_;
};

} // namespace

TAppResult TTarvikConfig::SaveTableToFile(TDatasetTable DsTable, const QString& FileName,
                                          const QList<QByteArray>& Fields,
                                          const QStringList& Headers)
{
    DataTable* t = nullptr;
    switch (DsTable) {
    case APP_DS_STATS: t = CommThread->StatDS(); break;
    case APP_DS_EVTS: t = CommThread->EvtsDS(); break;
    case APP_DS_PARAMS: t = CommThread->ParamsDS(); break;
    }
    if (!t)
        return APP_ERR_PARAM;
    // Everything is checked before the file is touched: a refused export cuts nothing.
    if (!t->active())
        return APP_ERR_DSNOTREADY;
    // The columns are found once: the values are read by index, record after record.
    std::vector<std::pair<int, DataTable::FieldType>> columns;
    for (const QByteArray& field : Fields) {
        const int index = t->fieldIndex(QString::fromLatin1(field));
        if (index < 0)
            return APP_ERR_PARAM;
        columns.emplace_back(index, t->fields()[size_t(index)].type);
    }

    LineFile file(FileName);
    if (!file.opened())
        return APP_ERR_FILECREATE;
    t->first();
    file.write(platform::toCp1251(Headers.join(u';')));
    for (; !t->eof() && !file.failed(); t->next()) {
        QByteArray& line = file.line();
        line.append("\r\n");
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                line.append(';');
            appendValue(line, *t, columns[i].first, columns[i].second);
        }
        file.lineDone();
    }
    return file.finish();
}

TAppResult TTarvikConfig::SaveLVToCSV(const ListView& lv, const QString& FileName)
{
    LineFile file(FileName);
    if (!file.opened())
        return APP_ERR_FILECREATE;
    QStringList captions;
    for (int c = 0; c < lv.columnCount(); ++c)
        captions.append(lv.columnCaption(c));
    file.write(platform::toCp1251(captions.join(u';')));
    // The rows in their own order, not as groups show them: a caption, then every sub-item.
    for (int i = 0; i < lv.rowCount() && !file.failed(); ++i) {
        const platform::ListItem item = lv.item(i);
        file.write(platform::toCp1251(
            QStringLiteral("\r\n") + item.caption
            + (item.subItems.isEmpty() ? QString() : u';' + item.subItems.join(u';'))));
    }
    return file.finish();
}
