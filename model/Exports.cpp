// Semicolon-separated files: a table of the link with the caller's columns, or a list as it
// shows itself. Titles first; each data line begins with CR LF, the last one has no line end;
// nothing is quoted; Windows-1251 with "?" for what it cannot spell.
#include "model/AppFunc.h"

#include "platform/Cp1251.h"
#include "platform/DataTable.h"
#include "platform/ListView.h"
#include "platform/LocalFile.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include <fcntl.h>

using platform::DataTable;
using platform::ListView;

namespace {

// The longest text of a number or a Boolean in the file: "-2147483648".
constexpr qsizetype kNumberRoom = 11;

// A column of the file: the table's values and their kind.
struct FileColumn {
    DataTable::ColumnReader values;
    DataTable::FieldType type;
};

// A record's value in the file, written at out (room for kNumberRoom bytes, or for the
// text's characters): null as nothing, true/false as True/False, numbers in decimal, text in
// the code page.
char* writeValue(char* out, const FileColumn& column, DataTable::Record record)
{
    if (column.type == DataTable::FieldType::String)
        return platform::writeCp1251(out, column.values.text(record)); // null writes nothing
    if (column.values.isNull(record))
        return out;
    const qint64 number = column.values.number(record);
    switch (column.type) {
    case DataTable::FieldType::Boolean: {
        const std::string_view word = number != 0 ? "True" : "False";
        return std::copy(word.begin(), word.end(), out);
    }
    case DataTable::FieldType::LongWord:
        return std::to_chars(out, out + kNumberRoom, quint32(number)).ptr;
    default: return std::to_chars(out, out + kNumberRoom, qint32(number)).ptr;
    }
}

// One file, written as whole lines beside its target and put in the target's place only
// when every line is written: a failed save leaves the user's file as it was. Where the
// target cannot be replaced without changing more than its content, it is rewritten where
// it stands, but only once every line is written and known to fit, and its old content is
// put back if that fails. Lines gather in a bounded buffer, so a long table costs a write
// call per 64 KiB rather than per line.
class LineFile {
public:
    explicit LineFile(const QString& path) : buffer_(size_t(Flush) * 2)
    {
        file_.open(path, platform::ReplacingFile::Otherwise::WriteInPlace);
    }
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    ~LineFile() { finish(); }

    bool opened() const { return file_.isOpen(); }
    bool failed() const { return !ok_; }

    void write(const QByteArray& line)
    {
        char* out = lineSpace(line.size());
        endLine(std::copy(line.begin(), line.end(), out));
    }
    // Room for a line of at most room bytes, written in place and ended with endLine.
    char* lineSpace(qsizetype room)
    {
        if (used_ + size_t(room) > buffer_.size()) {
            flush();
            if (size_t(room) > buffer_.size())
                buffer_.resize(size_t(room));
        }
        return buffer_.data() + used_;
    }
    void endLine(const char* end)
    {
        used_ = size_t(end - buffer_.data());
        if (used_ >= size_t(Flush))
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
        if (ok_)
            return APP_NO_ERR;
        return file_.broken() ? APP_ERR_FILEBROKEN : APP_ERR_FILEWRITE;
    }

private:
    static constexpr qsizetype Flush = 64 * 1024;

    // What is written goes to the disk a mebibyte at a time while the rest is being made, so
    // that the commit's flush waits for little more than the last of it.
    static constexpr off_t WriteBack = 1024 * 1024;

    void flush()
    {
        if (ok_ && used_ > 0) {
            ok_ = platform::writeAll(file_.fd(), buffer_.data(), used_);
            written_ += off_t(used_);
            if (ok_ && written_ - handedOver_ >= WriteBack) {
                // Only a start: the commit's fsync still decides whether the file is whole.
                (void)::sync_file_range(file_.fd(), handedOver_, written_ - handedOver_,
                                        SYNC_FILE_RANGE_WRITE);
                handedOver_ = written_;
            }
        }
        used_ = 0;
    }

    platform::ReplacingFile file_;
    bool ok_ = true;
    std::vector<char> buffer_;
    size_t used_ = 0;
    off_t written_ = 0;    // bytes in the file
    off_t handedOver_ = 0; // of which the disk was asked to write
};

} // namespace

TAppResult TTarvikConfig::SaveTableToFile(TDatasetTable DsTable, const QString& FileName,
                                          const QList<QByteArray>& Fields,
                                          const QStringList& Headers)
{
    // Checked here, after any dialog that asked for the name: the table may have begun to
    // fill while it was open.
    if (ReadingTable(DsTable))
        return APP_ERR_BUSY;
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
    // The columns are found once: the values are read by index, record after record. A
    // line's room is its line end, separators and numbers, and the length of its texts.
    std::vector<FileColumn> values;
    std::vector<DataTable::ColumnReader> texts;
    qsizetype fixedRoom = 2;
    for (const QByteArray& field : Fields) {
        const int index = t->fieldIndex(QString::fromLatin1(field));
        if (index < 0)
            return APP_ERR_PARAM;
        const DataTable::FieldType type = t->fields()[size_t(index)].type;
        values.push_back({t->columnReader(index), type});
        fixedRoom += 1; // its separator
        if (type == DataTable::FieldType::String)
            texts.push_back(values.back().values);
        else
            fixedRoom += kNumberRoom;
    }

    LineFile file(FileName);
    if (!file.opened())
        return APP_ERR_FILECREATE;
    t->first();
    file.write(platform::toCp1251(Headers.join(u';')));
    if (!file.failed()) {
        t->walk([&](DataTable::Record record) {
            qsizetype room = fixedRoom;
            for (const DataTable::ColumnReader& text : texts)
                room += text.text(record).size();
            char* out = file.lineSpace(room);
            *out++ = '\r';
            *out++ = '\n';
            for (const FileColumn& column : values) {
                out = writeValue(out, column, record);
                *out++ = ';';
            }
            file.endLine(values.empty() ? out : out - 1); // no separator after the last
            return !file.failed();
        });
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
