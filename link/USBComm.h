#pragma once

#include "link/Columns.h"
#include "link/PeriodRecords.h"
#include "link/WireRecords.h"
#include "platform/DataTable.h"
#include "platform/LocalFile.h"
#include "platform/ManualResetEvent.h"
#include "platform/SerialPort.h"
#include "platform/UiHandOver.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <concepts>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QTimer;

// Command codes of the link.
enum TCmd : quint8 {
    CMD_NOOP = 0,
    CMD_ENUMFIELDS = 10,
    CMD_READFIELD = 20,
    CMD_SETFIELD = 30,
    CMD_UPLOADSTAT = 40,
    CMD_ENUMSTAT = 45,
    CMD_UPLOADLOG = 50,
    CMD_ENUMLOGS = 55,
    CMD_ENUMFILES = 60,
    CMD_DOWNLOADFIL = 70,
    CMD_UPLOADFIL = 75,
    CMD_LOGIN = 80,
    CMD_MODEMREM = 90,
    CMD_MODEMTX = 100,
    CMD_ENUMMDMERR = 253,
    CMD_ENUMMDMCMD = 254,
    CMD_DIRECT = 255,
};

// Answer and error codes of the link.
enum TCmdAnsw : quint8 {
    CMDA_UNK = 0,
    CMDA_OK = 1,
    CMDA_BUSY = 2,
    CMDA_WRONGARG = 3,
    CMDA_TIMEOUT = 4,
    CMDA_BADHEADER = 5,
    CMDA_NOT_READY = 6,
    CMDA_TU_ARG = 7,
    CMDA_TU_NOTFOUND = 8,
    CMDA_LD_ARG = 9,
    CMDA_LD_EXIST = 10,
    CMDA_LU_ARG = 11,
    CMDA_LU_NOTFOUND = 12,
    CMDA_LU_OPENERR = 13,
    CMDA_LU_CREATEERR = 14,
    CMDA_GU_ARG = 15,
    CMDA_GU_BUSY = 16,
    CMDA_GU_RELEASEFAIL = 17,
    CMDA_GU_FILEERR = 18,
    CMDA_GU_READERR = 19,
    CMDA_MR_ARG = 20,
    CMDA_MR_FAIL = 21,
    CMDA_MR_PWR = 22,
    CMDA_MR_STOFF = 23,
    CMDA_MR_STBUSY = 24,
    CMDA_MR_STREADY = 25,
    // The controller went away during the queue (the port hung up, a read or a write failed):
    // the running command ended there and the rest of the queue was dropped.
    CMDA_CONN_LOST = 26,
    // The port could not be opened (PortProblem() says why): nothing of the queue ran.
    CMDA_PORT_FAIL = 27,
    // The line did not fall quiet before a command (the controller does not stop sending):
    // the command was not started and the rest of the queue was dropped.
    CMDA_NOT_QUIET = 28,
    // The command passed one of its bounds against a controller that does not stop; what
    // came before stays, and the controller is not heard further. A fetch passed the file's
    // listed size (the file grew since the listing):
    CMDA_FILE_GREW = 29,
    // a listing passed kMaxListLines lines;
    CMDA_LIST_TOO_LONG = 30,
    // a text command received more than kMaxTextBytes;
    CMDA_TEXT_TOO_LONG = 31,
    // a period read passed its table's row bound;
    CMDA_TOO_MANY_ROWS = 32,
    // more than kMaxEmptyBlocks blocks in a row brought nothing.
    CMDA_EMPTY_BLOCKS = 33,
};

// What the receive path does with received bytes.
enum TCommMode : quint8 {
    CM_OFF = 0,
    CM_TXT_ACK = 1,
    CM_BIN_HEAD = 2,
    CM_BIN_DATA = 3,
};

// Which part of a journal fetch the next good block belongs to.
enum TEvtUploadPart : quint8 {
    TM_EU_PARTHEADER = 0,
    TM_EU_PARTRECS = 1,
};

// One known answer line of a command and the code it stands for.
struct TParseRec {
    QByteArray Answ;
    TCmdAnsw Code;
};

// The owner's callbacks: a report (command, count) and received text in direct mode
// (the first len - 1 characters of buff are the piece received).
using TAppNotify = std::function<void(TCmd CurrCmd, quint32 Progress)>;
using TAppOnBuff = std::function<void(TCmd CurrCmd, const QString& buff, quint16 len)>;

