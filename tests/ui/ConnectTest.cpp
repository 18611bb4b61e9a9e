// The way into a controller: the port box, the connect button and the password dialog.
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimPeriods.h"
#include "tests/ui/HeldRead.h"
#include "tests/ui/WindowFixture.h"
#include "tests/ui/WindowText.h"

#include "platform/Cp1251.h"
#include "platform/SerialPort.h"
#include "ui/Unit2.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <initializer_list>
#include <optional>

namespace {

using uitest::windowState;
using uitest::WindowTest;
using namespace std::chrono_literals;

const QString kNoController = "Контроллер не обнаружен. Проверьте подключение и установку драйвера";

// A controller with one statistics period, a journal, one file and a few parameters.
void speakAsController(sim::ControllerSim& sim)
{
    sim.onLines("LG", {"OK"});
    sim.onLines("SR3", {"5,Dial"}, true, "\n\r");
    sim.onLines("SR4", {"7,Busy"}, true, "\n\r");
    sim.onLines("FE", {"1/0:Mode", "9/720:Model", "9/721:Serial", "9/722:Name"}, true, "\n\r");
    sim.on("FR", [](const QByteArray& line) {
        sim::ControllerSim::Answer a;
        a.pieces = {"v" + line.mid(2) + "\n\r"};
        return a;
    });
    sim.onLines("TE", {"2024"});
    sim.onLines("LE", {"a.wav;12;"});
    sim.onLines("GE", {"J2024"});
    sim.on("TU", [](const QByteArray&) {
        sim::ControllerSim::Answer a;
        a.pieces = {"BINT\r"};
        a.startBlockRead = true; // no records: the controller's end answer comes at once
        return a;
    });
}

TEST_F(WindowTest, ConnectWithNoControllerInNoPortGivesTheErrorThenTheInformationAndAsksNothing)
{
    start({});
    ASSERT_EQ(frm->AppFunc->State(), CS_NO_PORT);
    expectBox("Контроллер не готов",
              [this] { EXPECT_EQ(logTexts().last(), "Контроллер не готов"); });
    QTest::mouseClick(frm->cmSettConnect, Qt::LeftButton);
    EXPECT_EQ(logTexts(), QStringList({kNoController, "Контроллер не готов", kNoController}));
    EXPECT_EQ(logImage(1), 2);
    EXPECT_EQ(logImage(2), 0);
    EXPECT_EQ(passShown, 0);
}

TEST_F(WindowTest, ThePortButtonWithoutControllerReportsAndLeavesTheBoxEmpty)
{
    start({});
    expectBox("Контроллер не готов");
    QTest::mouseClick(frm->cmEnumPorts, Qt::LeftButton);
    EXPECT_EQ(frm->cbxPortSelect->count(), 0);
}

TEST_F(WindowTest, PluggedInAfterTheStartThePortButtonListsWithoutAMessage)
{
    auto ports = std::make_shared<QStringList>();
    startWith(modeltest::listing(ports));
    *ports = QStringList{"/dev/ttyACM8", "/dev/ttyACM9"};
    QTest::mouseClick(frm->cmEnumPorts, Qt::LeftButton);
    EXPECT_EQ(frm->cbxPortSelect->count(), 2);
    EXPECT_EQ(frm->cbxPortSelect->currentText(), "/dev/ttyACM8");
    EXPECT_EQ(frm->lvAppLog->rowCount(), 1);
}

TEST_F(WindowTest, PluggedInAfterTheStartConnectListsThePortsAndAsksForThePassword)
{
    auto ports = std::make_shared<QStringList>();
    startWith(modeltest::listing(ports));
    *ports = QStringList{"/dev/ttyACM8"};
    whenPasswordAsked([](TfrmPassEnter& d) { QTest::mouseClick(d.cmCancelPass, Qt::LeftButton); });
    QTest::mouseClick(frm->cmSettConnect, Qt::LeftButton);
    EXPECT_EQ(passShown, 1);
    EXPECT_EQ(frm->cbxPortSelect->currentText(), "/dev/ttyACM8");
    EXPECT_EQ(frm->lvAppLog->rowCount(), 1); // a cancelled dialog says nothing
}

TEST_F(WindowTest, ARefreshKeepsThePortInUseSelectedWhileItIsListed)
{
    auto ports = std::make_shared<QStringList>(QStringList{"/dev/ttyACM1", "/dev/ttyACM2"});
    startWith(modeltest::listing(ports));
    ASSERT_EQ(frm->AppFunc->CurrPort(), "/dev/ttyACM1");
    *ports = QStringList{"/dev/ttyACM2", "/dev/ttyACM1"};
    QTest::mouseClick(frm->cmEnumPorts, Qt::LeftButton);
    EXPECT_EQ(frm->cbxPortSelect->currentText(), "/dev/ttyACM1");
    *ports = QStringList{"/dev/ttyACM2", "/dev/ttyACM3"};
    QTest::mouseClick(frm->cmEnumPorts, Qt::LeftButton);
    EXPECT_EQ(frm->cbxPortSelect->currentIndex(), 0);
}

class ConnectSim : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        start({sim.portName()});
    }
    sim::ControllerSim sim;
};

