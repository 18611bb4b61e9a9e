#pragma once

#include "model/AppFunc.h"
#include "platform/Desktop.h"

#include <memory>

class QApplication;
class TfrmMain;
class TfrmPassEnter;

// The program's two windows, alive from the start to the end of the message loop.
struct TProgramWindows {
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<TfrmPassEnter> pass;
    TProgramWindows();
    ~TProgramWindows();
    // Destroys them: the dialog first, then the main window (which owns it).
    void reset();
};

// Program start up to the message loop: the application's name, the Russian translation of
// Qt's own texts, the main window (which lists the ports) shown, then the password dialog.
// portSearch and desktop are handed to the main window (defaults: the real ones).
void StartProgram(QApplication& app, TProgramWindows& windows, TUSBComm::PortSearch portSearch = {},
                  std::unique_ptr<platform::Desktop> desktop = nullptr);
