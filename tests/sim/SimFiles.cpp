/*
 * Keeps a small file store behind three responders on a ControllerSim: "LE" lists it, "LU" starts
 * a block read of a stored file and "LD" starts a block write that becomes a file. All state lives
 * in one State object. The test thread and the responders share it through a shared_ptr, and every
 * access holds its mutex. Each responder first commits any send the simulator reports finished, so
 * a written file appears only once the next store command arrives. Byte arrays that enter or leave
 * the store are deep-copied.
 */
#include "tests/sim/SimFiles.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace sim {

namespace {

// Only ASCII A–Z fold to lower case; other bytes, such as Windows-1251 letters, must match
// exactly, so "Log.TXT" matches "log.txt".
bool sameName(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Adding 32 maps 'A' (65) to 'a' (97).
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Byte arrays that cross threads are copied, never shared: Qt's reference count is not
// visible to the thread sanitizer.
QByteArray copy(const QByteArray& b)
{
    return QByteArray(b.constData(), b.size());
}

} // namespace

// Everything except sim is guarded by m; responders on the simulator thread and setters on the
// test thread both take it.
struct SimFiles::State {
    struct Entry {
        QByteArray name;
        QByteArray data;
        QByteArray extra;
        bool dir = false;
        // -1 means the listing shows data.size(); setListedSize overrides it.
        qint64 listedSize = -1;
    };
    // A one-shot answer for the next command equal to cmd; takeRefusal consumes it.
    struct Refusal {
        QByteArray cmd;
        QByteArray answer;
        bool withEnd = true;
    };

    explicit State(ControllerSim& s) : sim(s) {}

    ControllerSim& sim; // outlives every responder call: the responders live in it
    std::mutex m;
    std::vector<Entry> entries;
    std::vector<QByteArray> rawLines;
    QByteArray lineEnd = "\r";
    bool listingEnd = true;
    int blockSize = 4087;
    bool fetchSilent = false;
    std::vector<Refusal> refusals;
    // Name given by the last accepted "LD", held until commitSend sees the block write finished;
    // empty when no send is pending.
    QByteArray pendingSend;
    QByteArray lastSent;

    // Returns the first case-insensitive match, so a duplicate added later is never found; the
    // pointer is valid only until entries grows.
    Entry* find(const QByteArray& name)
    {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const Entry& e) { return sameName(e.name, name); });
        return it == entries.end() ? nullptr : &*it;
    }

    // Joins the lines into one piece so the whole answer is one write, e.g. {"BINT"} with withEnd
    // false and "\r" gives "BINT\r".
    ControllerSim::Answer text(const std::vector<QByteArray>& lines, bool withEnd) const
    {
        QByteArray out;
        for (const QByteArray& l : lines)
            out += l + lineEnd;
        if (withEnd)
            out += "<TXT_END>" + lineEnd;
        ControllerSim::Answer a;
        a.pieces = {out};
        return a;
    }

    // Refusals for the same cmd are used in the order refuseNext queued them.
    bool takeRefusal(const QByteArray& cmd, ControllerSim::Answer& answer)
    {
        const auto it = std::find_if(refusals.begin(), refusals.end(),
                                     [&](const Refusal& r) { return r.cmd == cmd; });
        if (it == refusals.end())
            return false;
        answer = text({it->answer}, it->withEnd);
        refusals.erase(it);
        return true;
    }

    // A finished send becomes a stored file.
    void commitSend()
    {
        // An unfinished write stays pending and is checked again at the next store command.
        if (pendingSend.isEmpty() || !sim.blockWriteFinished())
            return;
        const QByteArray written = sim.writtenData();
        // A name already stored (in any letter case) gets the new data; otherwise the file is
        // added with extra "A".
        if (Entry* e = find(pendingSend))
            e->data = written;
        else
            entries.push_back({pendingSend, written, "A", false, -1});
        lastSent = pendingSend;
        pendingSend.clear();
    }

    // ---- Responders (simulator thread) ----
    ControllerSim::Answer listing()
    {
        std::lock_guard lk(m);
        // Committing first lets a file sent just before show up in this listing.
        commitSend();
        std::vector<QByteArray> lines;
        for (const Entry& e : entries) {
            const qint64 size = e.listedSize >= 0 ? e.listedSize : e.data.size();
            // For example "DATA.BIN;512;A", or "LOGS;<DIR>;D" for a directory.
            lines.push_back(e.name + ';' + (e.dir ? QByteArray("<DIR>") : QByteArray::number(size))
                            + ';' + e.extra);
        }
        lines.insert(lines.end(), rawLines.begin(), rawLines.end());
        return text(lines, listingEnd);
    }

    ControllerSim::Answer fetch(const QByteArray& name)
    {
        std::lock_guard lk(m);
        commitSend();
        ControllerSim::Answer a;
        // Checked before the name, so a refusal applies even to a bare "LU".
        if (takeRefusal("LU", a))
            return a;
        if (name.isEmpty())
            return text({"Argument"}, true);
        const Entry* e = find(name);
        // Directories cannot be fetched and answer like missing files.
        if (!e || e->dir)
            return text({"File not found"}, true);
        a = text({"BINT"}, false);
        // Without block mode the simulator keeps reading the host's block headers as text lines.
        if (!fetchSilent) {
            a.startBlockRead = true;
            a.readData = copy(e->data);
            a.blockSize = blockSize;
        }
        return a;
    }

    ControllerSim::Answer send(const QByteArray& name)
    {
        std::lock_guard lk(m);
        commitSend();
        ControllerSim::Answer a;
        if (takeRefusal("LD", a))
            return a;
        if (name.isEmpty())
            return text({"Argument"}, true);
        // A name already stored is refused, whatever its letter case.
        if (find(name))
            return text({"File exist"}, true);
        pendingSend = copy(name);
        a = text({"BINR"}, false);
        a.startBlockWrite = true;
        return a;
    }
};

