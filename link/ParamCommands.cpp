/*
 * Runs the controller's text-line commands: login, the lists of modem command and error names, the
 * field listing into the params table, and the walks that read or set each field. Each StrInit
 * method writes the first request line and expects a text answer. Each Parse method takes one
 * answer line, stores what it holds, and then writes the next request or ends the command. The
 * read and set walks share pending-request state: WriteFieldRequest records the row, and
 * TakeFieldAnswer finds that row again before the answer is stored.
 */
#include "link/USBComm.h"

#include "platform/Cp1251.h"

#include <algorithm>
#include <limits>

namespace {

// Capacity of each name list. Entries go at indices 1 through this count, because the counter is
// raised before each store.
constexpr int kMdmCmdRoom = 60;
constexpr int kMdmErrRoom = 30;

// The line as handed over, without its CR: FStr holds the whole line, CR included, in its
// first Len - 1 characters.
QString lineText(const QString& FStr, quint16 Len)
{
    // Clipped to FStr's size, so a Len larger than the text takes only what is there. A Len of 0
    // or 1 gives an empty line.
    const qsizetype n = std::min<qsizetype>(qsizetype(Len) - 1, FStr.size());
    if (n <= 0)
        return {};
    QString text = FStr.left(n);
    if (text.endsWith(QChar(13)))
        text.chop(1);
    return text;
}

// The controller ends these answers with LF CR; the LF goes without a look at it.
QString withoutLastChar(QString text)
{
    // Chopping an empty string leaves it empty.
    text.chop(1);
    return text;
}

// A whole integer: leading spaces, an optional sign, decimal digits and nothing else.
bool parseInt(QStringView s, qint32& out)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == QChar(' '))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == QChar('-') || s[i] == QChar('+'))) {
        negative = s[i] == QChar('-');
        ++i;
    }
    // A lone sign, an empty view, or spaces alone are no number.
    if (i == s.size())
        return false;
    qint64 value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        // Growth stops one past the qint32 maximum, so a long run of digits cannot overflow, and
        // -2147483648 can still pass.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return false;
    }
    if (negative)
        value = -value;
    // For example, "2147483648" gets through the digit loop but fails here; "  -12" gives -12; a
    // trailing space fails in the loop.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return false;
    out = qint32(value);
    return true;
}

// Spaces and control characters off both ends.
QString trimControls(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // Code units up to 0x20 cover the space and every control character, including CR, LF and tab.
    while (from < to && text[from].unicode() <= 0x20)
        ++from;
    while (to > from && text[to - 1].unicode() <= 0x20)
        --to;
    return text.mid(from, to - from);
}

QByteArray lowBytes(const QString& text)
{
    // Each character is sent as the low byte of its UTF-16 unit, so a character up to U+00FF goes
    // out as that byte.
    QByteArray bytes(text.size(), '\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(text[i].unicode() & 0xFF);
    return bytes;
}

} // namespace

// ---- Login ------------------------------------------------------------------------------

void TUSBComm::LoginStrInit()
{
    CommMode = CM_TXT_ACK;
    // Cleared before the request, so only an answer to this login can set it again.
    FLoginOK = false;
    QByteArray line = "LG" + lowBytes(FPassStr) + "\r";
    // The password goes out once and is not kept.
    FPassStr.fill(QChar(0));
    FPassStr.clear();
    WriteStr(line);
    line.fill('\0');
}

// ---- Modem descriptor lists -------------------------------------------------------------

void TUSBComm::DescriptorsEnumStrInit()
{
    CommMode = CM_TXT_ACK;
    // SR4 asks for the error-name list and SR3 for the command-name list.
    WriteStr(CurrCmd == CMD_ENUMMDMERR ? "SR4\r" : "SR3\r");
}

void TUSBComm::DescriptorsEnumParse(const QString& FStr, quint16 Len)
{
    const bool errors = CurrCmd == CMD_ENUMMDMERR;
    // Only the two list commands store lines here; any other current command is ignored.
    if (!errors && CurrCmd != CMD_ENUMMDMCMD)
        return;
    // A full list drops what comes beyond its room.
    if (errors ? FMdmErrDescrCnt >= kMdmErrRoom : FMdmCmdDescrCnt >= kMdmCmdRoom)
        return;
    QString text = lineText(FStr, Len);
    // A leading LF becomes a space, because parseInt skips spaces but rejects any other leading
    // character.
    if (text.startsWith(QChar(10)))
        text[0] = QChar(' ');
    const qsizetype comma = text.indexOf(QChar(','));
    qint32 code = 0;
    // A line such as "12,Name\n" gives code 12 and the name "Name".
    if (comma < 0 || !parseInt(QStringView(text).left(comma), code))
        return; // no half-made entry
    QString name = text.mid(comma + 1);
    if (name.endsWith(QChar(10)))
        name.chop(1);
    if (errors) {
        TMDMErrDescr& entry = FMdmErrDescr[++FMdmErrDescrCnt];
        // Only the low 8 bits are kept and stored as signed, so 255 is stored as -1 and
        // GetErrDescr matches it to 255 again.
        entry.Err = qint8(quint8(code & 0xFF));
        entry.StrName = name;
    } else {
        TMDMCmdDef& entry = FMdmCmdDescr[++FMdmCmdDescrCnt];
        entry.Cmd = quint8(code & 0xFF);
        entry.StrName = name;
    }
}

