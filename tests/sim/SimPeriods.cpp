/*
 * Simulates the controller's period store for tests. The constructor registers four responders on
 * a ControllerSim, and each holds the shared Data block; the setters fill that block under its
 * mutex. "TE" and "GE" answer with the name listings. "TU" and "GU" copy the named period while
 * locked, release the lock, and then encode its records into blocks. The static encoders write
 * little-endian fields and append a check taken from simBlockCrc, and packRecords cuts the encoded
 * stream into blocks of whole records.
 */
#include "tests/sim/SimPeriods.h"

#include <algorithm>
#include <mutex>

namespace sim {

namespace {

// The sizes follow the encoders below. A day is 2+2+2+4×2+2 bytes plus a 2-byte check, 18. An
// event is 4+4+2+2+1 bytes plus a 1-byte check, 14. The header is 16 fixed bytes, 32 slots of 10,
// 8 reserved bytes and a 2-byte checksum, 346. kMaxBlock is the upper bound that setBlockSize
// clamps to.
constexpr int kStatSize = 18;
constexpr int kEvtSize = 14;
constexpr int kHeaderSize = 346;
constexpr int kMaxBlock = 4087;
constexpr char kFiller = char(0xA5);

void put16(QByteArray& b, std::uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void put32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

QByteArray bytesOf(const std::string& s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// True when the line starts with "BINT" in any letter case, e.g. "bint" or "Bint", which makes
// fetch start a block read; a line shorter than four characters never matches.
bool opensBlockMode(const std::string& line)
{
    if (line.size() < 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        char c = line[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != "BINT"[i])
            return false;
    }
    return true;
}

// Replaces a period of the same name in place, keeping its listing position, or else appends it.
// The name joins the listing only if it is absent, since setStatNames or setEvtNames may already
// have put it there, so the period list holds each name once.
template <typename Period>
void upsert(std::vector<std::pair<std::string, Period>>& list, std::vector<std::string>& names,
            const std::string& name, Period period)
{
    for (auto& entry : list)
        if (entry.first == name) {
            entry.second = std::move(period);
            return;
        }
    list.emplace_back(name, std::move(period));
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

} // namespace

// Owned jointly by the SimPeriods object and its responders; every field is read or written only
// while m is held.
struct SimPeriods::Data {
    mutable std::mutex m;
    std::vector<std::string> statNames, evtNames;
    std::vector<std::pair<std::string, StatPeriod>> stat;
    std::vector<std::pair<std::string, EvtPeriod>> evt;
    bool listEnd = true;
    std::string lineEnd = "\r";
    int blockSize = kMaxBlock;
    bool pad = false;
};

SimPeriods::SimPeriods(ControllerSim& sim) : d_(std::make_shared<Data>())
{
    // The responders capture the shared pointer by value, so Data stays valid after this object is
    // destroyed, and the const view limits them to reading.
    std::shared_ptr<const Data> d = d_;
    sim.on("TE", [d](const QByteArray&) { return listing(*d, true); });
    sim.on("GE", [d](const QByteArray&) { return listing(*d, false); });
    sim.on("TU", [d](const QByteArray& line) { return fetch(*d, true, line); });
    sim.on("GU", [d](const QByteArray& line) { return fetch(*d, false, line); });
}

void SimPeriods::setStat(const std::string& name, StatPeriod period)
{
    std::lock_guard lk(d_->m);
    upsert(d_->stat, d_->statNames, name, std::move(period));
}

void SimPeriods::setEvt(const std::string& name, EvtPeriod period)
{
    std::lock_guard lk(d_->m);
    upsert(d_->evt, d_->evtNames, name, std::move(period));
}

void SimPeriods::setStatNames(const std::vector<std::string>& names)
{
    std::lock_guard lk(d_->m);
    d_->statNames = names;
}

void SimPeriods::setEvtNames(const std::vector<std::string>& names)
{
    std::lock_guard lk(d_->m);
    d_->evtNames = names;
}

void SimPeriods::setListing(bool withEnd, const std::string& lineEnd)
{
    std::lock_guard lk(d_->m);
    d_->listEnd = withEnd;
    d_->lineEnd = lineEnd;
}

void SimPeriods::setBlockSize(int bytes)
{
    std::lock_guard lk(d_->m);
    // A size of 0 or less becomes 1, and 5000 becomes 4087.
    d_->blockSize = std::clamp(bytes, 1, kMaxBlock);
}

void SimPeriods::setPadBlocks(bool pad)
{
    std::lock_guard lk(d_->m);
    d_->pad = pad;
}

QByteArray SimPeriods::statRecord(const Day& d)
{
    QByteArray b;
    put16(b, d.day);
    put16(b, d.fail);
    put16(b, d.offGame);
    for (std::uint16_t c : d.counters)
        put16(b, c);
    put16(b, d.minutes);
    // The check covers the 14 bytes after the day field (fail, offGame, the four counters and
    // minutes), not the day itself; badChecksum flips all 16 bits, so the sent value can never
    // match.
    std::uint16_t check = std::uint16_t(simBlockCrc(b.mid(2, 14)) & 0xFFFF);
    if (d.badChecksum)
        check ^= 0xFFFF;
    put16(b, check);
    return b;
}

QByteArray SimPeriods::evtRecord(const Event& e)
{
    QByteArray b;
    put32(b, e.recId);
    put32(b, e.stamp);
    put16(b, e.code);
    put16(b, e.param16);
    b.append(char(e.param8));
    // The one-byte check is the low byte of the CRC over the 13 bytes before it, and badChecksum
    // inverts it.
    std::uint8_t check = std::uint8_t(simBlockCrc(b) & 0xFF);
    if (e.badChecksum)
        check ^= 0xFF;
    b.append(char(check));
    return b;
}

QByteArray SimPeriods::headerBytes(const Header& h)
{
    QByteArray b;
    put32(b, h.recTop);
    put32(b, h.sdTop);
    put16(b, h.framTop);
    put16(b, h.flags);
    put32(b, h.created);
    for (const SlotStat& s : h.stats) {
        put32(b, s.cnt);
        put32(b, s.lastTime);
        put16(b, s.param16);
    }
    for (std::uint8_t r : h.reserved)
        b.append(char(r));
    put16(b, h.checksum);
    return b;
}

std::vector<QByteArray> SimPeriods::packRecords(const QByteArray& records, int recSize,
                                                int blockSize, bool pad)
{
    std::vector<QByteArray> blocks;
    // A block holds as many whole records as fit, but at least one. With 40-byte blocks of 18-byte
    // records, per is 36, and padding adds 4 filler bytes. A 10-byte block size still gives per =
    // 18; that exceeds the block size, so no padding is added. An empty input yields no blocks,
    // and a short last block gets the same blockSize - per filler bytes.
    const qsizetype per = qsizetype(std::max(1, blockSize / recSize)) * recSize;
    for (qsizetype at = 0; at < records.size(); at += per) {
        QByteArray block = records.mid(at, per);
        if (pad && blockSize > per)
            block.append(QByteArray(blockSize - per, kFiller)); // less than one record
        blocks.push_back(std::move(block));
    }
    return blocks;
}

std::vector<QByteArray> SimPeriods::statBlocks(const StatPeriod& p) const
{
    return buildStatBlocks(*d_, p);
}

std::vector<QByteArray> SimPeriods::evtBlocks(const EvtPeriod& p) const
{
    return buildEvtBlocks(*d_, p);
}

std::vector<QByteArray> SimPeriods::buildStatBlocks(const Data& d, const StatPeriod& p)
{
    int size = 0;
    bool pad = false;
    {
        // Only the settings are read under the lock; the encoding below runs without it.
        std::lock_guard lk(d.m);
        size = d.blockSize;
        pad = d.pad;
    }
    QByteArray records;
    for (const Day& d : p.days)
        records += statRecord(d);
    return packRecords(records, kStatSize, size, pad);
}

std::vector<QByteArray> SimPeriods::buildEvtBlocks(const Data& d, const EvtPeriod& p)
{
    int size = 0;
    bool pad = false;
    {
        std::lock_guard lk(d.m);
        size = d.blockSize;
        pad = d.pad;
    }
    QByteArray stream = headerBytes(p.header);
    for (const Event& e : p.events)
        stream += evtRecord(e);

    std::vector<QByteArray> blocks;
    qsizetype pos = 0;
    for (int n : p.headBlocks) {
        if (pos >= stream.size() || n <= 0)
            break;
        blocks.push_back(stream.mid(pos, n));
        pos += n;
    }
    // Whatever part of the 346-byte header the head blocks did not cover goes out as one block;
    // with no head blocks, that block is the whole header.
    if (pos < kHeaderSize) {
        blocks.push_back(stream.mid(pos, kHeaderSize - pos)); // the rest of the header
        pos = kHeaderSize;
    }
    // An event cut by the head blocks is lost, as the host drops it; the rest go whole.
    const qsizetype into = (pos - kHeaderSize + kEvtSize - 1) / kEvtSize * kEvtSize;
    const auto rest = packRecords(stream.mid(kHeaderSize + into), kEvtSize, size, pad);
    blocks.insert(blocks.end(), rest.begin(), rest.end());
    return blocks;
}

ControllerSim::Answer SimPeriods::listing(const Data& d, bool stat)
{
    std::vector<std::string> names;
    bool withEnd = true;
    std::string lineEnd;
    {
        std::lock_guard lk(d.m);
        names = stat ? d.statNames : d.evtNames;
        withEnd = d.listEnd;
        lineEnd = d.lineEnd;
    }
    QByteArray text;
    for (const std::string& n : names)
        text += bytesOf(n + lineEnd);
    if (withEnd)
        text += bytesOf("<TXT_END>" + lineEnd);
    ControllerSim::Answer a;
    // With no names and the end marker turned off, the answer has no pieces, so the line goes
    // unanswered.
    if (!text.isEmpty())
        a.pieces = {text};
    return a;
}

ControllerSim::Answer SimPeriods::fetch(const Data& d, bool stat, const QByteArray& line)
{
    // The name is everything after the two-letter command, so "TU2023" looks up "2023".
    const std::string name(line.constData() + 2, size_t(line.size() - 2));
    Opening opening;
    std::string lineEnd;
    bool found = false;
    StatPeriod sp;
    EvtPeriod ep;
    {
        std::lock_guard lk(d.m);
        lineEnd = d.lineEnd;
        if (stat) {
            for (const auto& e : d.stat)
                if (e.first == name) {
                    sp = e.second;
                    found = true;
                }
        } else {
            for (const auto& e : d.evt)
                if (e.first == name) {
                    ep = e.second;
                    found = true;
                }
        }
    }
    ControllerSim::Answer a;
    // A name that is unknown, or only listed through setStatNames or setEvtNames, gets an error
    // line: "Period not found" for "TU", "File error" for "GU".
    if (!found) {
        a.pieces = {bytesOf((stat ? "Period not found" : "File error") + lineEnd)};
        return a;
    }
    opening = stat ? sp.opening : ep.opening;
    std::string text = opening.line + lineEnd;
    const bool block = opensBlockMode(opening.line);
    // "<TXT_END>" can only follow an opening that does not start block mode, so an error opening
    // such as "File busy" can end like a text answer.
    if (!block && opening.txtEnd)
        text += "<TXT_END>" + lineEnd;
    a.pieces = {bytesOf(text)};
    if (block) {
        a.startBlockRead = true;
        a.readBlocks = stat ? buildStatBlocks(d, sp) : buildEvtBlocks(d, ep);
    }
    return a;
}

} // namespace sim
