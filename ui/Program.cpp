#include "ui/Program.h"

#include "ui/Unit1.h"
#include "ui/Widgets.h"
#include "ui/uPassEnter.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTranslator>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

static void initIcons()
{
    Q_INIT_RESOURCE(icons);
}

namespace {

// Asked to end from outside (logging out of the desktop sends these), the program ends as
// when its window closes.
constexpr std::array<int, 3> kEndSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler writes each signal's number here and the loop reads it. Made once and kept for
// the process's life: a handler that runs late, on any thread, never writes to a descriptor
// closed meanwhile.
int gEndPipe[2] = {-1, -1};

// How each signal was handled before the program took it over.
std::array<struct sigaction, kEndSignals.size()> gEarlier{};
std::array<bool, kEndSignals.size()> gTaken{};

extern "C" void onEndSignal(int sig)
{
    // Nothing but what a handler may do: the number into the pipe.
    const int saved = errno;
    const char number = char(sig);
    (void)!::write(gEndPipe[1], &number, 1);
    errno = saved;
}

// The last signal read from the pipe; 0 when none was waiting.
int takeEndSignal()
{
    int sig = 0;
    char number = 0;
    while (::read(gEndPipe[0], &number, 1) == 1)
        sig = number;
    return sig;
}

void takeOverEndSignals()
{
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kEndSignals.size(); ++i) {
        struct sigaction earlier {};
        // One ignored when the program started (nohup) stays ignored.
        if (gTaken[i] || ::sigaction(kEndSignals[i], nullptr, &earlier) != 0
            || earlier.sa_handler == SIG_IGN)
            continue;
        gTaken[i] = ::sigaction(kEndSignals[i], &action, &gEarlier[i]) == 0;
    }
}

void giveBackEndSignals()
{
    for (size_t i = 0; i < kEndSignals.size(); ++i) {
        if (gTaken[i])
            ::sigaction(kEndSignals[i], &gEarlier[i], nullptr);
        gTaken[i] = false;
    }
}

void endOnSignal(TProgramWindows& windows)
{
    const int sig = takeEndSignal();
    if (sig == 0)
        return;
    // No loop runs that could end (a test serving events itself): the signal does what it
    // did before.
    if (QThread::currentThread()->loopLevel() == 0) {
        giveBackEndSignals();
        ::raise(sig);
        return;
    }
    // As the user closes it (the terminal log gets what was received for it), and the loop
    // ends even where a modal box or dialog runs its own.
    if (windows.main)
        windows.main->close();
    QCoreApplication::exit(0);
}

} // namespace

TProgramWindows::TProgramWindows() = default;

TProgramWindows::~TProgramWindows()
{
    reset();
}

void TProgramWindows::reset()
{
    // A signal from here on waits in the pipe: the windows are going anyway.
    const bool signalsTaken = endSignals != nullptr;
    endSignals.reset();
    frmPassEnter = nullptr;
    pass.reset();
    main.reset();
    if (signalsTaken)
        giveBackEndSignals();
}

void StartProgram(QApplication& app, TProgramWindows& windows, TUSBComm::PortSearch portSearch,
                  std::unique_ptr<platform::Desktop> desktop)
{
    // A write past the user's file-size limit then fails with EFBIG, and the failed save,
    // fetch or log write is reported, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!windows.endSignals
        && (gEndPipe[0] >= 0 || ::pipe2(gEndPipe, O_NONBLOCK | O_CLOEXEC) == 0)) {
        takeEndSignal(); // one that came after an earlier run's windows went
        windows.endSignals = std::make_unique<QSocketNotifier>(gEndPipe[0], QSocketNotifier::Read);
        QObject::connect(windows.endSignals.get(), &QSocketNotifier::activated,
                         [&windows] { endOnSignal(windows); });
        takeOverEndSignals();
    }
    initIcons();
    // The title is the application's name: a display name would be appended to every caption.
    QApplication::setApplicationName(QStringLiteral("Tarvik config application"));
    QApplication::setWindowIcon(ui::programIcon());

    // The program speaks Russian, the standard dialogs and buttons included.
    auto* qtTexts = new QTranslator(&app);
    if (qtTexts->load(QStringLiteral("qtbase_ru"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTexts);

    windows.main = std::make_unique<TfrmMain>(std::move(portSearch), std::move(desktop));
    frmMain = windows.main.get();
    windows.main->show();

    windows.pass = std::make_unique<TfrmPassEnter>(windows.main.get());
    frmPassEnter = windows.pass.get();
}

int RunProgram(TProgramWindows& windows)
{
    const int code = QApplication::exec();
    windows.reset();
    return code;
}
