// Grabs every page of the main window, the statistics task frame and the password dialog to
// PNG files in the folder given, for a person to look at.
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/uPassEnter.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);

    TProgramWindows windows;
    StartProgram(app, windows, [](QStringList& list, const QString&) {
        list << QStringLiteral("/dev/ttyACM0") << QStringLiteral("/dev/ttyACM1");
    });
    TfrmMain& w = *windows.main;
    w.pcUser->setTabVisible(5, true);
    for (int i = 0; i < w.pcUser->count(); ++i) {
        w.pcUser->setCurrentIndex(i);
        QCoreApplication::processEvents();
        w.grab().save(
            dir + QStringLiteral("/page%1-%2.png").arg(i).arg(w.pcUser->widget(i)->objectName()));
    }
    w.pcUser->setTabVisible(5, false);
    w.pcUser->setCurrentWidget(w.tsSettings);
    QCoreApplication::processEvents();
    w.grab().save(dir + QStringLiteral("/start.png"));
    w.Frame21->grab().save(dir + QStringLiteral("/frame21.png"));

    // A standard dialog, to see it speak Russian.
    w.sdSaveTab().selectFile(QStringLiteral("_AppLog.csv"));
    w.sdSaveTab().show();
    QCoreApplication::processEvents();
    w.sdSaveTab().grab().save(dir + QStringLiteral("/sdSaveTab.png"));
    w.sdSaveTab().hide();

    TfrmPassEnter& d = *windows.pass;
    d.show();
    d.edPass->setText(QStringLiteral("1234"));
    QCoreApplication::processEvents();
    d.grab().save(dir + QStringLiteral("/passenter.png"));
    d.hide();
    return 0;
}
