#include "link/USBComm.h"

#include "platform/Cp1251.h"

#include <algorithm>
#include <array>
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

// A table's columns, found once for a block of records instead of by name per value: a long
// period is hundreds of thousands of values, each a name lookup otherwise.
template <std::size_t N>
std::array<int, N> columnsOf(const DataTable& t, const std::array<const QString*, N>& names)
{
    std::array<int, N> fields{};
    for (std::size_t i = 0; i < N; ++i)
        fields[i] = t.fieldIndex(*names[i]);
    return fields;
}

// The statistics and journal tables spell their date columns alike.
const std::array<const QString*, 4> kDateColumns = {&StatCol::Year, &StatCol::Month, &StatCol::Day,
                                                    &StatCol::Dow};

void setDate(DataTable& t, const std::array<int, 4>& fields, const Civil& c)
{
    t.setValue(fields[0], c.year);
    t.setValue(fields[1], c.month);
    t.setValue(fields[2], c.day);
    t.setValue(fields[3], c.dow);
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
    const auto date = columnsOf(t, kDateColumns);
    const auto col = columnsOf<9>(t, {&StatCol::Ch1, &StatCol::Ch2, &StatCol::Ch3, &StatCol::Ch4,
                                      &StatCol::Minutes, &StatCol::Fail, &StatCol::OffGame,
                                      &StatCol::Checksum, &StatCol::RecOK});
    for (int at = 0; at + THostStatRec::Size <= Len; at += THostStatRec::Size) {
        if (t.recordCount() >= kMaxStatRows) {
            EndCommand(CMDA_TOO_MANY_ROWS);
            return;
        }
        const quint8* p = Buff + at;
        const THostStatRec rec = THostStatRec::fromBytes(p);
        const bool ok = quint16(BlockCrc(p + THostStatRec::CheckedFrom, THostStatRec::CheckedLen))
                        == rec.Checksum;
        t.append();
        setDate(t, date, civilFromDays(dayBefore + rec.Day));
        for (int ch = 0; ch < 4; ++ch)
            t.setValue(col[size_t(ch)], rec.Counters[ch]);
        t.setValue(col[4], rec.WorkMinutes);
        t.setValue(col[5], rec.FailCounter);
        t.setValue(col[6], rec.OffGame);
        t.setValue(col[7], rec.Checksum);
        t.setValue(col[8], ok);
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
    const auto date = columnsOf(t, kDateColumns);
    const auto col = columnsOf<7>(t, {&EvtCol::Time, &EvtCol::RecID, &EvtCol::Stamp, &EvtCol::Code,
                                      &EvtCol::Param16, &EvtCol::Param8, &EvtCol::RecOK});
    for (int at = 0; at + THostEvtRec::Size <= Len; at += THostEvtRec::Size) {
        if (t.recordCount() >= kMaxEvtRows) {
            EndCommand(CMDA_TOO_MANY_ROWS);
            return;
        }
        const quint8* p = Buff + at;
        const THostEvtRec rec = THostEvtRec::fromBytes(p);
        const bool ok =
            quint8(BlockCrc(p + THostEvtRec::CheckedFrom, THostEvtRec::CheckedLen)) == rec.Checksum;
        const quint32 secs = rec.Stamp % 86400u;
        // A value the table refuses stays empty; the row is stored all the same, and no
        // dialog is ever opened from inside a receive event.
        t.append();
        setDate(t, date, civilFromDays(qint64(rec.Stamp / 86400u)));
        t.setText(col[0], timeText(int(secs / 3600u), int(secs % 3600u / 60u)));
        t.setValue(col[1], rec.RecID);
        t.setValue(col[2], rec.Stamp);
        t.setValue(col[3], rec.Code);
        t.setValue(col[4], rec.Param16);
        t.setValue(col[5], rec.Param8);
        t.setValue(col[6], ok);
        t.post();
        CmdProgress = quint32(t.recordCount());
    }
}
