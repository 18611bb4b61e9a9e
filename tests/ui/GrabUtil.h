#pragma once

#include "tests/common/FakeDesktop.h"
#include "tests/common/Offscreen.h"
#include "tests/common/Wait.h"
#include "ui/Desktop.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

// What every grab program opens with, and the waits those connected to the simulator share.
namespace grab {

namespace detail {

// Set before the application exists: it picks its platform when it is made.
struct OffscreenUnlessNamed {
    OffscreenUnlessNamed() { testutil::offscreenUnlessNamed(); }
};

} // namespace detail

// The application, offscreen unless the environment names a platform, and the folder the
// pictures go to: the first argument the application leaves, else the current folder; made
// when missing.
class Session : detail::OffscreenUnlessNamed {
public:
    Session(int& argc, char** argv)
        : app(argc, argv), dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."))
    {
        QDir().mkpath(dir);
    }

    QApplication app;
    const QString dir;

    // Where the picture of this name goes.
    QString png(const QString& name) const
    {
        return dir + QLatin1Char('/') + name + QStringLiteral(".png");
    }

    // The widget as it shows once the events waiting (its layout, then its paints) are served.
    void save(QWidget& w, const QString& name) const
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        w.grab().save(png(name));
    }
};

// A desktop whose message boxes are shown as the window shows them and handed to the program
// as pictures, instead of waiting for a person to close them.
inline std::unique_ptr<testutil::FakeDesktop> grabbingBoxes(std::function<void(const QPixmap&)> box)
{
    auto desktop = std::make_unique<testutil::FakeDesktop>();
    desktop->messageBox = [box = std::move(box)](QWidget* owner, const QString& text) {
        const std::unique_ptr<QMessageBox> shown = ui::makeMessageBox(owner, text);
        shown->show();
        QCoreApplication::processEvents();
        box(shown->grab());
    };
    return desktop;
}

// The model back in its ready state within the time given, the events served meanwhile.
inline bool ready(const TfrmMain& w,
                  std::chrono::milliseconds within = std::chrono::milliseconds(5000))
{
    return testutil::waitUntil([&] { return w.AppFunc->State() == CS_READY; }, within);
}

// A connection with the password, ended within the time given; said on stderr otherwise.
inline bool connected(TfrmMain& w, const QString& password, std::chrono::milliseconds within)
{
    if (w.AppFunc->Connect(0, password) == APP_NO_ERR && ready(w, within))
        return true;
    std::fprintf(stderr, "the connection did not end\n");
    return false;
}

} // namespace grab
