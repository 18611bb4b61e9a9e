#include "link/USBComm.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarvik config application");

    QMainWindow window;
    window.setWindowTitle("Tarvik config application");
    TUSBComm link;
    auto* label = new QLabel(&window);
    label->setMargin(16);
    label->setText(link.CommPorts().join('\n'));
    window.setCentralWidget(label);
    window.resize(640, 400);
    window.show();
    return app.exec();
}
