#pragma once

#include "link/USBComm.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

// The model's state.
enum TAppState : quint8 {
    CS_NO_PORT = 0,
    CS_READY = 1,
    CS_INIT_ENUM = 2,
    CS_INIT_READFIELDS = 3,
    CS_INIT_READSTAT = 4,
    CS_READSTAT = 5,
    CS_READLOG = 6,
    CS_SETFIELD = 7,
    CS_SOUNDSAVE = 8, // never entered: the sounds are saved in CS_SETFIELD
    CS_ENUMFILES = 9,
    CS_DOWNLOAD = 10,
    CS_UPLOADFILE = 11,
    CS_DIRECT = 12,
};

// Kind of a notification to the window.
enum TAppMsg : quint8 {
    APP_MSG_CMDPROGRESS = 0,
    APP_MSG_CMDFINISH = 1,
    APP_MSG_CMDERROR = 2,
    APP_MSG_STATE = 3,
};

// Result of every model operation.
enum TAppResult : quint8 {
    APP_NO_ERR = 0,
    APP_ERR_BUSY = 1,
    APP_ERR_NOTREADY = 2,
    APP_ERR_PARAM = 3,
    APP_ERR_COMM = 4,
    APP_ERR_FILECREATE = 5,
    APP_ERR_FILEWRITE = 6,
    APP_ERR_DSNOTREADY = 7,
    APP_ERR_EXCELNOTAV = 8,
    // A file rewritten where it stands holds neither its old content nor the new one whole.
    APP_ERR_FILEBROKEN = 9,
};

// What is wrong with a text the model refused to hand to the controller (APP_ERR_PARAM of
// AssignParam and DirectModeSendLine).
enum TTextFault : quint8 {
    TF_NONE = 0,       // nothing: the text was taken, or refused for another reason
    TF_TOO_LONG = 1,   // more bytes than the controller takes
    TF_LINE_END = 2,   // a CR or LF, which would end the controller's command line early
    TF_NOT_CP1251 = 3, // a character Windows-1251 lacks, which would arrive as '?'
};

// Kind of a message shown to the user.
enum TUserMsg : quint8 {
    UM_ERROR = 0,
    UM_WARNING = 1,
    UM_INFO = 2,
};

// Which of the link's tables a table export reads.
enum TDatasetTable : quint8 {
    APP_DS_STATS = 0,
    APP_DS_EVTS = 1,
    APP_DS_PARAMS = 2,
};

// The window's callbacks: a notification, and text received in direct mode (Windows-1251).
using TAppFuncNotify =
    std::function<void(TAppMsg AppMsg, TAppState State, TCmd Cmd, quint32 Progress)>;
using TAppFuncOnBuff = std::function<void(const QByteArray& buff)>;

// Russian month names, indexed by month number minus one (list groups, workbooks, calendar).
extern const std::array<QString, 12> MonthNames;

// Event code of each event-statistics slot; slots 1 to 32, entry 0 unused.
using TEvtStatLU = std::array<quint16, 33>;

// Spreadsheet column letters of a column number: 1 gives "A", 26 "Z", 27 "AA"; 0 gives "A".
QString aCol(quint8 Col);
// Whether a spreadsheet application is running (always false: the desktop decides where a
// new workbook opens). Whether one is there at all is the model's IsObjectAvailable.
bool IsObjectActive(const QString& ProgID);

class QObject;
class TTarvikConfigTestPeer;

namespace platform {
class Desktop;
class ListView;
struct ListItem;
class SpreadsheetLookup;
class Workbook;
} // namespace platform

// The identifier of the list's group with exactly this title, or -1.
qint32 FindLvGroup(const platform::ListView& lv, const QString& Title);
// Title of a parameter group: its name for the eight known groups, else the number.
QString GetGroupDescr(qint32 Group);

// The controller model: owns the link, guards and sequences its commands, and turns the
// link's reports into notifications for the window. Runs on the UI thread only.
class TTarvikConfig {
public:
    // portSearch and port are handed to the link (defaults: udev search, termios port). The
    // desktop, where the workbooks go, is the window's and must outlive the model; without
    // one there is no spreadsheet application.
    explicit TTarvikConfig(TUSBComm::PortSearch portSearch = {},
                           std::unique_ptr<platform::ISerialPort> port = nullptr,
                           platform::Desktop* desktop = nullptr);
    ~TTarvikConfig();
    TTarvikConfig(const TTarvikConfig&) = delete;
    TTarvikConfig& operator=(const TTarvikConfig&) = delete;

    // ---- Public fields ------------------------------------------------------------------
    TAppFuncNotify FAppFuncNotify;
    TAppFuncOnBuff FAppFuncOnBuff;

