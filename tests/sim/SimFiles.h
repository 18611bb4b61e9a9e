#pragma once

#include "tests/sim/ControllerSim.h"

#include <QByteArray>

#include <memory>

namespace sim {

// The controller's file store on a ControllerSim: answers "LE" (listing), "LU<name>"
// (the controller sends a file, "BINT" then blocks) and "LD<name>" (the controller takes a
// file, "BINR" then the host's blocks). Names are the controller's bytes (Windows-1251) and
// are found without regard to ASCII letter case, as on the controller's FAT store.
// A finished send joins the store when the next store command arrives.
// Thread-safe: the responders run on the simulator's thread. May go before the simulator.
class SimFiles {
public:
    explicit SimFiles(ControllerSim& sim);
    SimFiles(const SimFiles&) = delete;
    SimFiles& operator=(const SimFiles&) = delete;

    // ---- Store --------------------------------------------------------------------------
    // extra is the listing line's third field.
    void addFile(const QByteArray& name, const QByteArray& data, const QByteArray& extra = "A");
    void addDir(const QByteArray& name, const QByteArray& extra = "D");
    // The listing shows this size instead of the data's.
    void setListedSize(const QByteArray& name, qint64 size);
    // A listing line sent as it stands (its line end added), after the entries.
    void addRawLine(const QByteArray& line);
    // The data of a stored file (found as the controller finds it); empty when missing.
    QByteArray data(const QByteArray& name) const;
    bool contains(const QByteArray& name) const;

    // ---- Behaviour ------------------------------------------------------------------------
    void setLineEnd(const QByteArray& lineEnd); // "\r" by default
    void setListingEnd(bool withEnd); // false: the listing never ends ("<TXT_END>" left out)
    void setBlockSize(int size);      // blocks of a fetch; 4087 by default
    // "LU" answers "BINT" and then stays silent (the host's block requests are read as text).
    void setFetchSilent(bool silent);
    // The next "LU" or "LD" (cmd) is answered with this line instead, followed by
    // "<TXT_END>" when withEnd is set.
    void refuseNext(const QByteArray& cmd, const QByteArray& answer, bool withEnd);

    // Name of the last send the store accepted (bytes after "LD").
    QByteArray lastSentName() const;

private:
    // Shared with the responders, which the simulator keeps (and may run) until it is gone.
    struct State;
    std::shared_ptr<State> s_;
};

} // namespace sim
