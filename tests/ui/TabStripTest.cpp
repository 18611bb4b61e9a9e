// The tab strip: drawing, and the refusal to leave the modem page while direct mode is on.
#include "tests/sim/ControllerSim.h"
#include "tests/ui/Terminal.h"
#include "tests/ui/WindowFixture.h"

#include <QImage>
#include <QShortcut>
#include <QWheelEvent>

namespace {

using uitest::WindowTest;

const QColor kBackground(191, 217, 255);
const QColor kHighlight(255, 251, 191);

// The colour of each tab's top-left corner in a fresh drawing of the strip.
std::vector<QColor> tabColours(TfrmMain& frm)
{
    const QImage strip = frm.pcUser->strip()->grab().toImage();
    std::vector<QColor> out;
    for (int i = 0; i < 6; ++i)
        out.push_back(strip.pixelColor(2, 80 * i + 2));
    return out;
}

// Direct mode switched on by the modem page's button, on the simulated controller.
class DirectMode : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        start({sim.portName()});
        frm->pcUser->setTabVisible(5, true);
        frm->pcUser->setCurrentWidget(frm->tsModemDiag);
        ASSERT_TRUE(uitest::switchDirectOn(*frm));
    }
    void TearDown() override
    {
        if (frm && frm->AppFunc->DirectMode()) {
            frm->cmModemDiagConnect->click();
            EXPECT_TRUE(testutil::waitUntil([this] { return frm->AppFunc->State() == CS_READY; }));
        }
        WindowTest::TearDown(); // the window goes before the simulator
    }
    void expectRefusal() { expectBox("Выключите диагностику перед выходом"); }

    sim::ControllerSim sim;
};

TEST_F(DirectMode, AClickOnATabIsRefused)
{
    expectRefusal();
    QTest::mouseClick(frm->pcUser->strip(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsModemDiag);
    EXPECT_EQ(logImage(frm->lvAppLog->rowCount() - 1), 2);
}

TEST_F(DirectMode, TheWheelIsRefused)
{
    expectRefusal();
    QWheelEvent wheel(QPointF(40, 40), frm->pcUser->strip()->mapToGlobal(QPointF(40, 40)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(frm->pcUser->strip(), &wheel);
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsModemDiag);
}

TEST_F(DirectMode, KeysAreRefused)
{
    expectRefusal();
    QTest::keyClick(frm->pcUser->strip(), Qt::Key_Up);
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsModemDiag);
    expectRefusal();
    frm->pcUser->userStep(+1 - 6); // what Ctrl+Shift+Tab and Home ask for
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsModemDiag);
}

TEST_F(DirectMode, TheWindowsPageKeysAreRefused)
{
    // The window's shortcuts, pressed without a desktop that activates the window.
    const auto press = [this](const QKeySequence& key) {
        for (QShortcut* shortcut : frm->findChildren<QShortcut*>())
            if (shortcut->key() == key)
                emit shortcut->activated();
    };
    expectRefusal();
    press(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsModemDiag);
    // The modem page is the last: there is no next page to ask for.
    press(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsModemDiag);
    EXPECT_EQ(shownBoxes.size(), 1u);
}

TEST_F(DirectMode, APageShownByCodeIsNotRefused)
{
    frm->pcUser->setCurrentWidget(frm->tsSettings);
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsSettings);
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(WindowTest, WithoutDirectModeClicksWheelAndKeysChangeThePage)
{
    start({});
    QTest::mouseClick(frm->pcUser->strip(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsStats);
    QTest::keyClick(frm->pcUser->strip(), Qt::Key_Down);
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->Настройка);
    QWheelEvent wheel(QPointF(40, 40), QPointF(40, 40), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(frm->pcUser->strip(), &wheel);
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsEvents);
    // The hidden modem tab is skipped and takes no clicks.
    QTest::keyClick(frm->pcUser->strip(), Qt::Key_End);
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsSettings);
    QTest::mouseClick(frm->pcUser->strip(), Qt::LeftButton, {}, QPoint(40, 5 * 80 + 40));
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsSettings);
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(WindowTest, ExactlyTheSelectedTabIsHighlightedAndTheHiddenOneLeftInBackground)
{
    start({});
    for (int selected : {4, 0, 2}) {
        frm->pcUser->setCurrentIndex(selected);
        const std::vector<QColor> colours = tabColours(*frm);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(colours[size_t(i)], i == selected ? kHighlight : kBackground)
                << "selected " << selected << ", tab " << i;
    }
    // The hidden modem tab draws neither icon nor caption: its whole place is background.
    const QImage strip = frm->pcUser->strip()->grab().toImage();
    for (int y = 400; y < 480; ++y)
        for (int x = 0; x < 90; ++x)
            ASSERT_EQ(strip.pixelColor(x, y), kBackground) << x << "," << y;

    frm->pcUser->setTabVisible(5, true);
    frm->pcUser->setCurrentIndex(5);
    const std::vector<QColor> colours = tabColours(*frm);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(colours[size_t(i)], i == 5 ? kHighlight : kBackground) << i;
}

TEST_F(WindowTest, ATabShowsItsIconAndCaptionWhereTheStripPutsThem)
{
    start({});
    const QImage strip = frm->pcUser->strip()->grab().toImage();
    // Something other than the background inside the icon's box and the caption's line of
    // every visible tab.
    for (int i = 0; i < 5; ++i) {
        const QColor bg = i == 4 ? kHighlight : kBackground;
        bool icon = false, caption = false;
        for (int y = 80 * i + 11; y < 80 * i + 59; ++y)
            for (int x = 21; x < 69; ++x)
                icon = icon || strip.pixelColor(x, y) != bg;
        for (int y = 80 * i + 57; y < 80 * i + 72; ++y)
            for (int x = 0; x < 90; ++x)
                caption = caption || strip.pixelColor(x, y) != bg;
        EXPECT_TRUE(icon) << i;
        EXPECT_TRUE(caption) << i;
    }
}

} // namespace
