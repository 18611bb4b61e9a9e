// Grabs every page of the main window, the statistics task frame, a long status text and the
// password dialog to PNG files in the folder given, for a person to look at.
#include "tests/ui/GrabUtil.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/uPassEnter.h"

#include <QFileDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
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

    // A transfer's text wider than its panel: drawn as far as it fits with the file's name at
    // its end, and whole in the tooltip.
    w.pcUser->setCurrentWidget(w.tsFiles);
    w.sbMain->setPanelText(0, QStringLiteral("Загрузка файла /home/club/Документы/Звуки для тира/"
                                             "Сезон 2024 - новые/выстрел дальний.wav"));
    w.pbCmd->setValue(40);
    w.pbCmd->show();
    grabs.save(w, QStringLiteral("status-long"));
    w.sbMain->grab().save(grabs.png(QStringLiteral("status-long-bar")));
    if (ui::StatusPanel* panel = w.sbMain->findChildren<ui::StatusPanel*>().value(0)) {
        QHelpEvent help(QEvent::ToolTip, QPoint(200, 8), panel->mapToGlobal(QPoint(200, 8)));
        QCoreApplication::sendEvent(panel, &help);
        QCoreApplication::processEvents();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                top->grab().save(grabs.png(QStringLiteral("status-long-tooltip")));
    }
    w.sbMain->setPanelText(0, QString());
    w.pbCmd->hide();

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
    // Tab to "Отмена": it becomes the button Enter presses.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(d.edPass, &tab);
    QCoreApplication::sendEvent(d.cmOKPass, &tab);
    QCoreApplication::processEvents();
    d.grab().save(grabs.png(QStringLiteral("passenter-cancel-focused")));
    d.hide();
    return 0;
}
