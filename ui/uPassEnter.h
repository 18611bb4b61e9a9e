#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class PaintBox;
}

// The device password dialog: created hidden at the start and shown once per connection.
// The password passes from its field to the caller and is never kept here.
class TfrmPassEnter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPassEnter(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edPass = nullptr;
    QPushButton* cmOKPass = nullptr;
    QPushButton* cmCancelPass = nullptr;
    QCheckBox* cbShowPass = nullptr;
    QFrame* Panel1 = nullptr;
    ui::PaintBox* Image1 = nullptr;

    // Shows the dialog modally and returns the text typed; then read IsCanceled.
    QString EnterPass();
    // True when the dialog was last left without its OK button, its loop ended from outside
    // included.
    bool IsCanceled() const { return FIsCanceled; }

    void cmOKPassClick();
    void cmCancelPassClick();
    void cbShowPassClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override; // the close box

private:
    void FormShow();
    bool FIsCanceled = false;
};

// The dialog, reused for every connection (StartProgram, in Program.cpp, creates it).
extern TfrmPassEnter* frmPassEnter;