// Modem descriptor list entries.
struct TMDMCmdDef {
    quint8 Cmd = 0;
    QString StrName;
};
struct TMDMErrDescr {
    qint8 Err = 0;
    QString StrName;
};

// Controller parameters with a meaning of their own to the link.
inline constexpr int PARAMID_MODEL = 720;
inline constexpr int PARAMID_SN = 721;
inline constexpr int PARAMID_NAME = 722;
inline constexpr int STRUCT_APP_INTRDET = 407;

// Copies bytes into the line buffer at top, stopping right after the first CR.
// Returns the bytes copied through that CR, or 0 when none was a CR (all are then copied).
quint16 AppendStrBuff(char* buff, quint16& top, const quint8* src, quint16 count);
void AppendBinBuff(quint8* buff, quint16& top, const quint8* src, quint16 count);

// A block-mode opening answer: at least four characters, the first four being word
// ("BINT", "BINR") without regard to ASCII letter case; anything after them is ignored.
bool opensWith(const QString& line, quint16 len, const char (&word)[5]);

// The file-name part of a path: the text after its last '/', the whole text without one.
QString FileCap(const QString& path);

class TUSBCommTestPeer;

// The device link: owns the controller's serial port, the tables filled from it, and a
// worker thread that runs queued commands one at a time. Everything but the worker's
// sequencing runs on the thread that created the object (the UI thread).
class TUSBComm : public QObject {
    Q_OBJECT
public:
    // The port search: fills list (emptied first) with the controller ports found, and
    // unusable (emptied first) with the controller ports found but not usable, and why.
    // ownOpenPort names the port this link holds open, if any: it is ours, so it is listed
    // without the free test. A search that tells nothing of unusable ports may be given as
    // a callable without the last argument.
    class PortSearch {
    public:
        using Unusable = std::vector<platform::PortProblem>;
        PortSearch() = default;
        // clang-format off
        template <class F>
            requires std::invocable<F&, QStringList&, const QString&, Unusable&>
        PortSearch(F search) : search_(std::move(search))
        {
        }
        template <class F>
            requires(std::invocable<F&, QStringList&, const QString&>
                     && !std::invocable<F&, QStringList&, const QString&, Unusable&>)
        PortSearch(F search)
            : search_([search = std::move(search)](QStringList& list, const QString& own,
                                                   Unusable&) mutable { search(list, own); })
        {
        }
        // clang-format on
        explicit operator bool() const { return bool(search_); }
        void operator()(QStringList& list, const QString& own, Unusable& unusable) const
        {
            search_(list, own, unusable);
        }

    private:
        std::function<void(QStringList&, const QString&, Unusable&)> search_;
    };

    // portSearch defaults to the udev search; port defaults to a termios serial port.
    explicit TUSBComm(bool aPaused = false, PortSearch portSearch = {},
                      std::unique_ptr<platform::ISerialPort> port = nullptr);
    ~TUSBComm() override;
    TUSBComm(const TUSBComm&) = delete;
    TUSBComm& operator=(const TUSBComm&) = delete;

    // ---- Public fields --------------------------------------------------------------------
    QStringList StatYears;  // statistics period names, in the controller's order
    QStringList EvtPeriods; // journal period names, in the controller's order
    QString FPassStr;       // password for the next login; emptied once written
    TAppNotify FAppNotify;
    TAppOnBuff FAppOnBuff;

    // ---- Requests (UI thread) --------------------------------------------------------------
    TCmdAnsw EnumBlocks(qint32 PortIdx);
    TCmdAnsw EnumFiles();
    TCmdAnsw ReadFields(quint16 FidFirst, quint16 FidLast);
    TCmdAnsw SaveFields(quint16 FidFirst, quint16 FidLast);
    TCmdAnsw ReadStatPeriod(qint32 StatIndex);
    TCmdAnsw ReadEvtPeriod(qint32 EvtIndex);
    TCmdAnsw UploadFile(const QString& FileName, const QString& SaveTo);
    TCmdAnsw DownloadFile(const QString& FileName);
    TCmdAnsw DirectModeSet(bool Enable);
    // Writes a line while the terminal runs; false when it did not (no terminal listens, or
    // the write failed).
    bool DirectModeSend(const QByteArray& Line);