// Connected to a controller whose statistics year takes a while to read.
class ConnectWhileReading : public ConnectSim {
protected:
    void SetUp() override
    {
        ConnectSim::SetUp();
        speakAsController(sim);
        periods.emplace(sim); // answers the periods from now on
        periods->setStat("2024", uitest::longYear());
        periods->setEvtNames({"J2024"});
        ASSERT_TRUE(connectWith());
    }

    // A read of the year held running, asked of the model: the pages stay as they are until
    // it ends.
    void startHeldRead()
    {
        held.emplace(sim);
        ASSERT_TRUE(held->reach(*frm, CS_READSTAT, [this] {
            ASSERT_EQ(frm->AppFunc->ReadStatPeriod(0), APP_NO_ERR);
        }));
    }
    void endHeldRead()
    {
        held.reset();
        ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }, 20s));
    }

    std::optional<sim::SimPeriods> periods;
    std::optional<uitest::HeldRead> held;
};

// Refused at the password, or asked for it and then refused as busy while a statistics read
// runs: either way every page stays as it was.
TEST_F(ConnectWhileReading, ARefusedConnectLeavesEveryPageAsItWasAndABusyOneAsksFirst)
{
    uitest::showPreviousController(*frm);
    const QStringList before = windowState(*frm);

    whenPasswordAsked([](TfrmPassEnter& d) { QTest::mouseClick(d.cmCancelPass, Qt::LeftButton); });
    QTest::mouseClick(frm->cmSettConnect, Qt::LeftButton);
    EXPECT_EQ(windowState(*frm), before);

    startHeldRead();
    const int asked = passShown;
    const qsizetype logged = logTexts().size();
    expectBox("Запрос отменен, контроллер занят");
    startConnect();
    EXPECT_EQ(passShown, asked + 1);
    // The rows of the click, among the running read's counts.
    QStringList rows = logTexts().mid(logged);
    rows.removeIf([](const QString& r) { return r.startsWith("Загружено записей статистики"); });
    EXPECT_EQ(rows, QStringList({"Используется порт " + sim.portName(),
                                 "Запрос отменен, контроллер занят"}));
    EXPECT_EQ(windowState(*frm), before);
    endHeldRead();
}

// A controller port found but not usable is told with its reason and remedy, in place of
// "not found" when it is the only one; the ports that can be used are listed as before.
TEST_F(WindowTest, ControllerPortsFoundButUnusableAreToldAsWarnings)
{
    using platform::PortFault;
    auto usable = std::make_shared<QStringList>();
    startWith(
        [usable](QStringList& list, const QString&, std::vector<platform::PortProblem>& unusable) {
            list = *usable;
            unusable = {{"/dev/ttyACM0", PortFault::NoAccess, EACCES},
                        {"/dev/ttyACM1", PortFault::InUse, EBUSY}};
        });
    const QStringList warnings =
        {"Нет доступа к порту контроллера /dev/ttyACM0. Добавьте пользователя в группу dialout и "
         "войдите в систему заново",
         "Порт контроллера /dev/ttyACM1 занят другой программой. Закройте ее"};
    EXPECT_EQ(logTexts(), warnings);
    EXPECT_EQ(logImage(0), 1);
    EXPECT_EQ(logImage(1), 1);

    // Connect in the same state lists them again, then refuses as a click without a port does.
    expectBox("Контроллер не готов");
    QTest::mouseClick(frm->cmSettConnect, Qt::LeftButton);
    EXPECT_EQ(logTexts(), warnings + warnings + QStringList{"Контроллер не готов"});
    EXPECT_EQ(passShown, 0);

    // With another controller usable, it is the port in use; the others are still told.
    *usable = {"/dev/ttyACM2"};
    QTest::mouseClick(frm->cmEnumPorts, Qt::LeftButton);
    EXPECT_EQ(logTexts().last(2), warnings);
    EXPECT_EQ(frm->cbxPortSelect->currentText(), "/dev/ttyACM2");
}