// Each lambda holds a copy of s_, so State lives as long as the simulator keeps its responders,
// even after this object is gone. line.mid(2) strips the command, e.g. "LUa.bin" gives "a.bin".
SimFiles::SimFiles(ControllerSim& sim) : s_(std::make_shared<State>(sim))
{
    sim.on("LE", [s = s_](const QByteArray&) { return s->listing(); });
    sim.on("LU", [s = s_](const QByteArray& line) { return s->fetch(line.mid(2)); });
    sim.on("LD", [s = s_](const QByteArray& line) { return s->send(line.mid(2)); });
}

// Duplicates are not checked; find only ever returns the first.
void SimFiles::addFile(const QByteArray& name, const QByteArray& data, const QByteArray& extra)
{
    std::lock_guard lk(s_->m);
    s_->entries.push_back({copy(name), copy(data), copy(extra), false, -1});
}

void SimFiles::addDir(const QByteArray& name, const QByteArray& extra)
{
    std::lock_guard lk(s_->m);
    s_->entries.push_back({copy(name), {}, copy(extra), true, -1});
}

// Does nothing when no entry matches.
void SimFiles::setListedSize(const QByteArray& name, qint64 size)
{
    std::lock_guard lk(s_->m);
    if (State::Entry* e = s_->find(name))
        e->listedSize = size;
}

void SimFiles::addRawLine(const QByteArray& line)
{
    std::lock_guard lk(s_->m);
    s_->rawLines.push_back(copy(line));
}

QByteArray SimFiles::data(const QByteArray& name) const
{
    std::lock_guard lk(s_->m);
    const State::Entry* e = s_->find(name);
    return e ? copy(e->data) : QByteArray();
}

bool SimFiles::contains(const QByteArray& name) const
{
    std::lock_guard lk(s_->m);
    return s_->find(name) != nullptr;
}

void SimFiles::setLineEnd(const QByteArray& lineEnd)
{
    std::lock_guard lk(s_->m);
    s_->lineEnd = copy(lineEnd);
}

void SimFiles::setListingEnd(bool withEnd)
{
    std::lock_guard lk(s_->m);
    s_->listingEnd = withEnd;
}

void SimFiles::setBlockSize(int size)
{
    std::lock_guard lk(s_->m);
    s_->blockSize = size;
}

void SimFiles::setFetchSilent(bool silent)
{
    std::lock_guard lk(s_->m);
    s_->fetchSilent = silent;
}

void SimFiles::refuseNext(const QByteArray& cmd, const QByteArray& answer, bool withEnd)
{
    std::lock_guard lk(s_->m);
    s_->refusals.push_back({copy(cmd), copy(answer), withEnd});
}

QByteArray SimFiles::lastSentName() const
{
    std::lock_guard lk(s_->m);
    return copy(s_->lastSent);
}

} // namespace sim
