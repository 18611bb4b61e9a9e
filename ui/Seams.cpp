/*
 * Keeps one message box runner and one file dialog runner in function-local statics. The setters
 * replace them, and the show functions check them on every call. An empty runner falls back to a
 * real modal exec.
 */
#include "ui/Seams.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ui {
namespace {

MessageBoxRunner& boxRunner()
{
    static MessageBoxRunner runner;
    return runner;
}

FileDialogRunner& dialogRunner()
{
    static FileDialogRunner runner;
    return runner;
}

} // namespace

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Tarvik"), text,
                                             QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    return box;
}

void setMessageBoxRunner(MessageBoxRunner runner)
{
    boxRunner() = std::move(runner);
}

void setFileDialogRunner(FileDialogRunner runner)
{
    dialogRunner() = std::move(runner);
}

void showMessageBox(QWidget* owner, const QString& text)
{
    // A copy: a test may replace the runner while a box is open.
    if (const MessageBoxRunner runner = boxRunner()) {
        runner(owner, text);
        return;
    }
    // The temporary box is destroyed at the end of this statement, after exec returns.
    makeMessageBox(owner, text)->exec();
}

QString runFileDialog(QFileDialog& dialog)
{
    if (const FileDialogRunner runner = dialogRunner())
        return runner(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty string when nothing is selected, the same result as a cancelled
    // dialog.
    return dialog.selectedFiles().value(0);
}

} // namespace ui
