#include "link/USBComm.h"

#include "platform/Cp1251.h"

#include <QByteArrayView>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kTxtEnd[] = "<TXT_END>";

// Where a marker first occurs in a line's text counts only at positions 1 to 3.
bool beginsNearStart(QByteArrayView text, QByteArrayView marker)
{
    const qsizetype at = text.indexOf(marker);
    return at >= 0 && at <= 2;
}

// Commands whose answer is a list the controller fills line by line.
bool isListing(TCmd cmd)
{
    switch (cmd) {
    case CMD_ENUMSTAT:
    case CMD_ENUMLOGS:
    case CMD_ENUMFILES:
    case CMD_ENUMFIELDS:
    case CMD_ENUMMDMCMD:
    case CMD_ENUMMDMERR: return true;
    default: return false;
    }
}

// Slicing tables for the CRC: kCrcTables[k][b] is the register after 32 shifts of b << (8 * k).
struct CrcTables {
    quint32 t[4][256];
    constexpr CrcTables() : t{}
    {
        for (int k = 0; k < 4; ++k)
            for (quint32 b = 0; b < 256; ++b) {
                quint32 v = b << (8 * k);
                for (int i = 0; i < 32; ++i)
                    v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : (v << 1);
                t[k][b] = v;
            }
    }
};
constexpr CrcTables kCrc;

inline quint32 crcWord(quint32 value, quint32 word)
{
    const quint32 v = value ^ word;
    return kCrc.t[3][v >> 24] ^ kCrc.t[2][(v >> 16) & 0xFF] ^ kCrc.t[1][(v >> 8) & 0xFF]
           ^ kCrc.t[0][v & 0xFF];
}

} // namespace

quint16 AppendStrBuff(char* buff, quint16& top, const quint8* src, quint16 count)
{
    for (quint16 i = 0; i < count; ++i) {
        buff[top++] = char(src[i]);
        if (src[i] == 13)
            return quint16(i + 1);
    }
    return 0;
}

bool opensWith(const QString& line, quint16 len, const char (&word)[5])
{
    if (len < 4 || line.size() < 4)
        return false;
    for (qsizetype i = 0; i < 4; ++i) {
        char16_t c = line.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - (u'a' - u'A'));
        if (c != char16_t(word[i]))
            return false;
    }
    return true;
}

void AppendBinBuff(quint8* buff, quint16& top, const quint8* src, quint16 count)
{
    if (count == 0)
        return;
    std::memcpy(buff + top, src, count);
    top = quint16(top + count);
}

quint32 TUSBComm::CRC(quint32 value, quint32 word)
{
    value ^= word;
    for (int i = 0; i < 32; ++i)
        value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : (value << 1);
    return value;
}

quint32 TUSBComm::BlockCrc(const quint8* block, quint16 len)
{
    quint32 value = 0xFFFFFFFFu;
    const quint16 whole = len & ~quint16(3);
    for (quint16 i = 0; i < whole; i += 4)
        value = crcWord(value, wire::u32(block + i));
    for (quint16 i = whole; i < len; ++i)
        value = crcWord(value, block[i]);
    return value;
}

void TUSBComm::ClearStrBuff()
{
    StrBuffTop = 1;
    FDropLine = false;
}

void TUSBComm::OnInput(int Count)
{
    FLastRxAt = std::chrono::steady_clock::now();
    std::array<quint8, BinBuffSize> chunk;
    // In block mode no more is read than the block buffer has room for: answers queue behind
    // each other, and what is left waits in the port for the next event. (A full buffer is
    // only left by a mode no command sets: a full chunk is read and dropped there.)
    qint64 want = qint64(chunk.size());
    if ((CommMode == CM_BIN_HEAD || CommMode == CM_BIN_DATA) && BinBuffTop < BinBuffSize)
        want = BinBuffSize - BinBuffTop;
    const qint64 got = ComPort->read(reinterpret_cast<char*>(chunk.data()), want);
    // A read that fails, or finds nothing where bytes were announced, is a device gone.
    if (got < 0 || (got == 0 && Count > 0)) {
        PortLost();
        return;
    }
    if (got > 0)
        ProcessChunk(chunk.data(), int(got));
    // The inactivity timer measures the silence since the last receive event.
    if (TimeoutTmr->isActive())
        TimeoutTmr->start();
    else
        ResendTmr->stop();
}

