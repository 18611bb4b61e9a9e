#pragma once

#include <QString>
#include <QStringList>

// Not "link": that name is taken by POSIX link() from <unistd.h>.
namespace discovery {

// The USB product string the controller's firmware reports; compared byte for byte.
inline constexpr char PortDescr[] = "Tarvik Config Virtual ComPort";

// Fills list (emptied first) with the controller ports found, in udev's order; true when any.
// ownOpenPort is the port the link itself holds open (may be empty): it is listed without
// the free test, since our own lock would make it look taken.
bool udevPortSearch(QStringList& list, const QString& ownOpenPort);

// True when the port can be opened and locked exclusively right now; the lock is dropped again.
bool portIsFree(const QString& devNode);

} // namespace discovery
