// Grabs the window as it fits the desktop it runs on (the screen and the locale of the
// environment) to PNG files in the folder given: the log with long messages and the tooltip
// of a cut one, the journal's statistics with its column titles, and every page at the size
// of the screen's free area.
#include "tests/ui/GrabUtil.h"
#include "ui/Program.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QToolTip>

namespace {

// The window with the tooltip shown over it, where the desktop would show it.
QImage withTooltip(QWidget& w)
{
    QImage image = w.grab().toImage();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) {
            QPainter p(&image);
            p.drawPixmap(w.mapFromGlobal(top->pos()), top->grab());
        }
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    grab::Session grabs(argc, argv);

    TProgramWindows windows;
    StartProgram(grabs.app, windows, [](QStringList& list, const QString&) { list.clear(); });
    TfrmMain& w = *windows.main;
    const auto save = [&](const QImage& image, const QString& name) {
        image.save(grabs.png(name));
    };
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };

    w.UserMsg(QStringLiteral("Используется порт /dev/ttyACM0"), UM_INFO);
    w.UserMsg(QStringLiteral(
                  "Ошибка загрузки журана: Запрос отменен, контроллер не готов или не подключен"),
              UM_WARNING);
    w.UserMsg(QStringLiteral("Чтение данных..."), UM_INFO);
    settle();
    // The tooltip over the cut message.
    platform::ListView& log = *w.lvAppLog;
    const QRect row = log.visualRect(log.row(2));
    const QPoint at(log.columnWidth(0) + 200, row.center().y());
    QHelpEvent help(QEvent::ToolTip, at, log.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(log.viewport(), &help);
    settle();
    save(withTooltip(w), QStringLiteral("log-tooltip"));
    QToolTip::hideText();

    w.pcUser->setCurrentWidget(w.tsEvents);
    w.rbEventStats->click();
    settle();
    save(w.grab().toImage(), QStringLiteral("journal-statistics-titles"));
    w.rbEventReport->click();

    // Every page at the size of the screen's free area.
    const QRect free = w.screen()->availableGeometry();
    w.setGeometry(free.adjusted(1, 32, -1, -1));
    w.pcUser->setTabVisible(5, true);
    for (int i = 0; i < w.pcUser->count(); ++i) {
        w.pcUser->setCurrentIndex(i);
        settle();
        save(w.grab().toImage(),
             QStringLiteral("wide-page%1-%2").arg(i).arg(w.pcUser->widget(i)->objectName()));
    }
    return 0;
}
