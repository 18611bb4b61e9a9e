// The program as a user meets it: started against the simulated controller, connected through
// the password dialog, and every page walked by its tabs, buttons and lists. With
// TARVIK_GRAB_DIR set, each page is grabbed to a PNG file there, to be looked at.
#include "tests/ui/SimController.h"
#include "tests/ui/Terminal.h"
#include "tests/ui/WindowText.h"

#include "ui/Unit2.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>

namespace {

using uitest::captions;
using uitest::kIntruder;
using uitest::readFile;

using namespace std::chrono_literals;

// Opens a file dialog, so it runs beside the other dialog suites, outside TSan.
class EndToEndDialog : public uitest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        start({sim.portName()});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    }

    // A click on the tab strip, where the user would click: tabs are 80 pixels apart.
    void clickTab(int index)
    {
        QTest::mouseClick(frm->pcUser->strip(), Qt::LeftButton, {}, QPoint(40, index * 80 + 40));
        QCoreApplication::processEvents();
    }

    // The row of lvParams that shows a parameter; -1 when none.
    int paramRow(int parId) const
    {
        return int(captions(*frm->lvParams).indexOf(QString::number(parId)));
    }
    QStringList paramCells(int parId) const
    {
        return frm->lvParams->item(paramRow(parId)).subItems;
    }

    static void doubleClickRow(platform::ListView& lv, int row)
    {
        ASSERT_GE(row, 0);
        lv.makeVisible(lv.row(row));
        QTest::mouseDClick(lv.viewport(), Qt::LeftButton, {}, lv.visualRect(lv.row(row)).center());
    }

    void grab(const QString& name)
    {
        QCoreApplication::processEvents();
        const QString folder = qEnvironmentVariable("TARVIK_GRAB_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        frm->grab().save(folder + "/" + name + ".png");
    }

    sim::ControllerSim sim;
    uitest::SimController controller{sim};
    QTemporaryDir dir;
};

