// The main window: creation, close, the tab strip's handlers, the application log and the two
// save operations.
#include "ui/Unit1.h"

#include "ui/Desktop.h"
#include "ui/Fitting.h"
#include "ui/Unit2.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

TfrmMain* frmMain = nullptr;

namespace {

// The window's inner area as the form gives it: 975 x 625 at (350, 200).
constexpr QRect kFormPlace(350, 200, 975, 625);

// The frame around the inner area until the desktop has framed the window: a usual title
// bar and thin borders.
constexpr QMargins kUsualFrame(1, 32, 1, 1);

// The free area (without panels and docks) of the screen the form's place is on.
QRect freeArea()
{
    const QScreen* screen = QGuiApplication::screenAt(kFormPlace.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : kFormPlace;
}

// Fits the window's whole frame into the screen's free area once more when the window is
// first shown in the desktop's own frame, whose size is known only then.
class FrameFit : public QObject {
public:
    explicit FrameFit(QWidget* window) : QObject(window), window_(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show && window_->windowHandle()
            && !handle_) {
            handle_ = window_->windowHandle();
            handle_->installEventFilter(this);
        } else if (watched == handle_ && event->type() == QEvent::Expose && handle_->isExposed()) {
            handle_->removeEventFilter(this);
            window_->removeEventFilter(this);
            const QMargins frame = handle_->frameMargins();
            if (!frame.isNull()) {
                const QRect place = ui::fitFrame(kFormPlace, frame, freeArea());
                if (place != window_->geometry())
                    window_->setGeometry(place);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    QPointer<QWindow> handle_;
};

} // namespace

TfrmMain::TfrmMain(TUSBComm::PortSearch portSearch, std::unique_ptr<platform::Desktop> desktop,
                   QWidget* parent)
    : QMainWindow(parent), portSearch_(std::move(portSearch)),
      desktop_(desktop ? std::move(desktop) : std::make_unique<ui::SystemDesktop>())
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Настройка контроллера \"Тарвик\""));
    setWindowIcon(ui::programIcon());
    setFont(ui::tahoma(13));

    imTabs = new ui::ImageList(this, QStringLiteral("imTabs"), QSize(48, 48),
                               {QStringLiteral(":/icons/tab-stats.svg"),
                                QStringLiteral(":/icons/tab-params.svg"),
                                QStringLiteral(":/icons/tab-journal.svg"),
                                QStringLiteral(":/icons/tab-sounds.svg"),
                                QStringLiteral(":/icons/tab-connection.svg"),
                                QStringLiteral(":/icons/tab-modem.svg")});
    ilAppLog = new ui::ImageList(this, QStringLiteral("ilAppLog"), QSize(16, 16),
                                 {QStringLiteral(":/icons/log-info.svg"),
                                  QStringLiteral(":/icons/log-warning.svg"),
                                  QStringLiteral(":/icons/log-error.svg"),
                                  QStringLiteral(":/icons/log-refresh.svg")});

    pcUser = new ui::PageControl(this, 90, 80);
    pcUser->setObjectName(QStringLiteral("pcUser"));
    connect(pcUser, &ui::PageControl::currentChanging, this,
            [this](bool& allow) { pcUserChanging(allow); });
    connect(pcUser, &ui::PageControl::tabPaintRequested, this,
            [this](QPainter& canvas, int index, const QRect& rect, bool active) {
                pcUserDrawTab(canvas, index, rect, active);
            });
    setCentralWidget(pcUser);
    const auto page = [this](const QString& name) {
        auto* p = new QWidget;
        p->setObjectName(name);
        pcUser->addPage(p);
        return p;
    };
    tsStats = page(QStringLiteral("tsStats"));
    Настройка = page(QStringLiteral("Настройка"));
    tsEvents = page(QStringLiteral("tsEvents"));
    tsFiles = page(QStringLiteral("tsFiles"));
    tsSettings = page(QStringLiteral("tsSettings"));
    tsModemDiag = page(QStringLiteral("tsModemDiag"));