    void EnumPorts();
    bool SetupEnumAvailableComPorts(QStringList& List);

    QString GetCmdName(quint8 Code) const;
    QString GetErrDescr(quint8 Code) const;

    static quint32 CRC(quint32 value, quint32 word);
    static quint32 BlockCrc(const quint8* block, quint16 len);

    // ---- Properties ---------------------------------------------------------------------
    const QStringList& CommPorts() const { return Ports; }
    QString CurrPort() const { return FCurrPort; }
    TCmdAnsw LastError() const { return FLastError; }
    TCmdAnsw CmdAnswer() const { return FCmdAnswer; }
    platform::DataTable* ParamsDS() const { return cdsParams.get(); }
    platform::DataTable* StatDS() const { return cdsStats.get(); }
    platform::DataTable* FilesDS() const { return cdsFiles.get(); }
    platform::DataTable* EvtsDS() const { return cdsEvtLog.get(); }
    QString CurrStatPeriod() const { return StatCurrPeriod; }
    QString CurrEvtPeriod() const { return EvtCurrPeriod; }
    QString LastFilename() const { return FLastFilename; }
    QString UnitModel() const { return FUnitModel; }
    QString UnitSerialNo() const { return FUnitSerialNo; }
    QString UnitName() const { return FUnitName; }
    bool IntruderDet() const { return FIntruder; }
    // Whether the last login saw the controller's "OK" line.
    bool LoginOK() const { return FLoginOK; }
    // Statistics and journal fetches so far that emptied their table and asked for a period.
    quint32 StatFetches() const { return FStatFetches; }
    quint32 EvtFetches() const { return FEvtFetches; }
    // The event-store header of the last journal fetch, as far as it was received.
    const TEvtHeader& EvtHeader() const { return FEvtHeader; }
    // Why the port could not be opened, for the last queue that ended with CMDA_PORT_FAIL.
    const platform::PortProblem& PortProblem() const { return FPortProblem; }
    // The controller ports the last search found but could not use, and why.
    const std::vector<platform::PortProblem>& UnusablePorts() const { return FUnusablePorts; }

    // The receive handler: bound to the port's receive event (count = bytes waiting).
    void OnInput(int Count);

private:
    friend class TUSBCommTestPeer;

    // ---- Engine (USBComm.cpp) -----------------------------------------------------------
    void Execute();
    bool Sync(const std::function<void()>& step); // hand a step to the UI thread and wait
    // Before a command, while the controller may still be sending what an earlier command
    // left: waits until the line is quiet (not for the terminal, which shows what comes).
    // outcome is then the reason the command cannot start (CMDA_CONN_LOST, CMDA_NOT_QUIET),
    // or CMDA_OK. False when the link is being destroyed.
    bool Drain(TCmd cmd, TCmdAnsw& outcome);
    void ResetComm();
    // Runs on the UI thread for the worker: starts the command, which runs from then until
    // EndCommand.
    void StartCommand(TCmd cmd);
    // Ends the running command from the UI thread (an answer, a failure, the time-out) and
    // settles its outcome; a fetch's file is closed here (CloseUploadFile). Once it has run,
    // nothing changes the command's outcome: a later call does nothing.
    // complete: the controller has said its last word; otherwise what it may still send is
    // drained before the next command.
    void EndCommand(bool complete = false);
    // Ends the running command with this outcome; nothing when no command runs.
    void EndCommand(TCmdAnsw outcome, bool complete = false);
    // The port hung up, or a read or a write failed: the controller is gone.
    void PortLost();
    void NotifyMain();
    void Report();
    void AddQueList(TCmd cmd);
    TCmdAnsw Guard() const;
    TCmdAnsw QueueFieldWalk(TCmd cmd, quint16 FidFirst, quint16 FidLast);
    void TimeOutHandler();
    void ResendPeriodHandler();
    void ProgrReportPeriod();
    bool WriteStr(const QByteArray& bytes); // false when nothing went out
    void WriteHeader(TCmdB code, quint32 arg, quint32 crc);

    // ---- Receive path (Receive.cpp) -----------------------------------------------------
    void ProcessChunk(const quint8* chunk, int count);
    void TextPass(const quint8* chunk, int count);
    quint16 HeaderPass(const quint8* chunk, int count, bool& appended);
    quint16 DataPass(const quint8* chunk, int count, bool& appended);
    void ClearStrBuff();
    void ClassifyAnswer();