TEST_F(EndToEndDialog, AUserWalksEveryPage)
{
    // ---- Connection ----
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsSettings);
    expectBox(kIntruder);
    ASSERT_TRUE(connectWith());
    EXPECT_EQ(frm->edModel->text(), "TRV-4");
    EXPECT_EQ(frm->edSerialNo->text(), "SN0042");
    EXPECT_EQ(frm->edReadName->text(), "Тир Центральный");
    grab("1-connection");

    // ---- Statistics: the calendar of the first year, its table, then the second year ----
    clickTab(0);
    ASSERT_EQ(frm->pcUser->currentWidget(), frm->tsStats);
    EXPECT_TRUE(frm->Panel3->isHidden());
    EXPECT_GT(frm->Image1->height(), 1000); // a year of month calendars
    grab("2-statistics-calendar");
    QTest::mouseClick(frm->Frame21->rbStatTable, Qt::LeftButton);
    EXPECT_TRUE(frm->lvStat->isVisible());
    EXPECT_EQ(frm->lvStat->rowCount(), 122);
    grab("3-statistics-table");
    frm->Frame21->cbxStatPeriod->setCurrentIndex(1);
    QTest::mouseClick(frm->Frame21->cmStatLoad, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(frm->AppFunc->CurrStatPeriod(), "2024");
    EXPECT_EQ(frm->lvStat->rowCount(), 120);
    EXPECT_EQ(logTexts().last(), "Загружено записей статистики 120");
    QTest::mouseClick(frm->Frame21->rbStatCalendar, Qt::LeftButton);
    grab("4-statistics-2024");

    // ---- Parameters: the price and the case flag written, read back by a new connection ----
    clickTab(1);
    ASSERT_EQ(frm->pcUser->currentWidget(), frm->Настройка);
    ASSERT_EQ(frm->lvParams->rowCount(), 11);
    EXPECT_EQ(paramCells(2), QStringList({"Price", "15", ""}));
    grab("5-parameters");
    for (const auto& [id, value] : {std::pair{2, QString("30")}, std::pair{407, QString("0")}}) {
        doubleClickRow(*frm->lvParams, paramRow(id));
        ASSERT_FALSE(frm->edParamVal->isHidden());
        QTest::keyClicks(frm->edParamVal, value);
        QTest::keyClick(frm->edParamVal, Qt::Key_Return);
    }
    EXPECT_EQ(paramCells(2), QStringList({"Price", "30", "*"}));
    grab("6-parameters-changed");
    QTest::mouseClick(frm->cmParamsSave, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(controller.params.value(2), "30");
    EXPECT_EQ(controller.params.value(407), "0");
    // As the case warning said: with 407 at 0 the next connection warns no more.
    clickTab(4);
    ASSERT_TRUE(connectWith());
    EXPECT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(paramCells(2), QStringList({"Price", "30", ""}));
    EXPECT_EQ(paramCells(407), QStringList({"CaseOpen", "0", ""}));

    // ---- Sounds: channel 4 gets a sound of the store ----
    clickTab(3);
    ASSERT_EQ(frm->pcUser->currentWidget(), frm->tsFiles);
    EXPECT_EQ(frm->lvSounds->item(0).subItems, QStringList({"shot.wav", "120"}));
    doubleClickRow(*frm->lvSounds, 3);
    ASSERT_FALSE(frm->cbxSoundSelect->isHidden());
    QTest::keyClicks(frm->cbxSoundSelect->lineEdit(), "bell.wav");
    QTest::mouseClick(frm->cmSaveSounds, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(controller.params.value(123), "bell.wav");
    EXPECT_EQ(frm->lvSounds->item(3).subItems, QStringList({"bell.wav", "123"}));

    // ---- Journal: a period loaded, both views ----
    clickTab(2);
    ASSERT_EQ(frm->pcUser->currentWidget(), frm->tsEvents);
    ASSERT_EQ(frm->cbxEventPeriod->currentText(), "J2024");
    QTest::mouseClick(frm->cmLoadEvents, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(frm->lvEvents->rowCount(), 40);
    EXPECT_EQ(logTexts().last(), "Загружено записей событий 40");
    grab("7-journal-events");
    QTest::mouseClick(frm->rbEventStats, Qt::LeftButton);
    EXPECT_TRUE(frm->rbEventStats->isChecked());
    EXPECT_GT(frm->lvEventStat->rowCount(), 0);
    grab("8-journal-statistics");

    // ---- Files: a file each way ----
    clickTab(3);
    ASSERT_EQ(frm->pcUser->currentWidget(), frm->tsFiles);
    EXPECT_EQ(captions(*frm->lvFiles), QStringList({"shot.wav", "bell.wav", "readme.txt"}));
    const QByteArray tone(5000, 't');
    const QString local = dir.filePath("tone.wav");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tone);
    }
    answerDialog([&](QFileDialog&) { return local; });
    QTest::mouseClick(frm->cmAddFile, Qt::LeftButton);
    EXPECT_EQ(frm->sbMain->panelText(0), "Загрузка файла " + local);
    grab("9-files-sending");
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(controller.files.data("tone.wav"), tone);
    EXPECT_EQ(captions(*frm->lvFiles),
              QStringList({"shot.wav", "bell.wav", "readme.txt", "tone.wav"}));

    frm->lvFiles->setSelected(frm->lvFiles->row(2));
    const QString fetched = dir.filePath("readme.txt");
    answerDialog([&](QFileDialog& d) {
        EXPECT_EQ(uitest::proposedName(d), "readme.txt");
        return fetched;
    });
    QTest::mouseClick(frm->cmUpload, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(readFile(fetched), "Tarvik\r\n");
    EXPECT_EQ(logTexts().last(), "Скачивание закончено: readme.txt");
    grab("10-files");

    // ---- The modem terminal, recorded ----
    clickTab(4);
    QTest::mouseClick(frm->cmModemDiag, Qt::LeftButton);
    ASSERT_EQ(frm->pcUser->currentWidget(), frm->tsModemDiag);
    const QString log = dir.filePath("term_log.txt");
    answerDialog([&](QFileDialog&) { return log; });
    QTest::mouseClick(frm->cmModemLogChangeFile, Qt::LeftButton);
    const int rows = frm->lvAppLog->rowCount();
    sim.setEcho(true); // the modem answers what it is told
    // The terminal runs once its first report has come; a user waits that moment too.
    ASSERT_TRUE(uitest::switchDirectOn(*frm));
    EXPECT_NE(frm->hLogSave.fd(), -1);
    QTest::keyClicks(frm->edModemSend, "AT");
    QTest::keyClick(frm->edModemSend, Qt::Key_Return);
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->mmModemLog->toPlainText() == "AT "; }));
    // Leaving the page is refused while the terminal runs.
    expectBox("Выключите диагностику перед выходом");
    clickTab(0);
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsModemDiag);
    grab("11-modem");
    QTest::mouseClick(frm->cmModemDiagConnect, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->hLogSave.fd() == -1; }));
    EXPECT_EQ(readFile(log), "AT\r\r\n");
    EXPECT_EQ(frm->lvAppLog->rowCount(), rows + 1); // the refusal only
    clickTab(0);
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsStats);
    EXPECT_EQ(shownBoxes.size(), 2u); // the case warning and the refused page change
}

} // namespace
