/*
 * Tests port discovery against a fake device tree built with umockdev: each case adds devices
 * described as text, calls discovery::udevPortSearch through the fixture's search helper, and
 * checks which /dev nodes come back, in what order, and which controller ports are reported as
 * unusable and why. PortHolder plays another program that holds a port under an exclusive lock. A
 * chmod on the testbed node, together with FilePermissionsHold, makes a port unopenable for the
 * user. The binary relies on umockdev-wrapper to redirect /sys and /dev to the testbed.
 */
#include "link/PortDiscovery.h"

#include "tests/common/FilePermissions.h"
#include "tests/common/PortHolder.h"

#include <umockdev.h>

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testutil::PortHolder;

// One USB CDC-ACM style device: usb_device -> interface -> tty, as umockdev-record writes it
// (the device first, then its parents).
std::string usbSerial(const std::string& usbPort, const std::string& tty,
                      const std::string& product)
{
    // Every device hangs under one fixed host controller, so the port string alone ("1-4", "1-10")
    // tells devices apart and sets their path order.
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/" + usbPort;
    // The interface takes the port plus ":1.0", e.g. "1-4:1.0", the usual first interface of a USB
    // device.
    const std::string iface = usb + "/" + usbPort + ":1.0";
    // Three records separated by blank lines. The product attribute sits only on the usb_device
    // record, the ancestor whose description the search matches.
    return "P: " + iface + "/tty/" + tty
           + "\n"
             "N: "
           + tty
           + "\n"
             "E: DEVNAME=/dev/"
           + tty
           + "\n"
             "E: SUBSYSTEM=tty\n"
             "\n"
             "P: "
           + iface
           + "\n"
             "E: DEVTYPE=usb_interface\n"
             "E: SUBSYSTEM=usb\n"
             "\n"
             "P: "
           + usb
           + "\n"
             "E: DEVTYPE=usb_device\n"
             "E: SUBSYSTEM=usb\n"
             "A: idVendor=0483\n"
             "A: product="
           + product
           + "\n"
             "\n";
}

// Must build the same path as usbSerial, so that sysAttr reads the attributes of the device a case
// added.
std::string usbSysPath(const std::string& usbPort)
{
    return "/devices/pci0000:00/0000:00:14.0/usb1/" + usbPort;
}

class PortDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh testbed for each case, released in TearDown, so no devices carry over from one
        // case to the next.
        testbed_ = umockdev_testbed_new();
        ASSERT_NE(testbed_, nullptr);
        // Only meaningful once a testbed exists: it tells the redirected /sys from the real one.
        ASSERT_TRUE(umockdev_in_mock_environment())
            << "run this binary under umockdev-wrapper (ctest does)";
    }

    void TearDown() override { g_clear_object(&testbed_); }

    void add(const std::string& description)
    {
        GError* error = nullptr;
        // The message is copied before g_clear_error frees the error. The ASSERT in this void
        // helper only returns from the helper, so gtest still records the failure.
        const gboolean ok = umockdev_testbed_add_from_string(testbed_, description.c_str(), &error);
        const std::string message = error ? error->message : "";
        g_clear_error(&error);
        ASSERT_TRUE(ok) << message;
    }

    // The attribute as it lies in the fake sysfs, so a case can check umockdev kept it intact.
    QByteArray sysAttr(const std::string& devPath, const char* name) const
    {
        gchar* sys = umockdev_testbed_get_sys_dir(testbed_);
        QFile file(QString::fromUtf8(sys) + QString::fromStdString(devPath) + "/" + name);
        g_free(sys);
        // A failed read yields a text that no case's product equals, so the ASSERT fails instead
        // of passing for the Empty case.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // The node's file in the testbed, as a program that changes its permissions reaches it.
    std::string nodeFile(const std::string& tty) const
    {
        gchar* root = umockdev_testbed_get_root_dir(testbed_);
        // The real file under the testbed root, which chmod acts on; the code under test reaches
        // the same node as /dev/<tty>.
        const std::string path = std::string(root) + "/dev/" + tty;
        g_free(root);
        return path;
    }

    static QStringList search(const QString& ownOpenPort = {}, bool* result = nullptr,
                              std::vector<platform::PortProblem>* unusable = nullptr)
    {
        // Seeded with an entry that no expected list contains, proving the search replaces the
        // list rather than appending to it; its result must also agree with whether the list ended
        // up empty.
        QStringList list{"stale entry"};
        const bool found = discovery::udevPortSearch(list, ownOpenPort, unusable);
        EXPECT_EQ(found, !list.isEmpty());
        if (result)
            *result = found;
        return list;
    }

    UMockdevTestbed* testbed_ = nullptr;
};

TEST_F(PortDiscovery, NoTtyDevicesGiveEmptyListAndFalse)
{
    // Starts true, so the false that follows proves the search wrote it.
    bool found = true;
    EXPECT_EQ(search({}, &found), QStringList{});
    EXPECT_FALSE(found);
}