    // ---- Operations (each answers at once) ------------------------------------------------
    // Appends the controller ports found to PortList (the caller empties it first).
    TAppResult ReadPorts(QStringList& PortList);
    TAppResult Connect(qint32 PortIdx, const QString& Pass);
    TAppResult AssignParam(qint32 ParID, const QString& NewVal);
    TAppResult SaveParams();
    TAppResult SaveSounds();
    TAppResult RevertParams();
    TAppResult EnumStatPeriods(QStringList& StatList);
    TAppResult ReadStatPeriod(qint32 Period);
    TAppResult EnumEvtPeriods(QStringList& StatList);
    TAppResult ReadEventsPeriod(qint32 PerIdx);
    TAppResult DeleteBrokenEvts();
    TAppResult EnumFiles();
    TAppResult DownloadFile(const QString& FileName);
    TAppResult UploadFile(const QString& FileCap, const QString& FileName);
    TAppResult DirectModeEn(bool Enable);
    // Sends the line as typed, with CR, while the terminal runs (busy otherwise); a line the
    // controller's code page cannot spell, or longer than TerminalLineBytes with its CR, is
    // refused whole. A line not written because the link failed (LinkFailed) gives
    // APP_ERR_COMM: the failure has ended the terminal, and its report tells it.
    TAppResult DirectModeSendLine(const QString& Line);
    // The most a terminal line takes with its CR: the port's output buffer. A longer line
    // would hold the window until the controller has read the rest.
    static constexpr qsizetype TerminalLineBytes = 4096;

    // The program ends (its window has closed): from here no command starts, neither one asked
    // for (refused as APP_ERR_NOTREADY) nor a sequence's next step. One running goes on until
    // the link goes.
    void EndWork() { FWorkEnded = true; }
    bool WorkEnded() const { return FWorkEnded; }

    // ---- List fills (the window empties the lists it must, see each) ---------------------
    TAppResult FillParams(platform::ListView& lvParams, platform::ListView& lvSounds);
    TAppResult FillEvents(platform::ListView& lvEvents);
    // Whether a journal period has been read: its table is open, with or without records
    // (FillEvents refuses both a journal never read and one without records). A read that
    // fails after emptying the table leaves none; while a read runs, ReadingTable tells.
    bool EvtsLoaded() const;
    // The same for the statistics table.
    bool StatLoaded() const;
    // Whether a read running now fills that table: its saves and workbooks are refused.
    bool ReadingTable(TDatasetTable DsTable) const;
    // The owner-data callback of the journal list: supplies row Item.index.
    void GetLogRecord(platform::ListView& List, platform::ListItem& Item);
    TAppResult FillStatistics(platform::ListView& lvStat);
    TAppResult FillEventStatistics(platform::ListView& lvEventStat);
    // Appends the WAV files to SoundList (the window passes its chooser's items).
    TAppResult FillFiles(platform::ListView& lvFiles, QStringList& SoundList);

    // ---- Semicolon-separated files ----------------------------------------------------------
    TAppResult SaveTableToFile(TDatasetTable DsTable, const QString& FileName,
                               const QList<QByteArray>& Fields, const QStringList& Headers);
    TAppResult SaveLVToCSV(const platform::ListView& lv, const QString& FileName);

    // ---- Calendar and workbooks (the loaded statistics period) ---------------------------
    // Draws the period as month calendars from (x, y), or only measures without a painter;
    // returns the y where a further block would start (100 for an empty table).
    quint16 DrawCalendar(QPainter* canv, quint16 x, quint16 y, bool ShowErrors);
    // Each writes a new workbook and hands it to the desktop's spreadsheet application.
    // Fields are column names of the statistics table (entry 0, the year, is not written).
    TAppResult CreateExcelStatReport(const QList<QByteArray>& Fields, const QStringList& Headers);
    TAppResult CreateExcelCalendar(quint16 x, quint16 y, bool ShowErrors);
    // Looks the desktop's spreadsheet application up off the UI thread (asking the desktop
    // may take seconds); the answer comes later on the UI thread, and is dropped when context
    // (if given) is gone by then. An ask while a lookup runs hears that lookup's answer.
    void LookUpSpreadsheet(const QObject* context, std::function<void(bool found)> answer);
    // Whether the desktop has a spreadsheet application for workbooks ("Excel.Application"),
    // as the last lookup found it.
    bool IsObjectAvailable(const QString& ProgID) const;

    // ---- The link's callbacks ---------------------------------------------------------------
    void OnCommNotify(TCmd CurrCmd, quint32 Progress);
    void OnBuff(TCmd CurrCmd, const QString& buff, quint16 len);