    // ---- Tables (Tables.cpp) --------------------------------------------------------------
    void InitDatasets();
    void FillParseLU();
    static void RecreateTable(platform::DataTable& table);

    // ---- Login, descriptors, parameters (ParamCommands.cpp) -----------------------------
    void LoginStrInit();
    void DescriptorsEnumStrInit();
    void DescriptorsEnumParse(const QString& FStr, quint16 Len);
    void FieldEnumStrInit();
    void FieldEnumParse(const QString& FStr, quint16 Len);
    void FieldReadStrInit();
    void FieldReadParse(const QString& FStr, quint16 Len);
    void FieldSetStrInit();
    void FieldSetParse(const QString& FStr, quint16 Len);
    // Walk helpers: from the current row onwards, the first row in range (with a waiting
    // value when withNewVal); true when one was found (it is then current).
    bool SeekFieldRow(bool withNewVal);
    // Writes the request for the current row and remembers it as the outstanding one.
    void WriteFieldRequest(TCmd cmd);
    // Makes the row of the outstanding request current; false when the answer has no row.
    bool TakeFieldAnswer();

    // ---- Period listings and transfers (PeriodTransfers.cpp) ----------------------------
    void StatEnumStrInit();
    void EvtEnumStrInit();
    void StatStrInit();
    void EvtStrInit();
    quint16 StatBinInit(const QString& FStr, quint16 Len);
    quint16 EvtBinInit(const QString& FStr, quint16 Len);
    quint16 StatOnHeader(const TCommHeader& Hdr);
    quint16 EvtOnHeader(const TCommHeader& Hdr);
    quint16 StatOnData(const quint8* Buff, quint16 Len);
    quint16 EvtOnData(const quint8* Buff, quint16 Len);
    void StoreStatBlock(const quint8* Buff, quint16 Len); // a good block's records
    void StoreEvtBlock(const quint8* Buff, quint16 Len);  // header bytes, then records

    // ---- Block read shared by the three fetches (BlockTransfers.cpp) ---------------------
    quint16 OpenBlockRead(const QString& FStr, quint16 Len); // "BINT": block mode, first request
    quint16 BlockReadHeader(const TCommHeader& Hdr);
    quint16 BlockReadData(const quint8* Buff, quint16 Len);
    void TakeReadBlock(const quint8* Buff, quint16 Len); // a good block, by command
    bool RequestBlock(TCmdB code); // CMDB_READBLOCK or CMDB_RESEND; false: the command ended
    bool CountResend(); // false when the block was asked for too often: the command ended
    // A request written and not yet answered: the answer it brings (FOwed).
    struct TOwedAnswer {
        quint32 Answer = 0;
        bool Resend = false;
    };
    // Writes a request that the controller answers with a block header (resend: CMDB_RESEND,
    // which brings the answer the request before it brought), owes its answer and awaits its
    // header (the resend timer). False when the write failed: the loss has ended the command,
    // and nothing of it goes on.
    bool AwaitHeader(const QByteArray& request, bool resend = false);
    // The answer the header just received carries: that of the oldest request owed.
    quint32 TakeOwedAnswer();
    // The first request owed that brings this answer; FOwed.end() when none does.
    std::deque<TOwedAnswer>::iterator OwedRequestFor(quint32 answer);
    bool OwesResend() const;
    // Back to awaiting a header, asking for nothing: the requests owed bring what is needed.
    void AwaitOwed();
    // Drops a block that came with bytes that begin no answer, and what comes after it, until
    // the line is quiet (the resend timer then asks again).
    void DiscardUntilQuiet();
    quint64 ReadAmount() const; // rows, header bytes or file bytes the running read has taken

    // ---- File store (FileTransfers.cpp) -------------------------------------------------
    void FileEnumStrInit();
    void FileEnumParse(const QString& FStr, quint16 Len);
    void UploadFileStrInit();
    void DownloadStrInit();
    quint16 UploadFileBinInit(const QString& FStr, quint16 Len);
    quint16 DownloadBinInit(const QString& FStr, quint16 Len);
    quint16 UploadFileOnHeader(const TCommHeader& Hdr);
    quint16 DownloadOnHeader(const TCommHeader& Hdr);
    quint16 UploadFileOnData(const quint8* Buff, quint16 Len);
    void WriteFetchedBlock(const quint8* Buff, quint16 Len);
    // The one decision on a fetched file, made when its command ends: it takes the target's
    // place when the controller ended the transfer, and is dropped otherwise.
    void CloseUploadFile();

