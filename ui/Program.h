#pragma once

#include "model/AppFunc.h"
#include "platform/Desktop.h"

#include <memory>

class QApplication;
class QSocketNotifier;
class TfrmMain;
class TfrmPassEnter;

// The program's two windows, alive from the start to the end of the message loop.
struct TProgramWindows {
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<TfrmPassEnter> pass;
    // Tells the loop of SIGTERM, SIGINT and SIGHUP while the windows live.
    std::unique_ptr<QSocketNotifier> endSignals;
    TProgramWindows();
    ~TProgramWindows();
    // Destroys them: the dialog first, then the main window (which owns it); then the three
    // signals have their earlier handling again.
    void reset();
};

// Program start up to the message loop: the application's name, the Russian translation of
// Qt's own texts, the main window (which lists the ports) shown, then the password dialog.
// From here SIGTERM, SIGINT and SIGHUP (logging out of the desktop sends them) end the
// program as closing the main window does; one ignored when the program started stays
// ignored. portSearch and desktop are handed to the main window (defaults: the real ones).
void StartProgram(QApplication& app, TProgramWindows& windows, TUSBComm::PortSearch portSearch = {},
                  std::unique_ptr<platform::Desktop> desktop = nullptr);

// The message loop, until the main window closes or one of the three signals comes; then
// the windows go, and the model and the link with them (a fetch's temporary file too).
// Returns the loop's exit code.
int RunProgram(TProgramWindows& windows);
