/*
 * Answers login, descriptor, parameter-list, read and write commands for a ControllerSim from one
 * State shared with the test thread. A single respond method is registered for all six prefixes;
 * it dispatches on the line under the state's mutex. An empty Answer means silence. holdAnswerTo
 * captures the next matching answer instead of sending it, and releaseHeld later writes it from
 * the test thread through sendPieces. Values crossing threads are deep-copied.
 */
#include "tests/sim/SimParams.h"

#include <map>
#include <mutex>

namespace sim {

namespace {

// Byte arrays that cross threads are copied, never shared (see ControllerSim.cpp).
QByteArray deep(const QByteArray& b)
{
    // A null input gives a default array; any other gets a buffer of its own.
    return b.isNull() ? QByteArray() : QByteArray(b.constData(), b.size());
}

std::vector<QByteArray> deep(const std::vector<QByteArray>& v)
{
    std::vector<QByteArray> out;
    for (const QByteArray& b : v)
        out.push_back(deep(b));
    return out;
}

// The controller's line end: LF first, then CR.
constexpr char kEnd[] = "\n\r";

// A fresh buffer holding text and the controller's line end.
QByteArray endLine(const QByteArray& text, const char* end = kEnd)
{
    QByteArray b(text.constData(), text.size());
    b += end;
    return b;
}

} // namespace

// Every field is guarded by m; respond runs on the simulator thread, the setters on the test
// thread.
struct SimParams::State {
    mutable std::mutex m;
    QByteArray password;
    QByteArray wrongPassword = "Wrong password";
    bool requireLogin = false;
    bool loggedIn = false;
    std::vector<QByteArray> cmdDescr, errDescr;
    QByteArray descrEnd = QByteArray(kEnd);
    std::vector<Param> params;
    std::vector<QByteArray> extraEnum;
    // Raw FR answers, written exactly as stored with no line end added; an empty one means
    // silence.
    std::map<int, QByteArray> readAnswers;
    std::map<int, QByteArray> writeErrors;
    QByteArray unknown = "Unknown parameter";
    // holdPrefix, holding and held capture one answer for releaseHeld.
    QByteArray holdPrefix;
    bool holding = false;
    std::vector<QByteArray> held;