    // Direct mode's line handler.
    quint16 DirectModeParse(const QString& FStr, quint16 Len);

    // ---- Members --------------------------------------------------------------------------
    PortSearch FPortSearch;
    std::unique_ptr<platform::ISerialPort> ComPort;
    platform::ManualResetEvent StartEvt;
    platform::ManualResetEvent StopEvt;
    QTimer* TimeoutTmr = nullptr;
    QTimer* ResendTmr = nullptr;
    QTimer* CmdProgrTmr = nullptr;
    QStringList Ports;
    std::unique_ptr<platform::DataTable> cdsParams, cdsStats, cdsFiles, cdsEvtLog;

    // ---- Engine state ---------------------------------------------------------------------
    bool Ready = true;
    TCmd CurrCmd = CMD_NOOP;
    // A command runs from StartCommand to EndCommand: only then may its outcome change.
    // (CurrCmd names the command until it has been reported; StopEvt is reset between.)
    bool FCmdRunning = false;
    std::vector<TCmd> CmdQue;
    quint32 CmdProgress = 0;
    TCommMode CommMode = CM_OFF;
    TCmdAnsw FLastError = CMDA_OK;
    TCmdAnsw FCmdAnswer = CMDA_UNK;
    // First controller refusal (an answer-table code) seen during the running command; it
    // becomes the outcome when the command ends by its end line or the time-out.
    TCmdAnsw FCmdRefusal = CMDA_UNK;
    // Bounds against a controller that never stops sending (each ends the command with an
    // outcome of its own, except the resends, which end it as silence would):
    // lines of the running listing: far more than any controller lists;
    static constexpr quint32 kMaxListLines = 10000;
    // consecutive resends of the block awaited;
    static constexpr int kMaxResends = 10;
    // consecutive blocks of a read that bring nothing (no row, no byte of a file);
    static constexpr int kMaxEmptyBlocks = kMaxResends;
    // rows of a statistics period: the range of a record's 16-bit Day;
    static constexpr int kMaxStatRows = 65536;
    // rows of a journal period: a year of 700 events a day, far above what a controller logs;
    static constexpr int kMaxEvtRows = 1 << 18;
    // bytes a text command receives (not the terminal): 25 times the longest real answer,
    // a parameter list of about 40 KB; so a stream without CR ends too.
    static constexpr quint64 kMaxTextBytes = 1 << 20;
    quint32 FListLines = 0;
    int FResends = 0;
    // The answers owed in block mode. The controller numbers nothing and answers every
    // request in order: CMDB_READBLOCK, CMDB_SETLEN and CMDB_WRITEBLOCK with the next answer,
    // CMDB_RESEND with the one it gave last. Each request written waits here with the number
    // of the answer it brings (a read's block, a send's acknowledgement) until a header
    // answers it, the oldest first; an answer numbered below FAnswersTaken repeats one taken.
    std::deque<TOwedAnswer> FOwed;
    qint64 FLastAsked = -1;    // the answer the last request written brings
    quint32 FAnswersTaken = 0; // the number of the next answer to take
    quint32 FAnswerNo = 0;     // the answer whose block is being received
    quint16 FTakenLen = 0;     // the block last taken: a repeat of it has its length and CRC
    quint32 FTakenCrc = 0;
    // A block came with bytes past its length that begin no answer: what comes is dropped
    // until the line is quiet, and the block is asked for again.
    bool FDiscarding = false;
    int FEmptyBlocks = 0;
    quint64 FTextBytes = 0;
    // The controller may still be sending what the last command did not take: the next
    // command waits for the line to be quiet (Drain), in this queue or the next one.
    bool FDrainNeeded = false;
    // When a receive event last came; the quiet of the line is measured from it.
    std::chrono::steady_clock::time_point FLastRxAt{};
    // The port hung up or failed during this queue.
    bool FPortLost = false;
    platform::PortProblem FPortProblem;
    std::vector<platform::PortProblem> FUnusablePorts;
    QString FCurrPort;