void TUSBComm::ProcessChunk(const quint8* chunk, int count)
{
    bool appended = false;
    switch (CommMode) {
    case CM_OFF: return;
    case CM_TXT_ACK: TextPass(chunk, count); return;
    case CM_BIN_HEAD:
    case CM_BIN_DATA: break;
    }
    // Block passes go on while a handler consumes bytes and some remain, so a block that
    // arrives together with its header is handled in the same event.
    for (;;) {
        quint16 used = 0;
        if (CommMode == CM_BIN_HEAD)
            used = HeaderPass(chunk, count, appended);
        else if (CommMode == CM_BIN_DATA)
            used = DataPass(chunk, count, appended);
        else
            return;
        if (used == 0 || BinBuffTop == 0)
            return;
    }
}

void TUSBComm::TextPass(const quint8* chunk, int count)
{
    ++FTextPasses;
    // The terminal talks as long as the user wants; any other answer has an end.
    FTextBytes += quint64(count);
    if (CurrCmd != CMD_DIRECT && FTextBytes > kMaxTextBytes) {
        EndCommand(CMDA_TEXT_TOO_LONG);
        ClearStrBuff();
        BinBuffTop = 0;
        return;
    }
    int pos = 0;
    int remaining = count;
    while (remaining > 0) {
        if (FDropLine) {
            // The rest of an over-long line: skip it through its CR, keep what follows.
            const void* cr = std::memchr(chunk + pos, 13, size_t(remaining));
            if (!cr)
                break;
            const int skip = int(static_cast<const quint8*>(cr) - (chunk + pos)) + 1;
            pos += skip;
            remaining -= skip;
            FDropLine = false;
            continue;
        }
        const int room = StrBuffSize - StrBuffTop;
        const int k = std::min(remaining, room);
        quint16 used = AppendStrBuff(StrBuff.data(), StrBuffTop, chunk + pos, quint16(k));
        if (used == 0 && CurrCmd == CMD_DIRECT)
            used = quint16(k); // terminal text without CR goes on at once as a piece
        if (used == 0) {
            pos += k;
            remaining -= k;
            if (StrBuffTop >= StrBuffSize) {
                // 999 bytes without CR: not a line the controller sends. Drop it through its CR.
                ClearStrBuff();
                FDropLine = true;
                continue;
            }
            break; // the start of a line, completed by later events
        }
        pos += used;
        remaining -= used;

        // The line's text: without its CR, and without an LF just before the CR.
        int textLen = StrBuffTop - 2;
        if (textLen >= 1 && StrBuff[size_t(StrBuffTop - 2)] == 10)
            textLen = StrBuffTop - 3;
        const QByteArrayView text(StrBuff.data() + 1, std::max(textLen, 0));

        if (beginsNearStart(text, kTxtEnd)) {
            EndCommand(CMDA_OK, true);
            ClearStrBuff();
            break; // the rest of the event is dropped
        }

        if (isListing(CurrCmd) && ++FListLines > kMaxListLines) {
            // Far more than any controller lists: it will not stop by itself. What came
            // before stays, and the model is free again.
            EndCommand(CMDA_LIST_TOO_LONG);
            ClearStrBuff();
            break;
        }

        const quint16 len = StrBuffTop;
        const QString fstr = platform::fromCp1251(StrBuff.data() + 1, len - 1);
        quint16 r = 1;
        switch (CurrCmd) {
        case CMD_LOGIN:
            if (beginsNearStart(text, "OK")) {
                FLoginOK = true;
                remaining = 0;
            }
            break;
        case CMD_ENUMMDMCMD:
        case CMD_ENUMMDMERR: DescriptorsEnumParse(fstr, len); break;
        case CMD_ENUMFIELDS: FieldEnumParse(fstr, len); break;
        case CMD_READFIELD: FieldReadParse(fstr, len); break;
        case CMD_SETFIELD: FieldSetParse(fstr, len); break;
        case CMD_ENUMSTAT:
            StatYears.append(platform::fromCp1251(text.data(), text.size()));
            ++CmdProgress;
            break;
        case CMD_ENUMLOGS:
            EvtPeriods.append(platform::fromCp1251(text.data(), text.size()));
            ++CmdProgress;
            break;
        case CMD_ENUMFILES: FileEnumParse(fstr, len); break;
        case CMD_UPLOADSTAT: r = StatBinInit(fstr, len); break;
        case CMD_UPLOADLOG: r = EvtBinInit(fstr, len); break;
        case CMD_DOWNLOADFIL: r = DownloadBinInit(fstr, len); break;
        case CMD_UPLOADFIL: r = UploadFileBinInit(fstr, len); break;
        case CMD_DIRECT: r = DirectModeParse(fstr, len); break;
        default: break;
        }
        if (r > 0)
            FCmdAnswer = CMDA_OK;
        else
            ClassifyAnswer();
        ClearStrBuff();
        if (CommMode == CM_OFF)
            break;
    }
    BinBuffTop = 0;
    if (StrBuffTop >= StrBuffSize)
        ClearStrBuff();
}

