#include "link/USBComm.h"

#include "platform/Cp1251.h"

#include <algorithm>
#include <cstring>

using platform::DataTable;

namespace {

// Calendar arithmetic on day numbers (days since 1970-01-01, proleptic Gregorian), valid for
// any day a 16-bit day of the year or a 32-bit time stamp can reach, without time zones.
constexpr qint64 daysFromCivil(qint64 y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int year;
    int month;
    int day;
    int dow; // 1 = Sunday .. 7 = Saturday
};

constexpr Civil civilFromDays(qint64 days)
{
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    // 1 January 1970 was a Thursday, day 5 of a week that begins on Sunday.
    const int dow = int(((days + 4) % 7 + 7) % 7) + 1;
    return {int(y), m, d, dow};
}

static_assert(civilFromDays(0).year == 1970 && civilFromDays(0).dow == 5);
static_assert(civilFromDays(daysFromCivil(2024, 1, 1) + 59).day == 29);

void setDate(DataTable& t, const Civil& c)
{
    // The statistics and journal tables spell their date columns alike.
    t.setFieldValue(StatCol::Year, c.year);
    t.setFieldValue(StatCol::Month, c.month);
    t.setFieldValue(StatCol::Day, c.day);
    t.setFieldValue(StatCol::Dow, c.dow);
}

// "%d:%.2d": the hour without, the minute with a leading zero.
QString timeText(int hour, int minute)
{
    QString s = QString::number(hour);
    s += QLatin1Char(':');
    s += QLatin1Char(char('0' + minute / 10));
    s += QLatin1Char(char('0' + minute % 10));
    return s;
}

} // namespace

// ---- Listings -----------------------------------------------------------------------------

void TUSBComm::StatEnumStrInit()
{
    StatYears.clear();
    CurrCmd = CMD_ENUMSTAT;
    CommMode = CM_TXT_ACK;
    CmdProgress = 0;
    WriteStr("TE\r");
}

void TUSBComm::EvtEnumStrInit()
{
    EvtPeriods.clear();
    CurrCmd = CMD_ENUMLOGS;
    CommMode = CM_TXT_ACK;
    CmdProgress = 0;
    WriteStr("GE\r");
}

// ---- Fetch: opening text ------------------------------------------------------------------

void TUSBComm::StatStrInit()
{
    if (StatYearsIndex < 0 || StatYearsIndex >= StatYears.size()) {
        // The list was emptied after the request: nothing to ask, the time-out just ends it.
        FNoPeriod = true;
        return;
    }
    RecreateTable(*cdsStats);
    ++FStatFetches;
    CommMode = CM_TXT_ACK;
    CurrCmd = CMD_UPLOADSTAT;
    ClearStrBuff();
    BinBuffTop = 0;
    WriteStr("TU" + platform::toCp1251(StatCurrPeriod) + '\r');
}

void TUSBComm::EvtStrInit()
{
    if (EvtPeriodIndex < 0 || EvtPeriodIndex >= EvtPeriods.size()) {
        FNoPeriod = true;
        return;
    }
    RecreateTable(*cdsEvtLog);
    ++FEvtFetches;
    CommMode = CM_TXT_ACK;
    CurrCmd = CMD_UPLOADLOG;
    ClearStrBuff();
    BinBuffTop = 0;
    WriteStr("GU" + platform::toCp1251(EvtCurrPeriod) + '\r');
}

// ---- Fetch: the block read (BlockTransfers.cpp) -------------------------------------------

quint16 TUSBComm::StatBinInit(const QString& FStr, quint16 Len)
{
    return OpenBlockRead(FStr, Len);
}

quint16 TUSBComm::EvtBinInit(const QString& FStr, quint16 Len)
{
    return OpenBlockRead(FStr, Len);
}

quint16 TUSBComm::StatOnHeader(const TCommHeader& Hdr)
{
    return BlockReadHeader(Hdr);
}

quint16 TUSBComm::EvtOnHeader(const TCommHeader& Hdr)
{
    return BlockReadHeader(Hdr);
}

