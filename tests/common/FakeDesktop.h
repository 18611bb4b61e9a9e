#pragma once

#include "platform/Desktop.h"

#include <QString>

#include <functional>

namespace testutil {

// A desktop whose answers the test gives. A part left unset answers as a desktop without it
// would: the box closes at once, the dialog is cancelled, there is no spreadsheet
// application, and a workbook is refused.
class FakeDesktop : public platform::Desktop {
public:
    std::function<void(QWidget* owner, const QString& text)> messageBox;
    std::function<QString(QFileDialog& dialog)> fileDialog;
    std::function<bool()> spreadsheet; // asked on the lookup's own thread
    std::function<bool(const QString& path)> open;
    QString folder;

    void showMessageBox(QWidget* owner, const QString& text) override
    {
        if (messageBox)
            messageBox(owner, text);
    }
    QString runFileDialog(QFileDialog& dialog) override
    {
        return fileDialog ? fileDialog(dialog) : QString();
    }
    bool hasSpreadsheetApplication() override { return spreadsheet && spreadsheet(); }
    QString workbookFolder() override { return folder; }
    bool openWorkbook(const QString& path) override { return open && open(path); }
};

} // namespace testutil