    // The page control's keys for the next and the previous page, from anywhere in the window
    // (Ctrl+Tab stays with the focus chain: text fields and lists keep it).
    const auto stepKey = [this](const QKeySequence& key, int delta) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, [this, delta] { pcUser->userStep(delta); });
    };
    stepKey(QKeySequence(Qt::CTRL | Qt::Key_PageDown), +1);
    stepKey(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);

    sbMain = new ui::StatusBar(this, {400, 50}, {true, false});
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setFixedHeight(17);
    setStatusBar(sbMain);

    pbCmd = new QProgressBar(this);
    pbCmd->setObjectName(QStringLiteral("pbCmd"));
    pbCmd->setRange(0, 100);
    pbCmd->setTextVisible(false);
    pbCmd->hide();

    timMemoTrim = new QTimer(this);
    timMemoTrim->setObjectName(QStringLiteral("timMemoTrim"));
    timMemoTrim->setInterval(100);
    connect(timMemoTrim, &QTimer::timeout, this, [this] { timMemoTrimTimer(); });

    CreateStatsPage();
    CreateParamsPage();
    CreateJournalPage();
    CreateFilesPage();
    CreateConnectionPage();
    CreateModemPage();

    // The log's time column holds the widest date and time the locale writes.
    lvAppLog->setColumnWidth(0, std::max(lvAppLog->columnWidth(0),
                                         ui::logTimeWidth(*lvAppLog, 0, QLocale())));

    // The form's place and size, with the whole frame (title bar included) inside the
    // screen's free area: moved in where it would reach past it, smaller only where it
    // cannot fit.
    setGeometry(ui::fitFrame(kFormPlace, kUsualFrame, freeArea()));
    new FrameFit(this);

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The model goes first: its link may still report while it shuts its worker down, and it
    // borrows the desktop.
    if (AppFunc) {
        AppFunc->FAppFuncNotify = nullptr;
        AppFunc->FAppFuncOnBuff = nullptr;
        AppFunc.reset();
    }
    // A terminal log still open keeps what was received for it.
    if (hLogSave.fd() != -1)
        CloseLogFile();
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::FormCreate()
{
    AppFunc = std::make_unique<TTarvikConfig>(portSearch_, nullptr, desktop_.get());
    AppFunc->FAppFuncNotify = [this](TAppMsg m, TAppState s, TCmd c, quint32 p) {
        IFNotify(m, s, c, p);
    };
    AppFunc->FAppFuncOnBuff = [this](const QByteArray& buff) { AppFuncOnBuff(buff); };

    TabCaps = {QStringLiteral("Статистика"),  QStringLiteral("Параметры"),
               QStringLiteral("Журнал"),      QStringLiteral("Звуки"),
               QStringLiteral("Подключение"), QStringLiteral("Модем")};

    lvSounds->clear();
    Frame21->cbxStatPeriod->clear();
    mmModemLog->clear();
    edModemSend->clear();

    slRxBuff.clear();
    ModemLogFile.clear();
    hLogSave = platform::UserFile(); // none open: -1

    for (int channel = 1; channel <= 4; ++channel) {
        platform::ListItem row;
        row.caption = QStringLiteral("Канал ") + QString::number(channel);
        row.subItems = {QString(), QString()}; // the sound file and its parameter's number
        lvSounds->addRow(row);
    }

    pcUser->setCurrentWidget(tsSettings);
    pcUser->setTabVisible(pcUser->count() - 1, false);

    lvEvents->raise();

    const TAppResult r = ListPorts();
    if (r == APP_NO_ERR)
        UserMsg(QStringLiteral("Используется порт ") + AppFunc->CurrPort(), UM_INFO);
    else
        TellNoController();
}

void TfrmMain::FormClose()
{
    // Closing is never refused, and nothing is saved; the terminal log gets what was
    // received for it before it closes.
    if (hLogSave.fd() != -1)
        CloseLogFile();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
    // The program ends with the window. A handler that a modal loop returns to after this (the
    // end signals close the window from inside any loop, and end them all) acts no more: the
    // model starts nothing and nothing more is told.
    AppFunc->EndWork();
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Over the status bar, right of its first panel, anchored left, right and bottom.
    pbCmd->setGeometry(402, height() - 15, qMax(0, width() - 402 - 18), 14);
    pbCmd->raise();
}

