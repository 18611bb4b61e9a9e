// The block read that the statistics, journal and file fetches share: the opening answer,
// the acknowledgement, the CRC test, the resend and the request for the next block. Each
// fetch only says what becomes of a good block (TakeReadBlock) and of the end (NACK).
#include "link/USBComm.h"

#include <QTimer>

quint16 TUSBComm::OpenBlockRead(const QString& FStr, quint16 Len)
{
    if (!opensWith(FStr, Len, "BINT"))
        return 0;
    if (CurrCmd == CMD_UPLOADLOG) {
        EvtUploadPart = TM_EU_PARTHEADER;
        EvtHeaderLen = 0;
    }
    RequestBlock(CMDB_READBLOCK);
    return Len;
}

bool TUSBComm::CountResend()
{
    if (++FResends <= kMaxResends)
        return true;
    // The block never came good: like silence, no good block came in time.
    EndCommand(CMDA_TIMEOUT);
    return false;
}

bool TUSBComm::AwaitHeader(const QByteArray& request)
{
    WriteStr(request);
    // A write that failed has ended the command with the loss.
    if (!FCmdRunning)
        return false;
    CommMode = CM_BIN_HEAD;
    // The answer's header is awaited from now: 200 ms without it ask again. A timer left
    // from an earlier header would ask too soon, while the answer may be on its way.
    ResendTmr->start();
    return true;
}

bool TUSBComm::RequestBlock(TCmdB code)
{
    if (code != CMDB_RESEND)
        FResends = 0;
    else if (!CountResend())
        return false;
    TCommHeader header;
    header.CmdB = code;
    return AwaitHeader(header.toBytes());
}

quint16 TUSBComm::BlockReadHeader(const TCommHeader& Hdr)
{
    switch (Hdr.CmdB) {
    case CMDB_ACK:
        BinRcvTargetLen = quint16(Hdr.Arg & 0xFFFFu);
        BinRcvTargetCRC = Hdr.Crc;
        if (BinRcvTargetLen > BinBuffSize - TCommHeader::Size) {
            // A block longer than the protocol allows never fits the buffer, so it could
            // never be taken: a header this command cannot accept.
            EndCommand(CMDA_BADHEADER);
            return 0;
        }
        CommMode = CM_BIN_DATA;
        // An empty block has no bytes that would hand it over: it is complete already.
        if (BinRcvTargetLen == 0)
            BlockReadData(BinBuff.data(), 0);
        return TCommHeader::Size;
    case CMDB_NACK:
        // The controller has sent everything: the read ends well.
        FUploadEnded = CurrCmd == CMD_UPLOADFIL;
        EndCommand(true);
        return TCommHeader::Size;
    default: EndCommand(CMDA_BADHEADER); return 0;
    }
}

quint16 TUSBComm::BlockReadData(const quint8* Buff, quint16 Len)
{
    if (Len < BinRcvTargetLen)
        return 0;
    // While an answer more may be on its way, bytes beyond the announced length are that
    // answer, come together with this one. Otherwise they belong to the block too: its CRC
    // then fails.
    if (FResendOwed)
        Len = BinRcvTargetLen;
    if (BlockCrc(Buff, Len) != BinRcvTargetCRC) {
        RequestBlock(CMDB_RESEND);
        return Len;
    }
    // After the resend timer's request the controller may answer twice: the good block after
    // the first one taken since is dropped when it repeats that one. Whatever it is, nothing
    // more is owed. Identical blocks are content otherwise (a file of silence).
    if (FResendOwed && ++FGoodSinceResend == 2) {
        FResendOwed = false;
        if (Len == FLastBlockLen && BinRcvTargetCRC == FLastBlockCrc) {
            // Not taken, written or counted. The request sent after the first copy is still
            // outstanding: its answer is awaited as after a request.
            CommMode = CM_BIN_HEAD;
            ResendTmr->start();
            return Len;
        }
    }
    if (CurrCmd == CMD_UPLOADFIL && quint64(UploadStack.Pos) + Len > UploadStack.TargetLen) {
        // More than the listing gave: not the file that was listed (it grew since, and the
        // file list must be read again), or a controller that does not stop. Nothing of it
        // replaces the target, and no more is asked for.
        EndCommand(CMDA_FILE_GREW);
        return Len;
    }
    // Asked for before the block is taken, so the controller sends meanwhile. A request
    // that cannot be written has ended the command: the block is not taken.
    if (!RequestBlock(CMDB_READBLOCK))
        return Len;
    FLastBlockLen = Len;
    FLastBlockCrc = BinRcvTargetCRC;
    const quint64 before = ReadAmount();
    TakeReadBlock(Buff, Len);
    // Blocks that bring nothing would go on for ever.
    if (CommMode != CM_OFF && ReadAmount() == before && ++FEmptyBlocks > kMaxEmptyBlocks)
        EndCommand(CMDA_EMPTY_BLOCKS);
    else if (ReadAmount() != before)
        FEmptyBlocks = 0;
    return Len;
}

quint64 TUSBComm::ReadAmount() const
{
    switch (CurrCmd) {
    case CMD_UPLOADSTAT: return quint64(cdsStats->recordCount());
    case CMD_UPLOADLOG: return quint64(cdsEvtLog->recordCount()) + EvtHeaderLen;
    case CMD_UPLOADFIL: return UploadStack.Pos;
    default: return 0;
    }
}

void TUSBComm::TakeReadBlock(const quint8* Buff, quint16 Len)
{
    switch (CurrCmd) {
    case CMD_UPLOADSTAT: StoreStatBlock(Buff, Len); break;
    case CMD_UPLOADLOG: StoreEvtBlock(Buff, Len); break;
    case CMD_UPLOADFIL: WriteFetchedBlock(Buff, Len); break;
    default: break;
    }
}
