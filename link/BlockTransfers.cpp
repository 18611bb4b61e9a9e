// The block read that the statistics, journal and file fetches share: the opening answer,
// the acknowledgement, the CRC test, the resend and the request for the next block. Each
// fetch only says what becomes of a good block (TakeReadBlock) and of the end (NACK).
//
// The controller numbers no blocks: it answers each request in order, and which block an
// answer carries follows from the requests it answers (FOwed). A block already taken is
// dropped whatever comes; content is compared only to see that the count is out of step.
#include "link/USBComm.h"

#include <QTimer>

#include <algorithm>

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

bool TUSBComm::AwaitHeader(const QByteArray& request, bool resend)
{
    WriteStr(request);
    // A write that failed has ended the command with the loss.
    if (!FCmdRunning)
        return false;
    if (!resend) {
        FResends = 0;
        ++FLastAsked;
    }
    FOwed.push_back({quint32(std::max<qint64>(FLastAsked, 0)), resend});
    AwaitOwed();
    return true;
}

void TUSBComm::AwaitOwed()
{
    CommMode = CM_BIN_HEAD;
    // A header is awaited from now: 200 ms without it ask again. A timer left from an
    // earlier header would ask too soon, while the answer may be on its way.
    ResendTmr->start();
}

quint32 TUSBComm::TakeOwedAnswer()
{
    if (FOwed.empty()) {
        // Nothing asked for it: taken for a repeat of the last answer; in a read, a block
        // unlike it is taken as the next one all the same.
        return FAnswersTaken > 0 ? FAnswersTaken - 1 : 0;
    }
    const quint32 answer = FOwed.front().Answer;
    FOwed.pop_front();
    return answer;
}

std::deque<TUSBComm::TOwedAnswer>::iterator TUSBComm::OwedRequestFor(quint32 answer)
{
    return std::find_if(FOwed.begin(), FOwed.end(),
                        [answer](const TOwedAnswer& o) { return o.Answer == answer; });
}

bool TUSBComm::OwesResend() const
{
    return std::any_of(FOwed.begin(), FOwed.end(), [](const TOwedAnswer& o) { return o.Resend; });
}

bool TUSBComm::RequestBlock(TCmdB code)
{
    const bool resend = code == CMDB_RESEND;
    if (resend && !CountResend())
        return false;
    return AwaitHeader(TCommHeader{.CmdB = code}.toBytes(), resend);
}

void TUSBComm::DiscardUntilQuiet()
{
    FDiscarding = true;
    BinBuffTop = 0;
    AwaitOwed();
}

quint16 TUSBComm::BlockReadHeader(const TCommHeader& Hdr)
{
    switch (Hdr.CmdB) {
    case CMDB_ACK:
        FAnswerNo = TakeOwedAnswer();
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
        // The controller has sent everything: the read ends well. What the requests still
        // owed bring is drained before the next command.
        TakeOwedAnswer();
        FUploadEnded = CurrCmd == CMD_UPLOADFIL;
        EndCommand(FOwed.empty());
        return TCommHeader::Size;
    default: EndCommand(CMDA_BADHEADER); return 0;
    }
}

quint16 TUSBComm::BlockReadData(const quint8* Buff, quint16 Len)
{
    if (Len < BinRcvTargetLen)
        return 0;
    // Answers queue behind each other: bytes past the announced length are the next one.
    // Bytes that begin no answer came with this one, which is then not the block announced.
    if (Len > BinRcvTargetLen && Buff[BinRcvTargetLen] != CMDB_ACK
        && Buff[BinRcvTargetLen] != CMDB_NACK) {
        DiscardUntilQuiet();
        return Len;
    }
    Len = BinRcvTargetLen;
    const bool good = BlockCrc(Buff, Len) == BinRcvTargetCRC;
    if (FAnswerNo < FAnswersTaken) {
        // A block taken already: not stored, written or counted, and nothing is asked for.
        // Unless it is good and unlike that block: then a request before got no answer, and
        // this is the next block, answering the request that asked for it.
        if (!good || (Len == FTakenLen && BinRcvTargetCRC == FTakenCrc)) {
            AwaitOwed();
            return Len;
        }
        if (const auto asked = OwedRequestFor(FAnswersTaken); asked != FOwed.end())
            FOwed.erase(asked);
    } else if (!good) {
        // Asked for again, unless a request on its way brings it anyway.
        if (OwedRequestFor(FAnswersTaken) != FOwed.end())
            AwaitOwed();
        else
            RequestBlock(CMDB_RESEND);
        return Len;
    }
    if (CurrCmd == CMD_UPLOADFIL && quint64(UploadStack.Pos) + Len > UploadStack.TargetLen) {
        // More than the listing gave: not the file that was listed (it grew since, and the
        // file list must be read again), or a controller that does not stop. Nothing of it
        // replaces the target, and no more is asked for.
        EndCommand(CMDA_FILE_GREW);
        return Len;
    }
    // The request written now brings the block after this one.
    ++FAnswersTaken;
    FLastAsked = std::max<qint64>(FLastAsked, FAnswersTaken - 1);
    FTakenLen = Len;
    FTakenCrc = BinRcvTargetCRC;
    // Asked for before the block is taken, so the controller sends meanwhile. A request
    // that cannot be written has ended the command: the block is not taken.
    if (!RequestBlock(CMDB_READBLOCK))
        return Len;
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