QString TUSBComm::GetCmdName(quint8 Code) const
{
    // The first entry with the code wins; later duplicates are never returned. An empty string
    // means no entry has the code.
    const int count = std::min<int>(FMdmCmdDescrCnt, kMdmCmdRoom);
    for (int i = 1; i <= count; ++i)
        if (FMdmCmdDescr[size_t(i)].Cmd == Code)
            return FMdmCmdDescr[size_t(i)].StrName;
    return {};
}

QString TUSBComm::GetErrDescr(quint8 Code) const
{
    // Stored codes are signed, asked codes unsigned: they match by their 8-bit pattern.
    const int count = std::min<int>(FMdmErrDescrCnt, kMdmErrRoom);
    for (int i = 1; i <= count; ++i)
        if (quint8(FMdmErrDescr[size_t(i)].Err) == Code)
            return FMdmErrDescr[size_t(i)].StrName;
    return {};
}

// ---- Field enumeration ------------------------------------------------------------------

void TUSBComm::FieldEnumStrInit()
{
    // The table is rebuilt before FE is sent, so the listing starts from no rows.
    RecreateTable(*cdsParams);
    CommMode = CM_TXT_ACK;
    WriteStr("FE\r");
}

void TUSBComm::FieldEnumParse(const QString& FStr, quint16 Len)
{
    platform::DataTable& table = *cdsParams;
    if (!table.active())
        return;
    const QString text = lineText(FStr, Len);
    const qsizetype slash = text.indexOf(QChar('/'));
    const qsizetype colon = text.indexOf(QChar(':'));
    // The line must read group/id:mnemonic with the first slash before the first colon. For
    // example "3/17:SPEED\n" gives group 3, id 17 and mnemonic SPEED.
    if (slash < 0 || colon < 0 || colon < slash)
        return;
    qint32 group = 0;
    qint32 id = 0;
    const QStringView view(text);
    if (!parseInt(view.left(slash), group) || !parseInt(view.mid(slash + 1, colon - slash - 1), id))
        return; // no half-made row
    table.append();
    table.setFieldValue(ParamsCol::Group, group);
    table.setFieldValue(ParamsCol::ParID, id);
    table.setFieldValue(ParamsCol::Mnemonic, withoutLastChar(text.mid(colon + 1)));
    // Val starts as an empty string and NewVal as null, so a set walk passes over the row until a
    // new value is given.
    table.setFieldValue(ParamsCol::Val, QString(QLatin1String("")));
    table.setNull(ParamsCol::NewVal);
    table.post();
    ++CmdProgress;
}

// ---- Read and write walks ---------------------------------------------------------------

bool TUSBComm::SeekFieldRow(bool withNewVal)
{
    // The search starts from the current row; callers position it with first() or next()
    // beforehand.
    platform::DataTable& table = *cdsParams;
    for (; !table.eof(); table.next()) {
        const QVariant id = table.fieldValue(ParamsCol::ParID);
        if (!id.isValid())
            continue;
        const qint64 value = id.toLongLong();
        // Rows with no ParID, or an id outside FieldIDFirst through FieldIDLast, are passed over.
        if (value < FieldIDFirst || value > FieldIDLast)
            continue;
        if (!withNewVal)
            return true;
        const QVariant newVal = table.fieldValue(ParamsCol::NewVal);
        // A value holding a line end would split the line on the wire: it is not sent.
        if (newVal.isValid() && !newVal.toString().contains(QChar(13))
            && !newVal.toString().contains(QChar(10)))
            return true;
    }
    return false;
}

