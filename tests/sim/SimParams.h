#pragma once

#include "tests/sim/ControllerSim.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace sim {

// The controller's login, modem descriptor lists and parameters, answering on a
// ControllerSim: "LG<password>", "SR3", "SR4", "FE", "FR<id>" and "FS<id>=<value>".
// Texts are bytes as on the wire (Windows-1251). Answer lines of "FE", "FR" and "FS" end
// with LF CR, as the controller's do. Every method is thread-safe, and the responders keep
// the state alive, so this object may go before the simulator.
class SimParams {
public:
    struct Param {
        int group = 0;
        int id = 0;
        QByteArray mnemonic;
        QByteArray value;
    };

    explicit SimParams(ControllerSim& sim);

    // ---- Login --------------------------------------------------------------------------
    // The right password answers "OK" and "<TXT_END>" as two pieces; a wrong one answers
    // wrongPasswordAnswer alone, so the login ends by the link's time-out.
    void setPassword(const QByteArray& password);        // default: empty
    void setWrongPasswordAnswer(const QByteArray& line); // default "Wrong password"
    // With this on, the other commands go unanswered until a login succeeded.
    void setRequireLogin(bool on);
    bool loggedIn() const;

    // ---- Modem descriptor lists ---------------------------------------------------------
    // Lines as sent ("5,Dial"), each followed by the line end, then "<TXT_END>" and the end.
    void setCmdDescriptors(const std::vector<QByteArray>& lines);
    void setErrDescriptors(const std::vector<QByteArray>& lines);
    void setDescriptorLineEnd(const QByteArray& lineEnd); // default LF CR

    // ---- Parameters ---------------------------------------------------------------------
    // "FE" lists them in this order as "<group>/<id>:<mnemonic>", then extra lines, then
    // "<TXT_END>".
    void setParams(const std::vector<Param>& params);
    std::vector<Param> params() const;
    QByteArray value(int id) const; // null when there is no such parameter
    void setExtraEnumLines(const std::vector<QByteArray>& lines);
    // "FR<id>" is answered by these bytes as they stand instead of the value and LF CR;
    // empty bytes mean silence.
    void setReadAnswer(int id, const QByteArray& raw);
    // "FS<id>=..." is answered by this text instead of "OK"; the value is then not taken.
    void setWriteError(int id, const QByteArray& text);
    // The answer to "FR" or "FS" of an identifier that is not listed.
    void setUnknownAnswer(const QByteArray& text); // default "Unknown parameter"

    // ---- Holding an answer back ---------------------------------------------------------
    // The answer to the next host line beginning with prefix is kept until releaseHeld().
    void holdAnswerTo(const QByteArray& prefix);
    void releaseHeld();

    struct State;

private:
    ControllerSim& sim_;
    std::shared_ptr<State> state_;
};

} // namespace sim
