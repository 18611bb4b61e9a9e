#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Offscreen, on the screen of a common laptop (offscreen's own, 800 x 800, is narrower
    // than the window).
    QTemporaryDir dir;
    QFile screens(dir.filePath("screens.json"));
    if (dir.isValid() && screens.open(QIODevice::WriteOnly)
        && screens.write(
               R"({"screens":[{"name":"laptop","x":0,"y":0,"width":1366,"height":768,"logicalDpi":96}]})")
               > 0) {
        screens.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