void TfrmMain::wheelEvent(QWheelEvent* event)
{
    // What no control under the mouse took: each whole notch (120) up or down for the window's
    // handlers; a fine-grained wheel or touchpad adds its small turns up to notches.
    wheelRest_ += event->angleDelta().y();
    bool handled = false;
    for (; wheelRest_ <= -120; wheelRest_ += 120)
        FormMouseWheelDown(handled);
    for (; wheelRest_ >= 120; wheelRest_ -= 120)
        FormMouseWheelUp(handled);
    event->setAccepted(handled);
}

// ---- The tab strip ----------------------------------------------------------------------------

void TfrmMain::pcUserChanging(bool& AllowChange)
{
    AllowChange = !AppFunc->DirectMode();
    if (!AllowChange)
        UserMsg(QStringLiteral("Выключите диагностику перед выходом"), UM_ERROR);
}

void TfrmMain::pcUserDrawTab(QPainter& canvas, int TabIndex, const QRect& Rect, bool Active)
{
    Q_UNUSED(TabIndex);
    Q_UNUSED(Rect);
    Q_UNUSED(Active);
    // The selected tab is the highlighted one, whichever tab the strip asks to draw.
    const int selected = pcUser->currentIndex();
    const int tabHeight = pcUser->tabHeight();
    const int tabWidth = pcUser->tabWidth();
    const int half = (tabHeight - imTabs->size().width()) / 2;

    canvas.setFont(pcUser->font());
    const QFontMetrics metrics(canvas.fontMetrics());
    const auto drawTab = [&](int i, const QColor& brush) {
        const QRect tab = pcUser->tabRect(i);
        imTabs->draw(canvas, tab.left() + half, tabWidth * i + half - 10, i);
        const QString caption = TabCaps.value(i);
        const int textWidth = metrics.horizontalAdvance(caption);
        const QRect text((tab.width() - textWidth) / 2, (i + 1) * tabWidth - 23, textWidth,
                         metrics.height());
        canvas.fillRect(text, brush);
        canvas.setPen(Qt::black);
        canvas.drawText(text, Qt::AlignLeft | Qt::AlignTop, caption);
    };

    const QColor background(191, 217, 255);
    canvas.fillRect(QRect(0, 0, tabHeight + 2, pcUser->height()), background);
    for (int i = 0; i < pcUser->count(); ++i)
        if (i != selected && pcUser->isTabVisible(i))
            drawTab(i, background);
    if (selected < 0)
        return;
    const QColor highlight(255, 251, 191);
    canvas.fillRect(pcUser->tabRect(selected).adjusted(0, 0, 2, 0), highlight);
    drawTab(selected, highlight);
}

// ---- Dialogs, ports, the log and the saves ----------------------------------------------------

QFileDialog* TfrmMain::MakeFileDialog(const char* name, QFileDialog::AcceptMode mode,
                                      const QString& title, const QStringList& filters)
{
    // Qt's own dialog, so that the names and the Russian texts hold on every desktop.
    auto* d = new QFileDialog(this);
    d->setObjectName(QLatin1String(name));
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setAcceptMode(mode);
    d->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                   : QFileDialog::AnyFile);
    d->setWindowTitle(title);
    d->setNameFilters(filters);
    return d;
}

QFileDialog& TfrmMain::sdSaveTab()
{
    if (!sdSaveTab_) {
        sdSaveTab_ = MakeFileDialog("sdSaveTab", QFileDialog::AcceptSave,
                                    QStringLiteral("Сохранить таблицу"),
                                    {QStringLiteral("CSV file (*.csv)")});
        sdSaveTab_->setDefaultSuffix(QStringLiteral("csv"));
    }
    return *sdSaveTab_;
}

QFileDialog& TfrmMain::odDownloadFile()
{
    if (!odDownloadFile_) {
        odDownloadFile_ = MakeFileDialog("odDownloadFile", QFileDialog::AcceptOpen, QString(),
                                         {QStringLiteral("Файл звука (*.wav *.mp3)"),
                                          QStringLiteral("Любой файл (*)")});
        odDownloadFile_->setDefaultSuffix(QStringLiteral("wav"));
    }
    return *odDownloadFile_;
}

QFileDialog& TfrmMain::sdUploadFile()
{
    if (!sdUploadFile_)
        sdUploadFile_ =
            MakeFileDialog("sdUploadFile", QFileDialog::AcceptSave, QStringLiteral("Скачать файл"),
                           {QStringLiteral("Файл (*)")});
    return *sdUploadFile_;
}