void TUSBComm::ClassifyAnswer()
{
    FCmdAnswer = CMDA_UNK;
    const QByteArrayView line(StrBuff.data() + 1, StrBuffTop - 1);
    for (const TParseRec& rec : FParseRec[CurrCmd]) {
        if (line.startsWith(rec.Answ)) {
            FCmdAnswer = rec.Code;
            if (FCmdRefusal == CMDA_UNK && rec.Code >= CMDA_TU_ARG && rec.Code <= CMDA_GU_READERR)
                FCmdRefusal = rec.Code;
            return;
        }
    }
}

quint16 TUSBComm::HeaderPass(const quint8* chunk, int count, bool& appended)
{
    if (!appended) {
        const int n = std::min(count, BinBuffSize - int(BinBuffTop));
        AppendBinBuff(BinBuff.data(), BinBuffTop, chunk, quint16(n));
        appended = true;
    }
    if (FDiscarding) {
        // Dropped, and the line's quiet measured again from now.
        DiscardUntilQuiet();
        return 0;
    }
    quint16 r = 0;
    if (BinBuffTop >= TCommHeader::Size) {
        const TCommHeader header = TCommHeader::fromBytes(BinBuff.data());
        switch (CurrCmd) {
        case CMD_UPLOADSTAT: r = StatOnHeader(header); break;
        case CMD_UPLOADLOG: r = EvtOnHeader(header); break;
        case CMD_DOWNLOADFIL: r = DownloadOnHeader(header); break;
        case CMD_UPLOADFIL: r = UploadFileOnHeader(header); break;
        default: break;
        }
        std::memmove(BinBuff.data(), BinBuff.data() + TCommHeader::Size,
                     BinBuffTop - TCommHeader::Size);
        BinBuffTop = quint16(BinBuffTop - TCommHeader::Size);
    }
    // Only while a header is still awaited: not after one that ended the command.
    if (CommMode == CM_BIN_HEAD)
        ResendTmr->start();
    return r;
}

quint16 TUSBComm::DataPass(const quint8* chunk, int count, bool& appended)
{
    if (!appended) {
        const int n = std::min(count, BinBuffSize - int(BinBuffTop));
        AppendBinBuff(BinBuff.data(), BinBuffTop, chunk, quint16(n));
        appended = true;
    }
    quint16 r = 0;
    switch (CurrCmd) {
    case CMD_UPLOADSTAT: r = StatOnData(BinBuff.data(), BinBuffTop); break;
    case CMD_UPLOADLOG: r = EvtOnData(BinBuff.data(), BinBuffTop); break;
    case CMD_UPLOADFIL: r = UploadFileOnData(BinBuff.data(), BinBuffTop); break;
    default: break;
    }
    r = std::min(r, BinBuffTop);
    std::memmove(BinBuff.data(), BinBuff.data() + r, BinBuffTop - r);
    BinBuffTop = quint16(BinBuffTop - r);
    return r;
}
