#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace platform {

// What the program asks of the desktop it runs on: error boxes, file dialogs, and the
// spreadsheet application that shows the workbooks. The window is handed one (the real one
// unless a test hands its own), keeps it for its life and lends it to its model, so a
// stand-in goes with the window it was handed to.
class Desktop {
public:
    virtual ~Desktop() = default;

    // An error box owned by owner, modal; returns when the user has closed it.
    virtual void showMessageBox(QWidget* owner, const QString& text) = 0;
    // Runs a file dialog modally: the chosen path, or an empty text when cancelled.
    virtual QString runFileDialog(QFileDialog& dialog) = 0;

    // Whether the desktop has a default application for .xlsx documents. Its answer may take
    // seconds, so it is asked only on a SpreadsheetLookup's own thread, one ask at a time.
    virtual bool hasSpreadsheetApplication() = 0;
    // The private folder workbooks are written to; empty: one under the user's runtime
    // folder (see privateWorkbookFolder).
    virtual QString workbookFolder() = 0;
    // Hands a written workbook to that application; false when the desktop refused it.
    virtual bool openWorkbook(const QString& path) = 0;
};

} // namespace platform