quint16 TUSBComm::StatOnData(const quint8* Buff, quint16 Len)
{
    return BlockReadData(Buff, Len);
}

quint16 TUSBComm::EvtOnData(const quint8* Buff, quint16 Len)
{
    return BlockReadData(Buff, Len);
}

// ---- Fetch: good blocks -------------------------------------------------------------------

void TUSBComm::StoreStatBlock(const quint8* Buff, quint16 Len)
{
    DataTable& t = *cdsStats;
    if (!t.active())
        return;
    const qint64 dayBefore = daysFromCivil(StatCurrYear, 1, 1) - 1;
    for (int at = 0; at + THostStatRec::Size <= Len; at += THostStatRec::Size) {
        if (t.recordCount() >= kMaxStatRows) {
            EndOverBound();
            return;
        }
        const quint8* p = Buff + at;
        const THostStatRec rec = THostStatRec::fromBytes(p);
        const bool ok = quint16(BlockCrc(p + THostStatRec::CheckedFrom, THostStatRec::CheckedLen))
                        == rec.Checksum;
        t.append();
        setDate(t, civilFromDays(dayBefore + rec.Day));
        t.setFieldValue(StatCol::Ch1, rec.Counters[0]);
        t.setFieldValue(StatCol::Ch2, rec.Counters[1]);
        t.setFieldValue(StatCol::Ch3, rec.Counters[2]);
        t.setFieldValue(StatCol::Ch4, rec.Counters[3]);
        t.setFieldValue(StatCol::Minutes, rec.WorkMinutes);
        t.setFieldValue(StatCol::Fail, rec.FailCounter);
        t.setFieldValue(StatCol::OffGame, rec.OffGame);
        t.setFieldValue(StatCol::Checksum, rec.Checksum);
        t.setFieldValue(StatCol::RecOK, ok);
        t.post();
        CmdProgress = quint32(t.recordCount());
    }
}

void TUSBComm::StoreEvtBlock(const quint8* Buff, quint16 Len)
{
    if (EvtUploadPart == TM_EU_PARTHEADER) {
        // Bytes past the header in its last block are not events.
        const int n = std::min(int(Len), std::max(0, TEvtHeader::Size - int(EvtHeaderLen)));
        if (n > 0)
            std::memcpy(FEvtHeaderBytes.data() + EvtHeaderLen, Buff, size_t(n));
        EvtHeaderLen = quint16(EvtHeaderLen + n);
        FEvtHeader = TEvtHeader::fromBytes(FEvtHeaderBytes.data());
        if (EvtHeaderLen >= TEvtHeader::Size)
            EvtUploadPart = TM_EU_PARTRECS;
        return;
    }
    DataTable& t = *cdsEvtLog;
    if (!t.active())
        return;
    for (int at = 0; at + THostEvtRec::Size <= Len; at += THostEvtRec::Size) {
        if (t.recordCount() >= kMaxEvtRows) {
            EndOverBound();
            return;
        }
        const quint8* p = Buff + at;
        const THostEvtRec rec = THostEvtRec::fromBytes(p);
        const bool ok = quint8(BlockCrc(p + THostEvtRec::CheckedFrom, THostEvtRec::CheckedLen))
                        == rec.Checksum;
        const quint32 secs = rec.Stamp % 86400u;
        // A value the table refuses stays empty; the row is stored all the same, and no
        // dialog is ever opened from inside a receive event.
        t.append();
        setDate(t, civilFromDays(qint64(rec.Stamp / 86400u)));
        t.setFieldValue(EvtCol::Time, timeText(int(secs / 3600u), int(secs % 3600u / 60u)));
        t.setFieldValue(EvtCol::RecID, rec.RecID);
        t.setFieldValue(EvtCol::Stamp, rec.Stamp);
        t.setFieldValue(EvtCol::Code, rec.Code);
        t.setFieldValue(EvtCol::Param16, rec.Param16);
        t.setFieldValue(EvtCol::Param8, rec.Param8);
        t.setFieldValue(EvtCol::RecOK, ok);
        t.post();
        CmdProgress = quint32(t.recordCount());
    }
}