    // ---- Receive buffers ------------------------------------------------------------------
    static constexpr int StrBuffSize = 1000;
    static constexpr int BinBuffSize = 4096;
    std::array<char, StrBuffSize + 1> StrBuff{}; // positions 1..1000; 0 unused
    quint16 StrBuffTop = 1;
    bool FDropLine = false; // an over-long line is being dropped up to its CR
    std::array<quint8, BinBuffSize> BinBuff{};
    quint16 BinBuffTop = 0;
    quint16 BinRcvTargetLen = 0;
    quint32 BinRcvTargetCRC = 0;
    std::array<std::vector<TParseRec>, 256> FParseRec;

    // ---- Login, descriptors, parameters ---------------------------------------------------
    quint16 FieldIDFirst = 0;
    quint16 FieldIDLast = 0;
    std::array<TMDMCmdDef, 61> FMdmCmdDescr{}; // entries 1..60
    quint8 FMdmCmdDescrCnt = 0;
    std::array<TMDMErrDescr, 31> FMdmErrDescr{}; // entries 1..30
    quint8 FMdmErrDescrCnt = 0;
    QString FUnitModel, FUnitSerialNo, FUnitName;
    bool FIntruder = false;
    bool FLoginOK = false;
    // The read or write walk's outstanding request: the row's identifier and its position
    // when asked. Answers apply by identifier, whatever moved the table's current row since.
    bool FFieldPending = false;
    qint32 FFieldPendingID = 0;
    int FFieldPendingRecNo = 0;
    // Text passes so far (counted by the receive path). Lines of the pass in which a request
    // went out were received before it, so they cannot answer it.
    quint64 FTextPasses = 0;
    quint64 FFieldPendingPass = 0;

    // ---- Periods ------------------------------------------------------------------------
    qint32 StatYearsIndex = 0;
    QString StatCurrPeriod;
    quint16 StatCurrYear = 0;
    qint32 EvtPeriodIndex = 0;
    QString EvtCurrPeriod;
    quint32 FStatFetches = 0;
    quint32 FEvtFetches = 0;
    TEvtUploadPart EvtUploadPart = TM_EU_PARTHEADER;
    quint16 EvtHeaderLen = 0;
    TEvtHeader FEvtHeader;
    // The header's bytes: a fetch overwrites them from the front, the rest stay as they were.
    std::array<quint8, TEvtHeader::Size> FEvtHeaderBytes{};
    // The running fetch has no chosen period: it sends nothing and its time-out is no failure.
    bool FNoPeriod = false;

    // ---- File store ---------------------------------------------------------------------
    // A running fetch of a controller file into a local file.
    struct TUploadFileStruct {
        quint32 TargetLen = 0;         // the file's size as listed
        quint32 Pos = 0;               // bytes received good and written
        QString Filename;              // the name in the controller's store
        platform::ReplacingFile hFile; // the local file: written beside the target, then renamed
        std::array<quint8, 65> Buff{}; // unused: blocks go straight from BinBuff to the file
        qint32 BuffLen = 0;
    };
    TUploadFileStruct UploadStack;
    // The controller ended the running fetch (its negative acknowledgement): the file is whole.
    bool FUploadEnded = false;
    // A running send of a local file into the controller's store.
    platform::UserFile DownloadFHandle; // the local file being sent; its fd() is -1 when none
    qint64 DownlFileLen = 0;            // its length when the controller accepted the send
    qint64 DownlFilePos = 0;            // bytes sent so far
    std::array<quint8, 65> DownlBuff{};
    qint32 DownlBuffLen = 0;
    QString FLastFilename;

    // ---- Worker ---------------------------------------------------------------------------
    platform::UiHandOver HandOver;
    std::atomic<bool> Terminated{false};
    std::thread Worker;
    // Where the worker stands between two of its steps on the UI thread, with the queue's
    // command: before that command starts (the line is quiet), after it ended, after its
    // report. Tests may hold the worker there (set before the request; called on the worker).
    enum class TWorkerGap : quint8 { BeforeStart, Ended, Reported };
    std::function<void(TWorkerGap, TCmd)> FWorkerGap;
    void WorkerGap(TWorkerGap gap, TCmd cmd) const
    {
        if (FWorkerGap)
            FWorkerGap(gap, cmd);
    }
};
