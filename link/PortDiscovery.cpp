/*
 * Finds the controller's serial ports through udev and checks whether each one is free. It walks
 * the tty devices and keeps only those whose USB parent reports the PortDescr product string and
 * whose node lies under /dev/tty. portOpenError tests each match by opening it, taking an
 * exclusive lock and closing it again. The three Ref holders release their udev objects on every
 * return path.
 */
#include "link/PortDiscovery.h"

#include <QFile>

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace discovery {

namespace {

// Only serial-port nodes count; this plays the part of the "COM" prefix on Windows.
constexpr char TtyPrefix[] = "/dev/tty";

// The three holders unreference their object when they leave scope, so udevPortSearch's early
// returns leak nothing.
struct UdevRef {
    udev* ptr = nullptr;
    ~UdevRef()
    {
        if (ptr)
            udev_unref(ptr);
    }
};

struct EnumerateRef {
    udev_enumerate* ptr = nullptr;
    ~EnumerateRef()
    {
        if (ptr)
            udev_enumerate_unref(ptr);
    }
};

struct DeviceRef {
    udev_device* ptr = nullptr;
    ~DeviceRef()
    {
        if (ptr)
            udev_device_unref(ptr);
    }
};

int openRetrying(const QByteArray& path)
{
    int fd;
    do {
        // O_NONBLOCK keeps open from waiting on modem lines, and O_NOCTTY stops the node from
        // becoming this process's controlling terminal.
        fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

int portOpenError(const QString& devNode)
{
    const QByteArray path = QFile::encodeName(devNode);
    if (path.isEmpty())
        return ENOENT;
    const int fd = openRetrying(path);
    // errno is returned at once, before any other call can overwrite it.
    if (fd < 0)
        return errno;
    int rc;
    do {
        // With LOCK_NB, a lock held elsewhere fails at once with an error instead of blocking.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    // The error is taken before close, which could change errno.
    const int error = rc == 0 ? 0 : errno;
    // Closing the descriptor releases the lock again.
    ::close(fd);
    return error;
}

bool udevPortSearch(QStringList& list, const QString& ownOpenPort,
                    std::vector<platform::PortProblem>* unusable)
{
    list.clear();
    if (unusable)
        unusable->clear();

    // Any false return here leaves list and unusable empty, since both were cleared above.
    UdevRef context{udev_new()};
    if (!context.ptr)
        return false;

    EnumerateRef enumerate{udev_enumerate_new(context.ptr)};
    if (!enumerate.ptr)
        return false;
    if (udev_enumerate_add_match_subsystem(enumerate.ptr, "tty") < 0)
        return false;
    if (udev_enumerate_scan_devices(enumerate.ptr) < 0)
        return false;

    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach (entry, udev_enumerate_get_list_entry(enumerate.ptr)) {
        const char* syspath = udev_list_entry_get_name(entry);
        if (!syspath)
            continue;
        DeviceRef device{udev_device_new_from_syspath(context.ptr, syspath)};
        if (!device.ptr)
            continue;

        // The parent is owned by the child device; it is not unreferenced separately.
        udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(device.ptr, "usb", "usb_device");
        if (!usb)
            continue;
        const char* product = udev_device_get_sysattr_value(usb, "product");
        if (!product)
            continue;

        const char* node = udev_device_get_devnode(device.ptr);
        if (!node || std::strncmp(node, TtyPrefix, sizeof(TtyPrefix) - 1) != 0)
            continue;

        // Compared before the free test so that other programs' serial devices are never
        // opened (opening one may toggle its modem lines).
        if (std::strcmp(product, PortDescr) != 0)
            continue;

        const QString name = QFile::decodeName(node);
        if (!ownOpenPort.isEmpty() && name == ownOpenPort) {
            list.append(name);
            continue;
        }
        const int error = portOpenError(name);
        const platform::PortFault fault = platform::portFaultOf(error);
        if (fault == platform::PortFault::None)
            list.append(name);
        else if (unusable && fault != platform::PortFault::Gone)
            unusable->push_back({name, fault, error});
    }

    // Ports that were found but only put into unusable still yield false.
    return !list.isEmpty();
}

} // namespace discovery