struct ProductCase {
    const char* name;
    const char* tty;
    const char* product;
    // Whether this product text should get the port listed.
    bool listed;
};

// Lets gtest print a case by its name and product instead of raw bytes.
void PrintTo(const ProductCase& c, std::ostream* os)
{
    *os << c.name << " \"" << c.product << "\"";
}

class PortDiscoveryProduct : public PortDiscovery,
                             public ::testing::WithParamInterface<ProductCase> {};

TEST_P(PortDiscoveryProduct, ListsOnlyTheExactDescription)
{
    const ProductCase& c = GetParam();
    // Each case runs with a fresh testbed, so reusing USB port 1-4 never clashes; only the tty and
    // product differ.
    add(usbSerial("1-4", c.tty, c.product));
    // Guard against the fixture quietly trimming what the case is about.
    ASSERT_EQ(sysAttr(usbSysPath("1-4"), "product"), QByteArray(c.product));

    bool found = false;
    const QStringList list = search({}, &found);
    EXPECT_EQ(found, c.listed);
    EXPECT_EQ(list, c.listed ? QStringList{QString("/dev/") + c.tty} : QStringList{});
}

// Only a byte-exact product lists the port. A change of case, a surrounding space, one character
// fewer or more, or an empty text is refused. The name lambda gives each instance a readable test
// name.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, PortDiscoveryProduct,
    ::testing::Values(
        ProductCase{"Exact", "ttyACM10", "Tarvik Config Virtual ComPort", true},
        ProductCase{"LowerCase", "ttyACM11", "tarvik config virtual comport", false},
        ProductCase{"UpperCase", "ttyACM12", "TARVIK CONFIG VIRTUAL COMPORT", false},
        ProductCase{"TrailingSpace", "ttyACM13", "Tarvik Config Virtual ComPort ", false},
        ProductCase{"LeadingSpace", "ttyACM14", " Tarvik Config Virtual ComPort", false},
        ProductCase{"Shorter", "ttyACM15", "Tarvik Config Virtual ComPor", false},
        ProductCase{"Longer", "ttyACM16", "Tarvik Config Virtual ComPort2", false},
        ProductCase{"Empty", "ttyACM17", "", false}),
    [](const ::testing::TestParamInfo<ProductCase>& info) { return std::string(info.param.name); });

TEST_F(PortDiscovery, TtyWithoutUsbParentIsNotListed)
{
    // The right product sits on both the tty and its parent, but no usb_device ancestor exists, so
    // the description alone does not get the port listed.
    add("P: /devices/platform/serial8250/tty/ttyS0\n"
        "N: ttyS0\n"
        "E: DEVNAME=/dev/ttyS0\n"
        "E: SUBSYSTEM=tty\n"
        "A: product=Tarvik Config Virtual ComPort\n"
        "\n"
        "P: /devices/platform/serial8250\n"
        "E: SUBSYSTEM=platform\n"
        "A: product=Tarvik Config Virtual ComPort\n");
    EXPECT_EQ(search(), QStringList{});
}

TEST_F(PortDiscovery, NodeOutsideDevTtyIsNotListed)
{
    add(usbSerial("1-5", "rfcomm7", discovery::PortDescr));
    // Proves the testbed made the node, so the empty result comes from the node's name and not
    // from a missing file.
    ASSERT_TRUE(QFile::exists("/dev/rfcomm7"));
    EXPECT_EQ(search(), QStringList{});
}

TEST_F(PortDiscovery, TwoControllersInEnumerationOrderAmongOtherDevices)
{
    // udev walks by device path, so 1-1 comes before 1-2 whatever the node numbers are.
    add(usbSerial("1-2", "ttyACM20", discovery::PortDescr));
    // A foreign USB serial device between the two controllers must be skipped.
    add(usbSerial("1-3", "ttyUSB22", "USB2.0-Serial"));
    add(usbSerial("1-1", "ttyACM21", discovery::PortDescr));

    bool found = false;
    // Path order puts 1-1 first, although its node number (21) is higher than 1-2's (20).
    EXPECT_EQ(search({}, &found), (QStringList{"/dev/ttyACM21", "/dev/ttyACM20"}));
    EXPECT_TRUE(found);
}

TEST_F(PortDiscovery, PortHeldByAnotherHolderIsListedAgainAfterRelease)
{
    add(usbSerial("1-6", "ttyACM30", discovery::PortDescr));
    add(usbSerial("1-7", "ttyACM31", discovery::PortDescr));

    // While the lock is held, the node fails the open test and drops out of the list; after
    // release it returns in path order.
    PortHolder holder("/dev/ttyACM30");
    ASSERT_TRUE(holder.held());
    EXPECT_NE(discovery::portOpenError("/dev/ttyACM30"), 0);
    EXPECT_EQ(search(), QStringList{"/dev/ttyACM31"});

    holder.release();
    EXPECT_EQ(discovery::portOpenError("/dev/ttyACM30"), 0);
    EXPECT_EQ(search(), (QStringList{"/dev/ttyACM30", "/dev/ttyACM31"}));
}