QFileDialog& TfrmMain::sdModemLog()
{
    if (!sdModemLog_) {
        sdModemLog_ = MakeFileDialog("sdModemLog", QFileDialog::AcceptSave, QString(),
                                     {QStringLiteral("Text file (*.txt)")});
        sdModemLog_->setOption(QFileDialog::DontConfirmOverwrite);
    }
    return *sdModemLog_;
}

TAppResult TfrmMain::ListPorts()
{
    cbxPortSelect->clear();
    QStringList ports;
    const TAppResult r = AppFunc->ReadPorts(ports);
    // A controller port found but not usable is told with its reason and remedy.
    for (const platform::PortProblem& problem : AppFunc->UnusablePorts())
        UserMsg(AppFunc->PortProblemText(problem), UM_WARNING);
    cbxPortSelect->addItems(ports);
    if (r == APP_NO_ERR) {
        // The port in use when it is listed, otherwise the first.
        const int inUse = int(ports.indexOf(AppFunc->CurrPort()));
        cbxPortSelect->setCurrentIndex(inUse >= 0 ? inUse : 0);
    }
    return r;
}

void TfrmMain::TellNoController()
{
    // A controller port found but not usable was told by the listing, with its reason.
    if (AppFunc->UnusablePorts().empty())
        UserMsg(QStringLiteral(
                    "Контроллер не обнаружен. Проверьте подключение и установку драйвера"),
                UM_INFO);
}

void TfrmMain::UserMsg(const QString& Evt, TUserMsg MsgType)
{
    // Closed, the window has no one to tell: its box would close at once as the program ends.
    if (AppFunc->WorkEnded())
        return;
    platform::ListItem item;
    item.caption = ui::logTime(QLocale(), QDateTime::currentDateTime());
    item.subItems = {Evt};
    item.imageIndex = MsgType == UM_ERROR ? 2 : MsgType == UM_WARNING ? 1 : 0;
    const platform::ListRow row = lvAppLog->addRow(item);
    lvAppLog->setFocusedRow(row);
    lvAppLog->makeVisible(row);
    if (MsgType != UM_ERROR)
        return;
    if (inLinkReceive_)
        QTimer::singleShot(0, this, [this, Evt] { desktop_->showMessageBox(this, Evt); });
    else
        desktop_->showMessageBox(this, Evt);
}

void TfrmMain::SaveDsToFile(TDatasetTable DsTable, const QString& Title, const QString& FileName,
                            const QList<QByteArray>& Fields, const QStringList& Headers)
{
    // Not worth a file name: the model refuses a save of a table it is filling.
    if (AppFunc->ReadingTable(DsTable)) {
        ReportResult(APP_ERR_BUSY);
        return;
    }
    sdSaveTab().selectFile(ui::safeFileName(FileName));
    sdSaveTab().setWindowTitle(Title);
    const QString path = desktop_->runFileDialog(sdSaveTab());
    if (path.isEmpty())
        return;
    // Every failure is said, not only the two file errors: a table not loaded yet or a
    // refused save would otherwise do nothing and say nothing.
    ReportResult(AppFunc->SaveTableToFile(DsTable, path, Fields, Headers));
}

void TfrmMain::SaveLVToCSV(platform::ListView& lv, const QString& Title, const QString& FileName)
{
    sdSaveTab().selectFile(ui::safeFileName(FileName));
    sdSaveTab().setWindowTitle(Title);
    const QString path = desktop_->runFileDialog(sdSaveTab());
    if (path.isEmpty())
        return;
    ReportResult(AppFunc->SaveLVToCSV(lv, path));
}

bool TfrmMain::ReportResult(TAppResult r)
{
    if (r != APP_NO_ERR)
        UserMsg(AppFunc->FormatError(r), UM_ERROR);
    return r == APP_NO_ERR;
}

bool TfrmMain::ReportTextResult(TAppResult r)
{
    if (r != APP_NO_ERR)
        UserMsg(AppFunc->FormatTextError(r), UM_ERROR);
    return r == APP_NO_ERR;
}

void TfrmMain::cmSaveAppLogClick()
{
    SaveLVToCSV(*lvAppLog, QStringLiteral("Сохранить ход работы программы"),
                AppFunc->ReadName() + QStringLiteral("_") + QStringLiteral("AppLog.csv"));
}