void TUSBComm::WriteFieldRequest(TCmd cmd)
{
    platform::DataTable& table = *cdsParams;
    // The id, the row number and the current text pass are all recorded, so the answer can be
    // matched to its row even if the table moves.
    FFieldPending = true;
    FFieldPendingID = table.fieldValue(ParamsCol::ParID).toInt();
    FFieldPendingRecNo = table.recNo();
    FFieldPendingPass = FTextPasses;
    CommMode = CM_TXT_ACK;
    if (cmd == CMD_READFIELD) {
        WriteStr("FR" + QByteArray::number(FFieldPendingID) + "\r");
    } else {
        // The set request reads FS<id>=<value> CR, encoded as Windows-1251.
        const QString line = QLatin1String("FS") + QString::number(FFieldPendingID) + QChar('=')
                             + table.fieldValue(ParamsCol::NewVal).toString() + QChar(13);
        WriteStr(platform::toCp1251(line));
    }
}

bool TUSBComm::TakeFieldAnswer()
{
    if (!FFieldPending)
        return false;
    // A command already ended (by the time-out, say) takes nothing more.
    if (!FCmdRunning) {
        FFieldPending = false;
        return false;
    }
    // Lines received together with the one that made the request cannot answer it.
    if (FFieldPendingPass == FTextPasses)
        return false;
    FFieldPending = false;
    platform::DataTable& table = *cdsParams;
    if (!table.active())
        return false;
    // The recorded row number is tried first; the full scan runs only if that row now holds
    // another id.
    if (table.setRecNo(FFieldPendingRecNo) && table.fieldValue(ParamsCol::ParID).isValid()
        && table.fieldValue(ParamsCol::ParID).toInt() == FFieldPendingID)
        return true;
    // The table moved under the walk: find the row again.
    for (table.first(); !table.eof(); table.next()) {
        const QVariant id = table.fieldValue(ParamsCol::ParID);
        if (id.isValid() && id.toInt() == FFieldPendingID)
            return true;
    }
    return false; // the row is gone; the walk ends by the time-out
}

void TUSBComm::FieldReadStrInit()
{
    FFieldPending = false;
    platform::DataTable& table = *cdsParams;
    if (!table.active())
        return;
    table.first();
    if (SeekFieldRow(false))
        WriteFieldRequest(CMD_READFIELD);
}

void TUSBComm::FieldReadParse(const QString& FStr, quint16 Len)
{
    if (CurrCmd != CMD_READFIELD || !TakeFieldAnswer())
        return;
    platform::DataTable& table = *cdsParams;
    table.edit();
    // The stored value is the line without its CR and last character, with spaces and controls
    // trimmed from both ends.
    table.setFieldValue(ParamsCol::Val, trimControls(withoutLastChar(lineText(FStr, Len))));
    table.post();
    const QString val = table.fieldValue(ParamsCol::Val).toString();
    switch (table.fieldValue(ParamsCol::ParID).toInt()) {
    // Only the exact text "1" sets FIntruder; any other value clears it.
    case STRUCT_APP_INTRDET: FIntruder = val == QLatin1String("1"); break;
    case PARAMID_MODEL: FUnitModel = val; break;
    case PARAMID_SN: FUnitSerialNo = val; break;
    case PARAMID_NAME: FUnitName = val; break;
    default: break;
    }
    // The search resumes after the answered row; once no row is left, the walk ends well.
    table.next();
    if (SeekFieldRow(false))
        WriteFieldRequest(CMD_READFIELD);
    else
        EndCommand(true);
}

void TUSBComm::FieldSetStrInit()
{
    FFieldPending = false;
    platform::DataTable& table = *cdsParams;
    if (!table.active())
        return;
    table.first();
    if (SeekFieldRow(true))
        WriteFieldRequest(CMD_SETFIELD);
}

void TUSBComm::FieldSetParse(const QString& FStr, quint16 Len)
{
    if (CurrCmd != CMD_SETFIELD || !TakeFieldAnswer())
        return;
    platform::DataTable& table = *cdsParams;
    // Only the answer "OK" moves NewVal into Val and nulls it. Any other answer leaves NewVal in
    // place and sets CmdProgress to 0.
    if (withoutLastChar(lineText(FStr, Len)) == QLatin1String("OK")) {
        table.edit();
        table.setFieldValue(ParamsCol::Val, table.fieldValue(ParamsCol::NewVal));
        table.setNull(ParamsCol::NewVal);
        table.post();
        // CmdProgress holds the last row's outcome (1 accepted, 0 refused), not a running count.
        CmdProgress = 1;
    } else {
        CmdProgress = 0;
    }
    table.next();
    if (SeekFieldRow(true))
        WriteFieldRequest(CMD_SETFIELD);
    else
        EndCommand(true);
}
