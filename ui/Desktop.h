#pragma once

#include "platform/Desktop.h"

#include <QString>

#include <memory>

class QMessageBox;

namespace ui {

// The box of an error message: warning icon, caption "Tarvik", one OK button, plain text
// (the text may carry names from the controller or the disk, never markup).
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& text);

// The desktop the program runs on: Qt's own modal boxes and dialogs, and the desktop's
// default application for .xlsx documents.
class SystemDesktop final : public platform::Desktop {
public:
    void showMessageBox(QWidget* owner, const QString& text) override;
    QString runFileDialog(QFileDialog& dialog) override;
    bool hasSpreadsheetApplication() override;
    QString workbookFolder() override;
    bool openWorkbook(const QString& path) override;
};

} // namespace ui
