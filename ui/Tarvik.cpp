// The program: the main window and the password dialog, until the main window closes.
#include "ui/Program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TProgramWindows windows;
    StartProgram(app, windows);
    return RunProgram(windows);
}