// A port that fails when the connection opens it is said once, with the reason, instead of a
// warning for every step of the sequence; the sequence stops there.
TEST_F(WindowTest, APortThatCannotBeOpenedAtConnectIsToldOnceWithItsReason)
{
    sim::ControllerSim sim;
    platform::SerialPort other; // another program holds the controller's port
    other.setPortName(sim.portName());
    ASSERT_TRUE(other.open());
    const struct {
        QString port;
        QString text;
    } cases[] = {
        {sim.portName(),
         "Порт контроллера " + sim.portName() + " занят другой программой. Закройте ее"},
        {"/dev/ttyACM-tarvik-gone",
         "Порт контроллера /dev/ttyACM-tarvik-gone недоступен. Проверьте подключение"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        start({c.port});
        expectBox(c.text);
        startConnect();
        ASSERT_TRUE(testutil::waitUntil(
            [&] { return frm->AppFunc->State() == CS_READY && boxes.empty(); }));
        EXPECT_EQ(logTexts().mid(1),
                  QStringList({"Используется порт " + c.port, "Чтение данных...", c.text}));
        EXPECT_EQ(logImage(3), 2);
        EXPECT_EQ(frm->AppFunc->LastCmda(), CMDA_PORT_FAIL);
        stop();
    }
    EXPECT_TRUE(sim.received().isEmpty());
}

TEST_F(ConnectSim, ACyrillicPasswordIsRefusedAfterThePortMessage)
{
    speakAsController(sim);
    expectBox("Недопустимый параметр");
    startConnect("Пароль");
    EXPECT_EQ(logTexts().mid(1),
              QStringList({"Используется порт " + sim.portName(), "Недопустимый параметр"}));
    EXPECT_EQ(frm->AppFunc->State(), CS_READY);
    EXPECT_TRUE(sim.received().isEmpty());
}

TEST_F(ConnectSim, AConnectionThroughTheDialogReachesReady)
{
    speakAsController(sim);
    whenPasswordAsked([](TfrmPassEnter& d) {
        QTest::keyClicks(d.edPass, "1234");
        QTest::keyClick(d.edPass, Qt::Key_Return);
    });
    QTest::mouseClick(frm->cmSettConnect, Qt::LeftButton);
    EXPECT_EQ(logTexts().mid(1),
              QStringList({"Используется порт " + sim.portName(), "Чтение данных..."}));
    EXPECT_NE(frm->AppFunc->State(), CS_READY);
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }, 20s));
    ASSERT_FALSE(sim.lines().empty());
    EXPECT_EQ(sim.lines().front(), "LG1234");
    // Nothing the window shows or keeps holds the password.
    for (const QString& text : logTexts())
        EXPECT_FALSE(text.contains("1234")) << text.toStdString();
    EXPECT_TRUE(pass->edPass->text().isEmpty());
}

TEST_F(ConnectSim, AnAcceptedConnectionShowsWhatThePagesShowBeforeAnyConnectionThenFillsThem)
{
    speakAsController(sim);
    const QStringList beforeAny = windowState(*frm);
    EXPECT_TRUE(beforeAny.contains("Image1 528 panel " + uitest::kNoStatistics));
    uitest::showPreviousController(*frm);
    startConnect();
    ASSERT_EQ(frm->AppFunc->State(), CS_INIT_ENUM); // nothing of the new controller yet
    EXPECT_EQ(windowState(*frm), beforeAny);

    ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }, 20s));
    EXPECT_EQ(uitest::captions(*frm->lvParams), QStringList({"0", "720", "721", "722"}));
    EXPECT_EQ(frm->edModel->text(), "v720");
    EXPECT_EQ(uitest::captions(*frm->lvFiles), QStringList({"a.wav"}));
    EXPECT_EQ(uitest::items(*frm->cbxEventPeriod), QStringList({"J2024"}));
    EXPECT_EQ(uitest::items(*frm->Frame21->cbxStatPeriod), QStringList({"2024"}));
    EXPECT_TRUE(frm->Panel3->isHidden()); // the year read, without a day
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(ConnectSim, TheLinkRunsOnWhileThePasswordDialogIsOpen)
{
    speakAsController(sim);
    startConnect("1");
    ASSERT_NE(frm->AppFunc->State(), CS_READY);

    // The second connection's dialog stays open until the first sequence has ended in it.
    whenPasswordAsked([this](TfrmPassEnter& d) {
        EXPECT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }, 20s));
        uitest::typePassword(d, "2");
    });
    QTest::mouseClick(frm->cmSettConnect, Qt::LeftButton);
    // The first sequence logged its own rows while the dialog was open; the second start
    // adds its two after them.
    EXPECT_EQ(logTexts().last(2),
              QStringList({"Используется порт " + sim.portName(), "Чтение данных..."}));
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }, 20s));
}

} // namespace
