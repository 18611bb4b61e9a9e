// Start time: from the process start to the main window shown with the port listing done,
// against a bare QMainWindow doing nothing. Each round starts both as new processes (this
// program with --child) and takes the median of the rounds.
//
//   bench_start [rounds]
#include "bench/BenchTiming.h"
#include "tests/common/Offscreen.h"
#include "ui/Program.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Prints the time since t0 when the window has painted for the first time, and leaves at
// once: tearing the program down is no part of its start.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(long long t0) : t0_(t0) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            std::printf("%.3f\n", double(nowNs() - t0_) / 1e6);
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }

private:
    long long t0_;
};

int child(int argc, char** argv, bool tarvik, long long t0)
{
    QApplication app(argc, argv);
    FirstPaint painted(t0);
    if (tarvik) {
        TProgramWindows windows;
        StartProgram(app, windows); // lists the ports before the window is shown
        QWidget* main = QApplication::activeWindow();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                main = w;
        main->installEventFilter(&painted);
        return QApplication::exec();
    }
    QMainWindow window;
    window.installEventFilter(&painted);
    window.show();
    return QApplication::exec();
}

// Runs one child; its start-to-paint time in milliseconds, or a negative value on failure.
double runChild(const char* self, const char* kind)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string t0 = std::to_string(nowNs());
    const char* args[] = {self, "--child", kind, t0.c_str(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[64];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    close(out[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return text.empty() ? -1 : std::atof(text.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, std::strcmp(argv[2], "tarvik") == 0, std::atoll(argv[3]));

    testutil::offscreenUnlessNamed(); // the children inherit it
    const int rounds = benchtiming::roundsArg(argc, argv, 15);
    std::vector<double> bare, tarvik;
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(runChild("/proc/self/exe", "bare"));
        tarvik.push_back(runChild("/proc/self/exe", "tarvik"));
        if (bare.back() < 0 || tarvik.back() < 0) {
            std::fprintf(stderr, "a child failed to report its start\n");
            return 1;
        }
    }
    const double b = benchtiming::median(bare), t = benchtiming::median(tarvik);
    std::printf("start to shown window (median of %d, %s platform)\n", rounds,
                getenv("QT_QPA_PLATFORM"));
    std::printf("  bare QMainWindow: %8.1f ms\n", b);
    std::printf("  Tarvik window:    %8.1f ms (port listing included)\n", t);
    std::printf("  ratio:            %8.2f\n", b > 0 ? t / b : 0.0);
    return 0;
}
