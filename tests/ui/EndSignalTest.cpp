// The program ended from outside (the desktop's logout) while a modal loop runs: the loop the
// signal ends is no answer, and the handler it returns to starts nothing.
#include "tests/ui/HeldRead.h"
#include "tests/ui/ProgramEnd.h"
#include "tests/ui/SimWindow.h"
#include "tests/ui/WindowText.h"

#include <csignal>

#include <unistd.h>

namespace {

using uitest::typeText;

class EndSignal : public uitest::SimWindow {
protected:
    // What the window, its model and the controller had at one moment.
    struct Seen {
        TAppState state = CS_NO_PORT;
        int rows = -1;
        QStringList page;
        qsizetype sent = -1; // bytes the controller received
        bool cancelled = false;
        QString typed; // the password field
    };
    Seen seen() const
    {
        return {frm->AppFunc->State(), frm->lvAppLog->rowCount(), uitest::windowState(*frm),
                sim.received().size(), pass->IsCanceled(),        pass->edPass->text()};
    }

    // Sends the end signal from inside the modal loop running now and serves the events until
    // it has closed the window: a box of the test's desktop runs no loop of its own.
    void endHere()
    {
        atSignal = seen();
        ::kill(::getpid(), SIGTERM);
        ASSERT_TRUE(testutil::waitUntil([this] { return !frm->isVisible(); }));
    }

    // Runs the program's loop as main does, with first once it runs, until the signal ends it;
    // returns what the handlers the loops returned to had left as it ended.
    Seen runUntilEnded(const std::function<void()>& first)
    {
        Seen left;
        QObject context;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &context, [&] { left = seen(); });
        EXPECT_EQ(uitest::runProgramUntilEnded(windows, first), 0);
        EXPECT_EQ(frm, nullptr);
        return left;
    }

    Seen atSignal;
};

TEST_F(EndSignal, WhileThePasswordIsTypedItIsACancelAndNothingStarts)
{
    start({sim.portName()});
    uitest::showPreviousController(*frm); // nothing of it may be emptied
    const Seen left = runUntilEnded([this] {
        whenPasswordAsked([this](TfrmPassEnter& d) {
            typeText(d.edPass, "12"); // of "1234"
            endHere();
        });
        frm->cmSettConnect->click(); // returns once the dialog's loop has ended
    });
    EXPECT_EQ(passShown, 1);
    EXPECT_TRUE(left.cancelled);
    EXPECT_TRUE(left.typed.isEmpty());
    EXPECT_EQ(left.state, CS_READY);
    EXPECT_EQ(left.rows, atSignal.rows);
    EXPECT_EQ(left.page, atSignal.page);
    EXPECT_TRUE(sim.received().isEmpty());
}

// A handler that goes on after an error box: once the box the signal came in returns, what
// would follow starts nothing, tells nothing and sends nothing to the controller.
class EndSignalInABox;
struct AfterABox {
    const char* name;
    void (EndSignalInABox::*act)(); // ends in a box, sending the signal from it
};

void PrintTo(const AfterABox& c, std::ostream* os)
{
    *os << c.name;
}

class EndSignalInABox : public EndSignal, public ::testing::WithParamInterface<AfterABox> {
public:
    static constexpr const char* kRefused =
        "Недопустимый параметр: символ «☺» нельзя передать контроллеру";

    // The saves commit the value or choice still open in its editor: refused, its box comes
    // first.
    void saveParameters()
    {
        ASSERT_TRUE(connectWith());
        frm->pcUser->setCurrentWidget(frm->Настройка);
        doubleClickRow(*frm->lvParams, paramRow(2));
        typeText(frm->edParamVal, "ок☺");
        expectBox(kRefused, [this] { endHere(); });
        frm->cmParamsSave->click();
    }
    void saveSounds()
    {
        ASSERT_TRUE(connectWith());
        frm->pcUser->setCurrentWidget(frm->tsFiles);
        doubleClickRow(*frm->lvSounds, 0);
        typeText(frm->cbxSoundSelect->lineEdit(), "☺.wav");
        expectBox(kRefused, [this] { endHere(); });
        frm->cmSaveSounds->click();
    }
    // The model goes on with a connection once the window has handled the end of a step: a
    // controller that lists no parameter gets a box there, and its statistics would be next.
    void connectionsNextStep()
    {
        params.setParams({});
        periods.setStat("2024", uitest::longYear());
        expectBox("Данные не готовы", [this] { endHere(); });
        startConnect();
    }
};

TEST_P(EndSignalInABox, NothingStartsAfterIt)
{
    start({sim.portName()});
    const Seen left = runUntilEnded([this] { (this->*GetParam().act)(); });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(left.state, CS_READY);
    EXPECT_EQ(left.rows, atSignal.rows);
    EXPECT_EQ(sim.received().size(), atSignal.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, EndSignalInABox,
    ::testing::Values(AfterABox{"SaveParameters", &EndSignalInABox::saveParameters},
                      AfterABox{"SaveSounds", &EndSignalInABox::saveSounds},
                      AfterABox{"ConnectionsNextStep", &EndSignalInABox::connectionsNextStep}),
    [](const ::testing::TestParamInfo<AfterABox>& info) { return std::string(info.param.name); });

} // namespace