TEST_F(PortDiscovery, FreeTestLeavesThePortFree)
{
    add(usbSerial("1-8", "ttyACM40", discovery::PortDescr));
    ASSERT_EQ(search(), QStringList{"/dev/ttyACM40"});
    // The search must not keep the lock: someone else can take the port right after.
    PortHolder holder("/dev/ttyACM40");
    EXPECT_TRUE(holder.held());
}

TEST_F(PortDiscovery, OwnOpenPortIsListedWithoutFreeTest)
{
    add(usbSerial("1-9", "ttyACM50", discovery::PortDescr));
    add(usbSerial("1-10", "ttyACM51", discovery::PortDescr));

    // Our link holds ttyACM50; ttyACM51 is held by someone else.
    PortHolder ours("/dev/ttyACM50");
    PortHolder theirs("/dev/ttyACM51");
    ASSERT_TRUE(ours.held());
    ASSERT_TRUE(theirs.held());

    // Naming ttyACM50 as our own lists it despite the lock, while ttyACM51, held by someone else,
    // is still dropped. Without the name, both are dropped.
    EXPECT_EQ(search("/dev/ttyACM50"), QStringList{"/dev/ttyACM50"});
    EXPECT_EQ(search(), QStringList{});
}

TEST_F(PortDiscovery, OwnOpenPortNameDoesNotListForeignDevice)
{
    // The exemption only skips the free test; the description still decides.
    add(usbSerial("1-11", "ttyUSB60", "USB2.0-Serial"));
    EXPECT_EQ(search("/dev/ttyUSB60"), QStringList{});
}

using platform::PortFault;

TEST_F(PortDiscovery, ControllerPortsFoundButUnusableAreToldWithTheirReason)
{
    add(usbSerial("1-12", "ttyACM70", discovery::PortDescr)); // held by another program
    add(usbSerial("1-13", "ttyACM71", discovery::PortDescr)); // the user may not open it
    add(usbSerial("1-14", "ttyACM72", discovery::PortDescr)); // free
    add(usbSerial("1-15", "ttyUSB73", "USB2.0-Serial"));      // held, but not a controller
    add(usbSerial("1-16", "ttyACM74", discovery::PortDescr)); // our own, open

    PortHolder theirs("/dev/ttyACM70");
    PortHolder foreign("/dev/ttyUSB73");
    PortHolder ours("/dev/ttyACM74");
    ASSERT_TRUE(theirs.held());
    ASSERT_TRUE(foreign.held());
    ASSERT_TRUE(ours.held());
    // Mode 0 leaves ttyACM71 readable by no one but root, hence the permission hold below.
    ASSERT_EQ(::chmod(nodeFile("ttyACM71").c_str(), 0), 0);

    // Seeded with an entry that must vanish: the search overwrites the vector instead of appending
    // to it.
    std::vector<platform::PortProblem> unusable{{"stale", PortFault::Failed, 1}};
    {
        // Root opens anything: held to the permissions, it meets them as a user does.
        testutil::FilePermissionsHold asAUser;
        // Only the free port and our own are listed. The unusable list holds controllers only, in
        // path order: held 70 as InUse and forbidden 71 as NoAccess with EACCES. The held foreign
        // ttyUSB73 and our open 74 are not in it.
        EXPECT_EQ(search("/dev/ttyACM74", nullptr, &unusable),
                  (QStringList{"/dev/ttyACM72", "/dev/ttyACM74"}));
    }
    ASSERT_EQ(unusable.size(), 2u);
    EXPECT_EQ(unusable[0].port, "/dev/ttyACM70");
    EXPECT_EQ(unusable[0].fault, PortFault::InUse);
    EXPECT_EQ(unusable[1].port, "/dev/ttyACM71");
    EXPECT_EQ(unusable[1].fault, PortFault::NoAccess);
    EXPECT_EQ(unusable[1].error, EACCES);

    // Released and allowed again: nothing is left to tell.
    theirs.release();
    ASSERT_EQ(::chmod(nodeFile("ttyACM71").c_str(), 0660), 0);
    // Released and given mode 0660 again, all four controllers are listed, and the earlier
    // problems are cleared from the vector.
    EXPECT_EQ(search("/dev/ttyACM74", nullptr, &unusable),
              (QStringList{"/dev/ttyACM70", "/dev/ttyACM71", "/dev/ttyACM72", "/dev/ttyACM74"}));
    EXPECT_TRUE(unusable.empty());
}

TEST(PortOpenError, AMissingNodeIsNotFree)
{
    // A node that does not exist, and an empty name, both report ENOENT instead of counting as
    // free.
    EXPECT_EQ(discovery::portOpenError("/dev/ttyTarvikMissing"), ENOENT);
    EXPECT_EQ(discovery::portOpenError(QString()), ENOENT);
}

} // namespace
