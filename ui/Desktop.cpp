/*
 * Backs the program's desktop calls with Qt: modal warning boxes and file dialogs, with the
 * spreadsheet check and document opening left to platform helpers.
 */
#include "ui/Desktop.h"

#include "platform/Workbook.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ui {

// The caller owns the box; showMessageBox runs it modally and deletes it as soon as exec returns.
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Tarvik"), text,
                                             QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    return box;
}

void SystemDesktop::showMessageBox(QWidget* owner, const QString& text)
{
    makeMessageBox(owner, text)->exec();
}

QString SystemDesktop::runFileDialog(QFileDialog& dialog)
{
    // A rejected dialog gives an empty path; an accepted one gives its first selected file, or an
    // empty path if none is selected.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

bool SystemDesktop::hasSpreadsheetApplication()
{
    return platform::desktopHasSpreadsheetApplication();
}

QString SystemDesktop::workbookFolder()
{
    return {}; // the default private folder
}

bool SystemDesktop::openWorkbook(const QString& path)
{
    return platform::openOnDesktop(path);
}

} // namespace ui