    // ---- Texts ------------------------------------------------------------------------------
    QString GetCmdaDescr(TCmdAnsw Cmda) const;
    // What the user reads about a controller port that cannot be used: the port, the reason
    // and what to do.
    QString PortProblemText(const platform::PortProblem& Problem) const;
    // Whether the last queue failed for the line itself (the port not opened, the controller
    // gone, a line that never fell quiet), which ends the queue; and its text, empty otherwise.
    bool LinkFailed() const;
    QString LinkFailureText() const;
    QString FormatError(TAppResult Res) const;
    // The text of a result of AssignParam or DirectModeSendLine: for a text refused, what is
    // wrong with it, said of the value or of the terminal line; otherwise FormatError's.
    QString FormatTextError(TAppResult Res) const;
    // Why the last AssignParam or DirectModeSendLine refused its text (TF_NONE: it did not).
    TTextFault LastTextFault() const { return FTextCheck.fault; }
    QString App_FormatMsg(quint16 Code, quint8 Arg8, quint16 Arg16) const;
    static void EVT_InitCodesLU(TEvtStatLU& lu);
    quint16 EvtStatCode(quint16 idx) const;

    // ---- Properties ---------------------------------------------------------------------
    TAppState State() const { return FState; }
    TCmdAnsw LastCmda() const { return CommThread->LastError(); }
    qint32 PortCount() const { return FPortCount; }
    QString Model() const { return CommThread->UnitModel(); }
    QString SerailNo() const { return CommThread->UnitSerialNo(); }
    QString ReadName() const { return CommThread->UnitName(); }
    QString CurrStatPeriod() const { return FCurrStatPeriod; }
    QString CurrEvtPeriod() const { return FCurrEvtPeriod; }
    QString CurrPort() const { return FCurrPort; }
    QString LastFilename() const { return CommThread->LastFilename(); }
    // The controller ports the last port listing found but could not use, and why.
    const std::vector<platform::PortProblem>& UnusablePorts() const
    {
        return CommThread->UnusablePorts();
    }
    bool DirectMode() const { return FState == CS_DIRECT; }
    bool IntruderDet() const { return CommThread->IntruderDet(); }
    // The connection's login ran on the open port and ended without the controller's "OK".
    bool LoginRefused() const { return FLoginRefused; }

private:
    friend class TTarvikConfigTestPeer;

    TAppResult CmdPreamble() const;
    // Whether the controller can take Text: spelt in its code page, at most MaxBytes bytes,
    // and, unless it is a terminal line (OfLine), without a line end. FTextCheck says why not.
    bool TextFits(const QString& Text, qsizetype MaxBytes, bool OfLine);
    void NotifyIF(TAppMsg AppMsg, TAppState State, TCmd Cmd, quint32 Progress);
    void SetState(TAppState S);
    // Guard, link request, FLastCmda, busy state: the common path of the command operations.
    TAppResult RunCommand(const std::function<TCmdAnsw()>& request, TAppState busyState);
    void FillCmdaDescriptions();
    // A report of the connect queue: the login's outcome, judged once a later command reports.
    void NoteLogin(TCmd CurrCmd);
    // The end of a period read, before the window hears of it: a read that ended well names
    // the period its table holds; one that failed after emptying its table leaves no part of
    // a period there; one that never asked leaves the table and the name as they were.
    void EndPeriodRead(platform::DataTable* table, quint32 fetches, quint32& fetchesSeen,
                       QString& period, const QString& periodRead);
    // The frame of both workbook exports: statistics to fill from, a spreadsheet application
    // to show the workbook, then the fill, the file and the hand-over.
    TAppResult
    ExportStatistics(platform::DataTable* table, const QString& kind,
                     const std::function<void(platform::Workbook&, platform::DataTable&)>& fill);

    TAppState FState = CS_NO_PORT;
    std::array<QString, 34> CmdaDescription;
    TEvtStatLU EvtStatLU{};
    std::unique_ptr<TUSBComm> CommThread;
    qint32 FPortCount = 0;
    QString FCurrStatPeriod;
    QString FCurrEvtPeriod;
    TCmdAnsw FLastCmda = CMDA_UNK;
    QString FCurrPort;
    quint32 FStatFetchesSeen = 0;
    quint32 FEvtFetchesSeen = 0;
    TCmdAnsw FLoginCmda = CMDA_UNK;
    bool FLoginJudged = false;
    bool FLoginRefused = false;
    bool FWorkEnded = false;
    // The last text checked for the controller, and why it was refused.
    struct TextCheck {
        TTextFault fault = TF_NONE;
        QString badChar;        // TF_NOT_CP1251: the first character the code page lacks
        qsizetype maxBytes = 0; // the most it could have been
        bool ofLine = false;    // a terminal line, not a parameter's value
    } FTextCheck;
    platform::Desktop* FDesktop = nullptr;
    std::unique_ptr<platform::SpreadsheetLookup> FSpreadsheet;
};
