#pragma once

#include <QString>

#include <functional>
#include <memory>

class QFileDialog;
class QMessageBox;
class QWidget;

// Message boxes and file dialogs go through these two seams, so that window tests can answer
// them (and notice a box nobody expected) without a modal loop waiting for a person.
namespace ui {

// The box of an error message: warning icon, caption "Tarvik", one OK button, plain text
// (the text may carry names from the controller or the disk, never markup).
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& text);

// Shows an error message box modally; returns when the user closed it.
using MessageBoxRunner = std::function<void(QWidget* owner, const QString& text)>;
// Runs a file dialog modally; returns the chosen path, or an empty text when cancelled.
using FileDialogRunner = std::function<QString(QFileDialog& dialog)>;

// An empty runner restores the real modal dialogs.
void setMessageBoxRunner(MessageBoxRunner runner);
void setFileDialogRunner(FileDialogRunner runner);

void showMessageBox(QWidget* owner, const QString& text);
QString runFileDialog(QFileDialog& dialog);

} // namespace ui
