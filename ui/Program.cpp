#include "ui/Program.h"

#include "ui/Unit1.h"
#include "ui/Widgets.h"
#include "ui/uPassEnter.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <csignal>

static void initIcons()
{
    Q_INIT_RESOURCE(icons);
}

TProgramWindows::TProgramWindows() = default;

TProgramWindows::~TProgramWindows()
{
    reset();
}

void TProgramWindows::reset()
{
    frmPassEnter = nullptr;
    pass.reset();
    main.reset();
}

void StartProgram(QApplication& app, TProgramWindows& windows, TUSBComm::PortSearch portSearch,
                  std::unique_ptr<platform::Desktop> desktop)
{
    // A write past the user's file-size limit then fails with EFBIG, and the failed save,
    // fetch or log write is reported, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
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
