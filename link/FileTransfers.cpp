#include "link/USBComm.h"

#include "platform/Cp1251.h"
#include "platform/LocalFile.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <limits>

#include <sys/stat.h>

namespace {

constexpr int kSendBlock = 64;
constexpr quint32 kMaxFileLen = 0xFFFFFFFFu; // what CMDB_SETLEN can announce

// A name that goes onto a command line: a control character would end or split the line.
bool hasControlChar(const QString& name)
{
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20; });
}

bool equalsIgnoringAsciiCase(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lower(a.at(i).unicode()) != lower(b.at(i).unicode()))
            return false;
    return true;
}

// The listing line's size field: decimal digits, or "<DIR>" (size 0). -1 when neither.
qint64 parseSize(QStringView field)
{
    field = field.trimmed();
    if (field == u"<DIR>")
        return 0;
    if (field.isEmpty() || field.size() > 10)
        return -1;
    qint64 value = 0;
    for (QChar c : field) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

QString FileCap(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// ---- Requests (UI thread) ---------------------------------------------------------------

TCmdAnsw TUSBComm::UploadFile(const QString& FileName, const QString& SaveTo)
{
    const TCmdAnsw guard = Guard();
    if (guard != CMDA_OK)
        return guard;
    if (!cdsFiles->active() || hasControlChar(FileName))
        return CMDA_WRONGARG;
    qint64 size = -1;
    for (cdsFiles->first(); !cdsFiles->eof(); cdsFiles->next()) {
        if (equalsIgnoringAsciiCase(cdsFiles->fieldValue(FilesCol::FName).toString(), FileName)) {
            size = cdsFiles->fieldValue(FilesCol::Size).toLongLong(); // null reads as 0
            break;
        }
    }
    if (size <= 0)
        return CMDA_WRONGARG;

    // The fetch is written beside SaveTo, which keeps its content until the fetch ends well;
    // created now, so that a folder that cannot be written is told at once.
    if (!UploadStack.hFile.open(SaveTo))
        return CMDA_LU_CREATEERR;

    FUploadEnded = false;
    UploadStack.TargetLen = quint32(size);
    UploadStack.Pos = 0;
    UploadStack.Filename = FileName;
    UploadStack.BuffLen = 0;
    FLastFilename = FileName;
    CmdQue.clear();
    AddQueList(CMD_UPLOADFIL);
    StartEvt.set();
    return CMDA_OK;
}

TCmdAnsw TUSBComm::DownloadFile(const QString& FileName)
{
    const TCmdAnsw guard = Guard();
    if (guard != CMDA_OK)
        return guard;
    const QString name = FileCap(FileName);
    const QFileInfo info(FileName);
    // The controller's names are Windows-1251: a name it cannot spell is not sent.
    if (!info.isFile() || name.isEmpty() || hasControlChar(name) || !platform::spellsInCp1251(name)
        || info.size() > qint64(kMaxFileLen))
        return CMDA_WRONGARG;
    if (cdsFiles->active()) {
        for (cdsFiles->first(); !cdsFiles->eof(); cdsFiles->next())
            if (cdsFiles->fieldValue(FilesCol::FName).toString() == name)
                return CMDA_LD_EXIST;
    }

    // Opened now, as a fetch creates its file now: a file that cannot be read is told at once.
    if (!DownloadFHandle.open(FileName, platform::OpenFor::Reading))
        return CMDA_LU_OPENERR;
    FLastFilename = name;
    CmdQue.clear();
    AddQueList(CMD_DOWNLOADFIL);
    StartEvt.set();
    return CMDA_OK;
}

// ---- Opening texts (run on the UI thread for the worker) ---------------------------------

void TUSBComm::FileEnumStrInit()
{
    RecreateTable(*cdsFiles);
    CurrCmd = CMD_ENUMFILES;
    CommMode = CM_TXT_ACK;
    WriteStr("LE\r");
}

void TUSBComm::UploadFileStrInit()
{
    if (!UploadStack.hFile.isOpen())
        return;
    CommMode = CM_TXT_ACK;
    CurrCmd = CMD_UPLOADFIL;
    BinBuffTop = 0;
    ClearStrBuff();
    UploadStack.Pos = 0;
    UploadStack.BuffLen = 0;
    CmdProgrTmr->start();
    WriteStr("LU" + platform::toCp1251(UploadStack.Filename) + '\r');
}

void TUSBComm::DownloadStrInit()
{
    if (DownloadFHandle.fd() < 0)
        return;
    CommMode = CM_TXT_ACK;
    CurrCmd = CMD_DOWNLOADFIL;
    BinBuffTop = 0;
    ClearStrBuff();
    DownlFilePos = 0;
    DownlFileLen = 0;
    DownlBuffLen = 0;
    CmdProgrTmr->start();
    WriteStr("LD" + platform::toCp1251(FLastFilename) + '\r');
}

// ---- Listing ------------------------------------------------------------------------------

void TUSBComm::FileEnumParse(const QString& FStr, quint16 Len)
{
    if (Len == 0)
        return;
    // The line's text, without its CR and an LF just before it.
    QStringView text = QStringView(FStr).left(Len - 1);
    if (text.endsWith(u'\r'))
        text.chop(1);
    if (text.endsWith(u'\n'))
        text.chop(1);

    // "name;size;more": a line that does not have this form is skipped.
    const qsizetype first = text.indexOf(u';');
    if (first <= 0)
        return;
    QStringView sizeField = text.mid(first + 1);
    const qsizetype second = sizeField.indexOf(u';');
    if (second >= 0)
        sizeField = sizeField.left(second);
    const qint64 size = parseSize(sizeField);
    if (size < 0 || size > std::numeric_limits<qint32>::max())
        return;

    cdsFiles->append();
    cdsFiles->setFieldValue(FilesCol::FName, text.left(first).toString());
    cdsFiles->setFieldValue(FilesCol::Size, qint32(size));
    cdsFiles->post();
    ++CmdProgress;
}

// ---- Block mode ---------------------------------------------------------------------------

quint16 TUSBComm::UploadFileBinInit(const QString& FStr, quint16 Len)
{
    return OpenBlockRead(FStr, Len);
}

quint16 TUSBComm::DownloadBinInit(const QString& FStr, quint16 Len)
{
    if (!opensWith(FStr, Len, "BINR"))
        return 0;
    CommMode = CM_BIN_HEAD;
    struct stat st {};
    if (DownloadFHandle.fd() < 0 || ::fstat(DownloadFHandle.fd(), &st) != 0 || st.st_size < 0
        || st.st_size > qint64(kMaxFileLen)) {
        EndCommand(CMDA_GU_READERR);
        return Len;
    }
    DownlFileLen = st.st_size;
    AwaitHeader(TCommHeader{.CmdB = CMDB_SETLEN, .Arg = quint32(DownlFileLen)}.toBytes());
    return Len;
}

quint16 TUSBComm::UploadFileOnHeader(const TCommHeader& Hdr)
{
    return BlockReadHeader(Hdr);
}

quint16 TUSBComm::UploadFileOnData(const quint8* Buff, quint16 Len)
{
    return BlockReadData(Buff, Len);
}

void TUSBComm::WriteFetchedBlock(const quint8* Buff, quint16 Len)
{
    if (!UploadStack.hFile.isOpen() || !platform::writeAll(UploadStack.hFile.fd(), Buff, Len)) {
        // A block the disk does not take whole ends the fetch.
        EndCommand(CMDA_LU_CREATEERR);
        return;
    }
    UploadStack.Pos += Len;
    if (UploadStack.TargetLen > 0)
        CmdProgress = quint32(quint64(UploadStack.Pos) * 100 / UploadStack.TargetLen);
}

quint16 TUSBComm::DownloadOnHeader(const TCommHeader& Hdr)
{
    quint16 result = TCommHeader::Size;
    switch (Hdr.CmdB) {
    case CMDB_ACK:
        // Acknowledgements are counted as a read's blocks are (nothing in them tells one from
        // another): a repeat of one acted on sends nothing, so no block goes out before the
        // controller has taken the one before.
        if (TakeOwedAnswer() < FAnswersTaken) {
            AwaitOwed();
            break;
        }
        ++FAnswersTaken;
        if (DownlFilePos < DownlFileLen) {
            // Never more than announced: a file that grew since is cut at its old length.
            const int count = int(std::min<qint64>(kSendBlock, DownlFileLen - DownlFilePos));
            if (!platform::readExactly(DownloadFHandle.fd(), DownlBuff.data(), size_t(count),
                                       off_t(DownlFilePos))) {
                EndCommand(CMDA_GU_READERR);
                break;
            }
            DownlFilePos += count;
            TCommHeader block;
            block.CmdB = CMDB_WRITEBLOCK;
            block.Arg = quint32(count);
            block.Crc = BlockCrc(DownlBuff.data(), quint16(count));
            // Header and data in one write: one system call per block.
            QByteArray out = block.toBytes();
            out.append(reinterpret_cast<const char*>(DownlBuff.data()), count);
            AwaitHeader(out);
        } else {
            // Every block acknowledged. What the requests still owed bring is drained before
            // the next command.
            WriteHeader(CMDB_EXITBIN, 0, 0);
            EndCommand(FOwed.empty());
        }
        break;
    case CMDB_NACK:
        // A send ends well only by our CMDB_EXITBIN after the controller took every block;
        // a refusal on the way must not read as success. The controller has ended it.
        TakeOwedAnswer();
        EndCommand(CMDA_UNK, FOwed.empty());
        break;
    default:
        EndCommand(CMDA_BADHEADER);
        result = 0;
        break;
    }
    // An empty file is all sent from the start.
    CmdProgress = DownlFileLen > 0 ? quint32(DownlFilePos * 100 / DownlFileLen) : 100;
    return result;
}

// ---- The fetched file ---------------------------------------------------------------------

void TUSBComm::CloseUploadFile()
{
    // Either way, when the file does not take the target's place the target stays as it was.
    if (!FUploadEnded)
        UploadStack.hFile.discard();
    else if (!UploadStack.hFile.commit())
        FLastError = CMDA_LU_CREATEERR;
    FUploadEnded = false;
}
