#pragma once

#include "platform/SerialPort.h"

#include <QString>
#include <QStringList>

#include <vector>

// Not "link": that name is taken by POSIX link() from <unistd.h>.
namespace discovery {

// The USB product string the controller's firmware reports; compared byte for byte.
inline constexpr char PortDescr[] = "Tarvik Config Virtual ComPort";

// Fills list (emptied first) with the controller ports found, in udev's order; true when any.
// ownOpenPort is the port the link itself holds open (may be empty): it is listed without
// the free test, since our own lock would make it look taken. Controller ports that fail the
// free test go into unusable (emptied first) with the reason, when it is given; a node that
// vanished meanwhile is not one of them.
bool udevPortSearch(QStringList& list, const QString& ownOpenPort,
                    std::vector<platform::PortProblem>* unusable = nullptr);

// 0 when the port can be opened and locked exclusively right now (the lock is dropped again);
// otherwise the system's error number of the open or of the lock.
int portOpenError(const QString& devNode);

} // namespace discovery
