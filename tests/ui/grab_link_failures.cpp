// Grabs what the window says when a controller's port cannot be used, its line never falls
// quiet, a file grew since it was listed, or the controller goes away, for a person to look
// at: the connection page with its warnings and errors, the files page after the fetch, the
// modem page after a failed log write, a refused line and one too long, with a modem that
// never falls silent and after a lost line with a line typed, and each message box:
// build/<preset>/tests/ui/ui_grab_link_failures <folder>
#include "platform/SerialPort.h"
#include "tests/common/FileLimits.h"
#include "tests/common/Wait.h"
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimFiles.h"
#include "tests/ui/GrabUtil.h"
#include "tests/ui/Terminal.h"
#include "tests/ui/Typing.h"
#include "ui/Program.h"
#include "ui/Unit1.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    grab::Session grabs(argc, argv);

    // Each box is grabbed instead of waiting for a person to close it; saved at the end, since
    // one comes while no file may grow (the terminal log's full disk).
    std::vector<QPixmap> boxes;
    auto desktop = grab::grabbingBoxes([&](const QPixmap& box) { boxes.push_back(box); });

    sim::ControllerSim sim;
    sim::SimFiles store(sim);
    store.addFile("song.wav", QByteArray(3000, 'x'));
    store.setListedSize("song.wav", 1000); // it grew since
    QTemporaryDir fetchDir;
    desktop->fileDialog = [&](QFileDialog&) {
        return fetchDir.filePath(QStringLiteral("song.wav"));
    };
    const QString port = sim.portName();
    TProgramWindows windows;
    StartProgram(
        grabs.app, windows,
        [port](QStringList& list, const QString&, std::vector<platform::PortProblem>& unusable) {
            list = QStringList{port};
            unusable = {{QStringLiteral("/dev/ttyACM0"), platform::PortFault::NoAccess, EACCES},
                        {QStringLiteral("/dev/ttyACM1"), platform::PortFault::InUse, EBUSY}};
        },
        std::move(desktop));
    TfrmMain& w = *windows.main;
    const auto save = [&](const char* name) { grabs.save(w, QLatin1String(name)); };

    // Another program holds the controller's port when the connection starts.
    {
        platform::SerialPort other;
        other.setPortName(port);
        other.open();
        if (!grab::connected(w, QStringLiteral("1234"), std::chrono::seconds(10)))
            return 1;
    }
    w.pcUser->setCurrentWidget(w.tsSettings);
    save("failures-connection");

    // A fetch of a file that grew since the list was read.
    w.pcUser->setCurrentWidget(w.tsFiles);
    w.cmFilesRefresh->click();
    grab::ready(w);
    w.lvFiles->setSelected(w.lvFiles->row(0));
    w.cmUpload->click();
    grab::ready(w);
    save("failures-file-grew");

    // The terminal: its log's disk fills up, then the controller is unplugged.
    QTemporaryDir logDir;
    w.ModemLogFile = logDir.filePath(QStringLiteral("term_log.txt"));
    w.edModemLogFile->setText(FileCap(w.ModemLogFile));
    w.cmModemDiagClick();
    if (!uitest::switchDirectOn(w) || w.hLogSave.fd() == -1) {
        std::fprintf(stderr, "the terminal did not start\n");
        return 1;
    }
    {
        testutil::FileSizeLimit full(4);
        sim.send("AT+CSQ\r\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
        testutil::waitUntil([&] { return w.hLogSave.fd() == -1; });
    }
    save("failures-modem-log");
    // A line the controller's code page cannot spell stays to be corrected, its box saying why.
    uitest::typeText(w.edModemSend, QStringLiteral("AT+CMGS=☺"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w.edModemSend, &enter);
    save("failures-modem-refused-line");
    // A paste longer than the port's buffer takes is refused whole and stays, its box saying why.
    w.edModemSend->setText(QString(5000, QLatin1Char('A')));
    QCoreApplication::sendEvent(w.edModemSend, &enter);
    save("failures-modem-long-line");
    w.edModemSend->clear();

    // A modem that never falls silent: switched off and on again while it talks, the terminal
    // shows it; a connection waits for a quiet line in vain and says so.
    QTimer modem;
    modem.setInterval(250);
    QObject::connect(&modem, &QTimer::timeout, [&sim] { sim.send("\r\nRING\r\n"); });
    modem.start();
    w.cmModemDiagConnect->click();
    grab::ready(w);
    w.cmModemDiagConnect->click();
    save("failures-modem-starting"); // the send line waits for the terminal to run
    if (!testutil::waitUntil([&] { return w.edModemSend->isEnabled(); })) {
        std::fprintf(stderr, "the terminal did not start on a talking line\n");
        return 1;
    }
    testutil::waitUntil([&] { return w.mmModemLog->document()->blockCount() >= 12; });
    save("failures-modem-talking");
    w.cmModemDiagConnect->click();
    grab::ready(w);
    w.pcUser->setCurrentWidget(w.tsSettings);
    if (w.AppFunc->Connect(0, QStringLiteral("1234")) != APP_NO_ERR
        || !grab::ready(w, std::chrono::seconds(10)))
        return 1;
    modem.stop();
    save("failures-not-quiet");
    w.pcUser->setCurrentWidget(w.tsModemDiag);
    if (!uitest::switchDirectOn(w))
        return 1;
    // A line typed as the controller goes: only the loss is said, and the line stays.
    uitest::typeText(w.edModemSend, QStringLiteral("ATH"));
    sim.unplug();
    QCoreApplication::sendEvent(w.edModemSend, &enter);
    grab::ready(w);
    save("failures-modem-lost");
    w.pcUser->setCurrentWidget(w.tsSettings);
    save("failures-connection-after");
    w.resize(1366, 768);
    save("failures-connection-1366");
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i].save(grabs.png(QStringLiteral("failures-box%1").arg(i + 1)));
    return 0;
}