    Param* find(int id)
    {
        for (Param& p : params)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    // Under the lock: the answer to a host line, or nothing when held back.
    ControllerSim::Answer answer(const QByteArray& line, std::vector<QByteArray> pieces)
    {
        ControllerSim::Answer a;
        if (holding && line.startsWith(holdPrefix)) {
            holding = false;
            held = std::move(pieces);
            return a;
        }
        a.pieces = std::move(pieces);
        return a;
    }

    ControllerSim::Answer respond(const QByteArray& line)
    {
        std::lock_guard lk(m);
        // Each attempt replaces loggedIn, so a wrong password also logs out; with password "abc",
        // "LGabc" answers OK then <TXT_END>.
        if (line.startsWith("LG")) {
            loggedIn = line.mid(2) == password;
            if (loggedIn)
                return answer(line, {endLine("OK"), endLine("<TXT_END>")});
            // The wrong-password answer carries no <TXT_END>.
            return answer(line, {endLine(wrongPassword)});
        }
        // LG is handled above, so logging in always works; any other command is ignored until it
        // succeeds.
        if (requireLogin && !loggedIn)
            return {};
        // The comparison is exact, so "SR3x" matches no branch and gets silence.
        if (line == "SR3" || line == "SR4") {
            QByteArray text;
            for (const QByteArray& l : line == "SR3" ? cmdDescr : errDescr)
                text += endLine(l, descrEnd.constData());
            text += endLine("<TXT_END>", descrEnd.constData());
            return answer(line, {text});
        }
        if (line == "FE") {
            QByteArray text;
            for (const Param& p : params)
                text += endLine(QByteArray::number(p.group) + '/' + QByteArray::number(p.id) + ':'
                                + p.mnemonic);
            for (const QByteArray& l : extraEnum)
                text += endLine(l);
            text += endLine("<TXT_END>");
            return answer(line, {text});
        }
        if (line.startsWith("FR")) {
            bool ok = false;
            const int id = line.mid(2).toInt(&ok);
            const auto raw = ok ? readAnswers.find(id) : readAnswers.end();
            // An empty raw answer returns silence before answer(), so it is never held.
            if (raw != readAnswers.end())
                return raw->second.isEmpty() ? ControllerSim::Answer{}
                                             : answer(line, {deep(raw->second)});
            const Param* p = ok ? find(id) : nullptr;
            // A non-numeric id or one missing from params answers with unknown.
            return answer(line, {endLine(p ? p->value : unknown)});
        }
        if (line.startsWith("FS")) {
            const qsizetype eq = line.indexOf('=');
            bool ok = false;
            // "FS17=250" gives eq 4 and id "17"; with no '=' or no digits before it, ok stays
            // false and the answer is unknown.
            const int id = eq > 2 ? line.mid(2, eq - 2).toInt(&ok) : 0;
            Param* p = ok ? find(id) : nullptr;
            if (!p)
                return answer(line, {endLine(unknown)});
            const auto error = writeErrors.find(id);
            // A configured write error leaves the stored value unchanged.
            if (error != writeErrors.end())
                return answer(line, {endLine(error->second)});
            // The value is everything after the first '='.
            p->value = deep(line.mid(eq + 1));
            return answer(line, {endLine("OK")});
        }
        return {};
    }
};

SimParams::SimParams(ControllerSim& sim) : sim_(sim), state_(std::make_shared<State>())
{
    // Every prefix gets the same responder; each lambda's copy of state_ keeps State alive while
    // the simulator holds it.
    for (const char* prefix : {"LG", "SR3", "SR4", "FE", "FR", "FS"})
        sim_.on(prefix, [state = state_](const QByteArray& line) { return state->respond(line); });
}

void SimParams::setPassword(const QByteArray& password)
{
    std::lock_guard lk(state_->m);
    state_->password = deep(password);
}

void SimParams::setWrongPasswordAnswer(const QByteArray& line)
{
    std::lock_guard lk(state_->m);
    state_->wrongPassword = deep(line);
}

void SimParams::setRequireLogin(bool on)
{
    std::lock_guard lk(state_->m);
    state_->requireLogin = on;
}

bool SimParams::loggedIn() const
{
    std::lock_guard lk(state_->m);
    return state_->loggedIn;
}

void SimParams::setCmdDescriptors(const std::vector<QByteArray>& lines)
{
    std::lock_guard lk(state_->m);
    state_->cmdDescr = deep(lines);
}

void SimParams::setErrDescriptors(const std::vector<QByteArray>& lines)
{
    std::lock_guard lk(state_->m);
    state_->errDescr = deep(lines);
}

void SimParams::setDescriptorLineEnd(const QByteArray& lineEnd)
{
    std::lock_guard lk(state_->m);
    state_->descrEnd = deep(lineEnd);
}

void SimParams::setParams(const std::vector<Param>& params)
{
    std::lock_guard lk(state_->m);
    state_->params.clear();
    for (const Param& p : params)
        state_->params.push_back({p.group, p.id, deep(p.mnemonic), deep(p.value)});
}

// Returns copies, so later FS writes do not change them.
std::vector<SimParams::Param> SimParams::params() const
{
    std::lock_guard lk(state_->m);
    std::vector<Param> out;
    for (const Param& p : state_->params)
        out.push_back({p.group, p.id, deep(p.mnemonic), deep(p.value)});
    return out;
}

QByteArray SimParams::value(int id) const
{
    std::lock_guard lk(state_->m);
    const Param* p = state_->find(id);
    return p ? deep(p->value) : QByteArray();
}

void SimParams::setExtraEnumLines(const std::vector<QByteArray>& lines)
{
    std::lock_guard lk(state_->m);
    state_->extraEnum = deep(lines);
}

void SimParams::setReadAnswer(int id, const QByteArray& raw)
{
    std::lock_guard lk(state_->m);
    state_->readAnswers[id] = deep(raw);
}

void SimParams::setWriteError(int id, const QByteArray& text)
{
    std::lock_guard lk(state_->m);
    state_->writeErrors[id] = deep(text);
}

void SimParams::setUnknownAnswer(const QByteArray& text)
{
    std::lock_guard lk(state_->m);
    state_->unknown = deep(text);
}

// Arms the hold and drops any answer held earlier but not released.
void SimParams::holdAnswerTo(const QByteArray& prefix)
{
    std::lock_guard lk(state_->m);
    state_->holdPrefix = deep(prefix);
    state_->holding = true;
    state_->held.clear();
}

void SimParams::releaseHeld()
{
    std::vector<QByteArray> pieces;
    {
        std::lock_guard lk(state_->m);
        pieces.swap(state_->held);
        state_->holding = false;
    }
    sim_.sendPieces(pieces);
}

} // namespace sim
