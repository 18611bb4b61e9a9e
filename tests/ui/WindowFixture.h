#pragma once

#include "model/AppFunc.h"
#include "tests/common/FakeDesktop.h"
#include "tests/common/Wait.h"
#include "tests/model/ModelFixture.h"
#include "tests/ui/Typing.h"
#include "ui/Desktop.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/uPassEnter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>

// Texts read as texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace uitest {

// Types the password into the open dialog one key at a time and presses OK.
inline void typePassword(TfrmPassEnter& d, const QString& text)
{
    typeText(d.edPass, text);
    ASSERT_EQ(d.edPass->text(), text);
    QTest::mouseClick(d.cmOKPass, Qt::LeftButton);
}

// The main window and the password dialog, started as the program starts them, with every
// message box and file dialog answered by the test. A box or dialog the test did not expect
// fails it, and so does an expected one that never came.
class WindowTest : public ::testing::Test {
protected:
    struct Box {
        QString text;
        std::function<void()> whileOpen; // runs while the box is open
    };

    void TearDown() override
    {
        for (const Box& b : boxes)
            ADD_FAILURE() << "expected message box never shown: " << b.text.toStdString();
        for (size_t i = 0; i < dialogs.size(); ++i)
            ADD_FAILURE() << "expected file dialog never shown";
        if (passAction)
            ADD_FAILURE() << "the password dialog was expected but never shown";
        delete passWatch;
        stop();
    }

    // Starts the program's windows; the port search lists ports.
    void start(const QStringList& ports = {})
    {
        startWith([ports](QStringList& list, const QString&) { list = ports; });
    }
    void startWith(TUSBComm::PortSearch search)
    {
        StartProgram(*qApp, windows, std::move(search), makeDesktop());
    }

    void stop() { windows.reset(); }

    // The desktop the window is handed, and goes with: its boxes and file dialogs answered by
    // the test.
    std::unique_ptr<testutil::FakeDesktop> makeDesktop()
    {
        auto desktop = std::make_unique<testutil::FakeDesktop>();
        desktop->messageBox = [this](QWidget* owner, const QString& text) {
            shownBoxes.push_back(text);
            EXPECT_EQ(owner, frm.get()) << "a box owned by another window";
            if (boxes.empty()) {
                ADD_FAILURE() << "unexpected message box: " << text.toStdString();
                return;
            }
            Box box = std::move(boxes.front());
            boxes.pop_front();
            EXPECT_EQ(text, box.text);
            if (box.whileOpen)
                box.whileOpen();
        };
        desktop->fileDialog = [this](QFileDialog& dialog) -> QString {
            if (dialogs.empty()) {
                ADD_FAILURE() << "unexpected file dialog: " << dialog.objectName().toStdString();
                return {};
            }
            auto answer = std::move(dialogs.front());
            dialogs.pop_front();
            return answer(dialog);
        };
        setUpDesktop(*desktop);
        return desktop;
    }
    // A suite's own answers of the desktop (its spreadsheet application).
    virtual void setUpDesktop(testutil::FakeDesktop& desktop) { Q_UNUSED(desktop); }

    void expectBox(const QString& text, std::function<void()> whileOpen = {})
    {
        boxes.push_back({text, std::move(whileOpen)});
    }

    void answerDialog(std::function<QString(QFileDialog&)> answer)
    {
        dialogs.push_back(std::move(answer));
    }

    // Acts on the password dialog as soon as it is open (its modal loop is running then).
    void whenPasswordAsked(std::function<void(TfrmPassEnter&)> act)
    {
        passAction = std::move(act);
        delete passWatch;
        passWatch = new QTimer;
        QObject::connect(passWatch, &QTimer::timeout, [this] {
            if (!pass || !pass->isVisible() || !passAction)
                return;
            passWatch->stop();
            ++passShown;
            auto act = std::move(passAction);
            passAction = nullptr;
            act(*pass);
        });
        passWatch->start(5);
    }

    // Clicks the connect button and types the password into its dialog; the connection runs
    // on from there.
    void startConnect(const QString& password = QStringLiteral("1234"))
    {
        whenPasswordAsked([password](TfrmPassEnter& d) { typePassword(d, password); });
        QTest::mouseClick(frm->cmSettConnect, Qt::LeftButton);
    }
    // The same, then waits for the connection to end.
    bool connectWith(const QString& password = QStringLiteral("1234"))
    {
        startConnect(password);
        return waitReady();
    }

    bool waitReady(std::chrono::milliseconds deadline = std::chrono::seconds(20)) const
    {
        return testutil::waitUntil([this] { return frm->AppFunc->State() == CS_READY; }, deadline);
    }

    // The texts of the application log, oldest first.
    QStringList logTexts() const
    {
        QStringList out;
        for (int i = 0; i < frm->lvAppLog->rowCount(); ++i)
            out << frm->lvAppLog->item(i).subItems.value(0);
        return out;
    }
    int logImage(int row) const { return frm->lvAppLog->item(row).imageIndex; }

    template <class T> T* child(const QString& name) const
    {
        T* w = frm->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << "no " << name.toStdString();
        return w;
    }

    TProgramWindows windows;
    std::unique_ptr<TfrmMain>& frm = windows.main;
    std::unique_ptr<TfrmPassEnter>& pass = windows.pass;
    std::deque<Box> boxes;
    std::deque<std::function<QString(QFileDialog&)>> dialogs;
    std::vector<QString> shownBoxes;
    std::function<void(TfrmPassEnter&)> passAction;
    QTimer* passWatch = nullptr;
    int passShown = 0;
};

// Tests that run a file dialog: Qt's dialog watches the file system with a thread of its own,
// which ThreadSanitizer cannot follow inside the uninstrumented Qt library.
class SaveDialog : public WindowTest {};

// The name a save dialog proposes (without its folder).
inline QString proposedName(QFileDialog& dialog)
{
    return QFileInfo(dialog.selectedFiles().value(0)).fileName();
}

} // namespace uitest
