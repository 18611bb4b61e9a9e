// Semicolon-separated files: a table of the link with the caller's columns, or a list as it
// shows itself. Titles first; each data line begins with CR LF, the last one has no line end;
// nothing is quoted; Windows-1251 with "?" for what it cannot spell.
#include "model/AppFunc.h"

#include "platform/Cp1251.h"
#include "platform/DataTable.h"
#include "platform/ListView.h"
#include "platform/LocalFile.h"

using platform::DataTable;
using platform::ListView;

namespace {

// A table value in the file: null as nothing, true/false as True/False, numbers in decimal.
QString fileText(const QVariant& v)
{
    if (!v.isValid())
        return {};
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

// One file, written a line at a time; the first failed write stops it for good.
class LineFile {
public:
    explicit LineFile(const QString& path)
        : fd_(platform::openUserFile(path, platform::OpenFor::Writing))
    {
    }
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    ~LineFile() { finish(); }

    bool opened() const { return fd_ >= 0; }

    void write(const QString& line)
    {
        if (ok_) {
            const QByteArray bytes = platform::toCp1251(line);
            ok_ = platform::writeAll(fd_, bytes.constData(), size_t(bytes.size()));
        }
    }
    bool failed() const { return !ok_; }

    // Closes once; a failed close means the file may not hold what was written.
    TAppResult finish()
    {
        if (fd_ >= 0) {
            const bool closed = platform::closeUserFile(fd_);
            fd_ = -1;
            ok_ = ok_ && closed;
        }
        return ok_ ? APP_NO_ERR : APP_ERR_FILEWRITE;
    }

private:
    int fd_ = -1;
    bool ok_ = true;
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
    file.write(Headers.join(u';'));
    QString line;
    for (; !t->eof() && !file.failed(); t->next()) {
        line = QStringLiteral("\r\n");
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                line += u';';
            line += fileText(t->fieldValue(columns[i]));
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
    file.write(captions.join(u';'));
    // The rows in their own order, not as groups show them: a caption, then every sub-item.
    for (int i = 0; i < lv.rowCount() && !file.failed(); ++i) {
        const platform::ListItem item = lv.item(i);
        file.write(QStringLiteral("\r\n") + item.caption
                   + (item.subItems.isEmpty() ? QString() : u';' + item.subItems.join(u';')));
    }
    return file.finish();
}
