#pragma once

#include "model/AppFunc.h"
#include "platform/Desktop.h"
#include "platform/ListView.h"
#include "platform/LocalFile.h"
#include "ui/TabStrip.h"
#include "ui/Widgets.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSplitter;
class QTimer;
class TfrxStatTasks;
namespace ui {
class InPlaceEditor;
}

// The main window. Its code is spread over files by page: MainWindow.cpp (creation, the tab
// strip's handlers, log, saves), ConnectionPage.cpp, StatsPage.cpp, ParamsPage.cpp,
// JournalPage.cpp, FilesPage.cpp with SoundsPanel.cpp (its upper part), ModemPage.cpp and
// Dispatch.cpp (the model's notifications).
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // portSearch is handed to the model's link (default: the udev search); desktop is kept for
    // the window's life and lent to the model (default: the real one).
    explicit TfrmMain(TUSBComm::PortSearch portSearch = {},
                      std::unique_ptr<platform::Desktop> desktop = nullptr,
                      QWidget* parent = nullptr);
    ~TfrmMain() override;

    // ---- Fields ---------------------------------------------------------------------------------
    std::unique_ptr<TTarvikConfig> AppFunc;
    QStringList TabCaps;
    QStringList slRxBuff;
    platform::UserFile hLogSave; // the terminal log; its fd() is -1 when none is open
    QString ModemLogFile;

    // ---- Window ---------------------------------------------------------------------------------
    ui::PageControl* pcUser = nullptr;
    QWidget* tsStats = nullptr;
    QWidget* Настройка = nullptr;
    QWidget* tsEvents = nullptr;
    QWidget* tsFiles = nullptr;
    QWidget* tsSettings = nullptr;
    QWidget* tsModemDiag = nullptr;
    ui::StatusBar* sbMain = nullptr;
    QProgressBar* pbCmd = nullptr;
    QTimer* timMemoTrim = nullptr;
    ui::ImageList* ilAppLog = nullptr;
    ui::ImageList* imTabs = nullptr;
    // The file dialogs, each made when first used: a dialog watches the file system with a
    // thread of its own, which a window that never saves has no need of.
    QFileDialog& sdSaveTab();
    QFileDialog& odDownloadFile();
    QFileDialog& sdUploadFile();
    QFileDialog& sdModemLog();

    // ---- Statistics page ------------------------------------------------------------------------
    platform::ListView* lvStat = nullptr;
    QScrollArea* sbStats = nullptr;
    ui::PaintBox* Image1 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* lbNoData = nullptr; // the panel's text
    QPushButton* cmConnect2 = nullptr;
    QSplitter* splUser = nullptr;
    TfrxStatTasks* Frame21 = nullptr;

    // ---- Parameters page ------------------------------------------------------------------------
    platform::ListView* lvParams = nullptr;
    platform::ListRow lviParamEditItem; // the row the value editor writes to
    QLineEdit* edParamVal = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* cmParamsSave = nullptr;
    QPushButton* cmParamsRevert = nullptr;
    QPushButton* cmSaveSettingsToFile = nullptr;

    // ---- Journal page ---------------------------------------------------------------------------
    platform::ListView* lvEvents = nullptr;
    platform::ListView* lvEventStat = nullptr;
    QFrame* pnlEvents = nullptr;
    QComboBox* cbxEventPeriod = nullptr;
    QPushButton* cmLoadEvents = nullptr;
    QPushButton* cmDeleteBrokenEvts = nullptr;
    QPushButton* cmSaveEvents = nullptr;
    QGroupBox* rgEventView = nullptr;
    QRadioButton* rbEventReport = nullptr;
    QRadioButton* rbEventStats = nullptr;

    // ---- Sounds and files page ------------------------------------------------------------------
    ui::HeadingBand* shSounds = nullptr;
    QLabel* lbSounds = nullptr;
    platform::ListView* lvSounds = nullptr;
    platform::ListRow lviSoundsEditItem; // the row the sound chooser writes to
    QComboBox* cbxSoundSelect = nullptr;
    QPushButton* cmSaveSounds = nullptr;
    ui::HeadingBand* shFiles = nullptr;
    QLabel* lbFiles = nullptr;
    platform::ListView* lvFiles = nullptr;
    QPushButton* cmAddFile = nullptr;
    QPushButton* cmUpload = nullptr;
    QPushButton* cmFilesRefresh = nullptr;

    // ---- Connection page ------------------------------------------------------------------------
    platform::ListView* lvAppLog = nullptr;
    QFrame* Panel2 = nullptr;
    QComboBox* cbxPortSelect = nullptr;
    QPushButton* cmEnumPorts = nullptr;
    QPushButton* cmSettConnect = nullptr;
    QGroupBox* gbControllerID = nullptr;
    QLineEdit* edModel = nullptr;
    QLineEdit* edSerialNo = nullptr;
    QLineEdit* edReadName = nullptr;
    QPushButton* cmSaveAppLog = nullptr;
    QPushButton* cmModemDiag = nullptr;

    // ---- Modem page -----------------------------------------------------------------------------
    QPlainTextEdit* mmModemLog = nullptr;
    QLineEdit* edModemSend = nullptr;
    QFrame* Panel4 = nullptr;
    QPushButton* cmModemDiagConnect = nullptr;
    QPushButton* cmModemRecord = nullptr;
    QLineEdit* edModemLogFile = nullptr;
    QPushButton* cmModemLogChangeFile = nullptr;

    // ---- Window operations ----------------------------------------------------------------------
    void UserMsg(const QString& Evt, TUserMsg MsgType);
    void SaveDsToFile(TDatasetTable DsTable, const QString& Title, const QString& FileName,
                      const QList<QByteArray>& Fields, const QStringList& Headers);
    void SaveLVToCSV(platform::ListView& lv, const QString& Title, const QString& FileName);
    void pcUserChanging(bool& AllowChange);
    void pcUserDrawTab(QPainter& canvas, int TabIndex, const QRect& Rect, bool Active);

    // ---- Model callbacks ------------------------------------------------------------------------
    void IFNotify(TAppMsg AppMsg, TAppState State, TCmd Cmd, quint32 Progress);
    void AppFuncOnBuff(const QByteArray& buff);

    // ---- Connection page ------------------------------------------------------------------------
    void cmSaveAppLogClick();
    void cmEnumPortsClick();
    void cmSettConnectClick();
    void cmConnect2Click();
    void ConnectUSB();

    // ---- Statistics page ------------------------------------------------------------------------
    void Frame21rbStatCalendarClick();
    void Frame21rbStatTableClick();
    void Frame21cmStatConnectClick();
    void Frame21cmSaveStatToFileClick();
    void Frame21cmExcelExportClick();
    void Frame21cbShowErrorsClick();
    // A wheel turn that reaches the window itself; Handled false leaves it unhandled.
    void FormMouseWheelDown(bool& Handled);
    void FormMouseWheelUp(bool& Handled);
    // A wheel step over the calendar's scroll box.
    void sbStatsMouseWheelDown(bool& Handled);
    void sbStatsMouseWheelUp(bool& Handled);
    void Image1Paint(QPainter& canvas);
    void Image1Click();
    void FillStat();

    // ---- Parameters page ------------------------------------------------------------------------
    void lvParamsDblClick();
    void lvParamsSelectItem(platform::ListRow Item, bool Selected);
    // A character typed in the editor; a handler that sets Key to 0 has taken it.
    void edParamValKeyPress(QChar& Key);
    void cmParamsSaveClick();
    void cmParamsRevertClick();
    void cmSaveSettingsToFileClick();
    // Fills the parameters and the channels' sounds.
    void FillParams();

    // ---- Sounds panel ---------------------------------------------------------------------------
    void lvSoundsDblClick();
    void lvSoundsSelectItem(platform::ListRow Item, bool Selected);
    void cbxSoundSelectKeyPress(QChar& Key);
    void cmSaveSoundsClick();

    // ---- Journal page ---------------------------------------------------------------------------
    void lvEventsData(platform::ListItem& Item);
    void cmLoadEventsClick();
    void cmDeleteBrokenEvtsClick();
    void cmSaveEventsClick();
    void rbEventReportClick();
    void rbEventStatsClick();
    void FillEvents();
    void FillEventStatistics();

    // ---- Files page -----------------------------------------------------------------------------
    void cmAddFileClick();
    void cmUploadClick();
    void cmFilesRefreshClick();
    void FillFiles();

    // ---- Modem page -----------------------------------------------------------------------------
    void cmModemDiagClick();
    void cmModemDiagConnectClick();
    // A character typed in the send line; Enter sends the line (Key then becomes 0).
    void edModemSendKeyPress(QChar& Key);
    void cmModemRecordClick();
    void cmModemLogChangeFileClick();
    platform::UserFile OpenLogfile(const QString& FileName);
    void CloseLogFile();
    void timMemoTrimTimer();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void FormCreate();
    void FormClose();

    // The layout of each page, with its controls bound to their handlers.
    void CreateStatsPage();
    void CreateParamsPage();
    void CreateJournalPage();
    void CreateFilesPage();
    void CreateSoundsPanel(QGridLayout& grid); // the files page's upper part
    void CreateConnectionPage();
    void CreateModemPage();
    QFileDialog* MakeFileDialog(const char* name, QFileDialog::AcceptMode mode,
                                const QString& title, const QStringList& filters);

    // Reports a failed result as an error (its text, the log row, the box); true when none.
    bool ReportResult(TAppResult r);
    // The same for a result of a text handed to the model (a parameter's value, a terminal
    // line): a refused text is reported with what is wrong with it.
    bool ReportTextResult(TAppResult r);

    // The port listing shared by the start, the port button and the connect button.
    TAppResult ListPorts();
    // After a listing that found no controller port: the user is told so.
    void TellNoController();

    // A connection accepted: every page that shows a controller's data back to its look
    // before any connection, each by its own step below.
    void ForgetController();
    // The statistics page without a period: the panel with its text over the empty calendar,
    // its button offering the connection page or not, the table empty, nothing to save or
    // export.
    void ShowStatPanel(const QString& text, bool offerConnect);
    void EmptyStatistics();
    void EmptyParams();
    void EmptySounds();
    void EmptyJournal();
    // FillParams without the report of its result.
    TAppResult RefillParams();

    // The two in-place editors of the parameter lists: commit (the value editor reports its
    // own error; the chooser's result is reported by its caller), close without a commit.
    void CommitParamEdit();
    TAppResult CommitSoundChoice();
    void CloseParamEditors();
    // The value editor's text handed to the model for the row it was opened on, the row
    // marked when the model takes it; the editor is left as it is.
    TAppResult AssignParamEdit();

    // The notification dispatch, one step per state that acts, named after it (CS_READLOG:
    // OnReadLog); the other states do nothing.
    void OnInitEnum(TAppMsg AppMsg, TCmd Cmd, quint32 Progress);
    void OnInitReadFields(TAppMsg AppMsg);
    void OnInitReadStat(TAppMsg AppMsg, quint32 Progress);
    void OnReadStat(TAppMsg AppMsg, quint32 Progress);
    void OnReadLog(TAppMsg AppMsg, quint32 Progress);
    void OnSetField(TAppMsg AppMsg);
    void OnEnumFiles(TAppMsg AppMsg, quint32 Progress);
    void OnDownload(TAppMsg AppMsg, quint32 Progress);
    void OnUploadFile(TAppMsg AppMsg, quint32 Progress);
    void OnDirect(TAppMsg AppMsg);
    // Their shared steps: the end of a statistics read and of direct mode, a transfer's report.
    void ShowStatistics();
    void EndDirectMode();
    void TransferReport(TAppMsg AppMsg, quint32 Progress, const QString& finishText,
                        const QString& errorText);

    // Shows and logs every received piece still queued (the flush without its last step).
    void FlushRxBuff();
    // A write or close of the terminal log failed: recording stops, and the error is said.
    void LogFileFailed();
    // Takes a log just opened as the terminal's, unless the terminal has ended meanwhile (then
    // the log is closed again); the record button follows.
    void KeepLogIfOn(platform::UserFile handle);

    TUSBComm::PortSearch portSearch_;
    // The boxes, file dialogs and spreadsheet application; the model borrows it.
    std::unique_ptr<platform::Desktop> desktop_;
    ui::InPlaceEditor* paramEditor_ = nullptr; // edParamVal on its row
    ui::InPlaceEditor* soundEditor_ = nullptr; // cbxSoundSelect on its row
    int wheelRest_ = 0;                        // the window's wheel angle short of a whole step
    QFileDialog* sdSaveTab_ = nullptr;
    QFileDialog* odDownloadFile_ = nullptr;
    QFileDialog* sdUploadFile_ = nullptr;
    QFileDialog* sdModemLog_ = nullptr;
    QElapsedTimer rxFirstPiece_; // since the oldest piece in slRxBuff arrived
    // The link's receive handler is running (it hands the window received text): no modal
    // loop may open now, since it would run that handler again before it has returned.
    bool inLinkReceive_ = false;
};

// The program's main window (StartProgram, in Program.cpp, creates the two windows).
extern TfrmMain* frmMain;
