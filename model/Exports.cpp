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

// A table value in the file: null as nothing, true/false as True/False, numbers in decimal.
void appendValue(QByteArray& out, const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType: return; // null
    case QMetaType::Bool: out.append(v.toBool() ? "True" : "False"); return;
    case QMetaType::Int: appendNumber(out, v.toInt()); return;
    case QMetaType::UInt: appendNumber(out, v.toUInt()); return;
    case QMetaType::LongLong: appendNumber(out, v.toLongLong()); return;
    case QMetaType::ULongLong: appendNumber(out, v.toULongLong()); return;
    default: out.append(platform::toCp1251(v.toString())); return;
    }
}

// One file, written as whole lines. Lines gather in a bounded buffer, so a long table costs
// a write call per 64 KiB rather than per line; the first failed write stops the file there,
// with everything before it in place, as a write per line would leave it.
class LineFile {
public:
    explicit LineFile(const QString& path)
        : fd_(platform::openUserFile(path, platform::OpenFor::Writing))
    {
        buffer_.reserve(Flush + 4096);
    }
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    ~LineFile() { finish(); }

    bool opened() const { return fd_ >= 0; }
    bool failed() const { return !ok_; }

    void write(const QByteArray& line)
    {
        if (!ok_)
            return;
        buffer_.append(line);
        if (buffer_.size() >= Flush)
            flush();
    }

    // Closes once; a failed close means the file may not hold what was written.
    TAppResult finish()
    {
        if (fd_ >= 0) {
            flush();
            const bool closed = platform::closeUserFile(fd_);
            fd_ = -1;
            ok_ = ok_ && closed;
        }
        return ok_ ? APP_NO_ERR : APP_ERR_FILEWRITE;
    }

private:
    static constexpr qsizetype Flush = 64 * 1024;

    void flush()
    {
        if (ok_ && !buffer_.isEmpty())
            ok_ = platform::writeAll(fd_, buffer_.constData(), size_t(buffer_.size()));
        buffer_.clear();
    }

    int fd_ = -1;
    bool ok_ = true;
    QByteArray buffer_;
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
    QStringList columns;
    for (const QByteArray& field : Fields) {
        columns.append(QString::fromLatin1(field));
        if (t->fieldIndex(columns.back()) < 0)
            return APP_ERR_PARAM;
    }

    LineFile file(FileName);
    if (!file.opened())
        return APP_ERR_FILECREATE;
    t->first();
    file.write(platform::toCp1251(Headers.join(u';')));
    QByteArray line;
    for (; !t->eof() && !file.failed(); t->next()) {
        line = "\r\n";
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                line += ';';
            appendValue(line, t->fieldValue(columns[i]));
        }
        file.write(line);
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
