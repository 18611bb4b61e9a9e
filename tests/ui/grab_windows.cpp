// Grabs every page of the main window, the statistics task frame and the password dialog to
// PNG files in the folder given, for a person to look at.
#include "tests/ui/GrabUtil.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/uPassEnter.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

int main(int argc, char** argv)
{
    grab::Session grabs(argc, argv);

    TProgramWindows windows;
    StartProgram(grabs.app, windows, [](QStringList& list, const QString&) {
        list << QStringLiteral("/dev/ttyACM0") << QStringLiteral("/dev/ttyACM1");
    });
    TfrmMain& w = *windows.main;
    w.pcUser->setTabVisible(5, true);
    for (int i = 0; i < w.pcUser->count(); ++i) {
        w.pcUser->setCurrentIndex(i);
        grabs.save(w, QStringLiteral("page%1-%2").arg(i).arg(w.pcUser->widget(i)->objectName()));
    }
    w.pcUser->setTabVisible(5, false);
    w.pcUser->setCurrentWidget(w.tsSettings);
    grabs.save(w, QStringLiteral("start"));
    w.Frame21->grab().save(grabs.png(QStringLiteral("frame21")));

    // A standard dialog, to see it speak Russian.
    w.sdSaveTab().selectFile(QStringLiteral("_AppLog.csv"));
    w.sdSaveTab().show();
    QCoreApplication::processEvents();
    w.sdSaveTab().grab().save(grabs.png(QStringLiteral("sdSaveTab")));
    w.sdSaveTab().hide();

    TfrmPassEnter& d = *windows.pass;
    d.show();
    d.edPass->setText(QStringLiteral("1234"));
    QCoreApplication::processEvents();
    d.grab().save(grabs.png(QStringLiteral("passenter")));
    d.hide();
    return 0;
}
