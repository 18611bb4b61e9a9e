#include "link/USBComm.h"

#include "link/PortDiscovery.h"

#include <QTimer>

namespace {

constexpr int kInactivityMs = 400;
constexpr int kFileListInactivityMs = 3000;
constexpr int kResendMs = 200;
constexpr int kProgressMs = 200;
constexpr auto kAfterSendPause = std::chrono::milliseconds(150);
// How long the line may go on talking after a command that ended before the controller
// stopped: as long as the longest silence a command waits for. A line still busy then is
// taken as a controller that will not stop.
constexpr auto kDrainLimit = std::chrono::milliseconds(kFileListInactivityMs);

using Clock = std::chrono::steady_clock;

} // namespace

TUSBComm::TUSBComm(bool aPaused, PortSearch portSearch, std::unique_ptr<platform::ISerialPort> port)
    : FPortSearch(std::move(portSearch)), StartEvt(!aPaused), StopEvt(false), HandOver()
{
    if (!FPortSearch)
        FPortSearch = [](QStringList& list, const QString& own, PortSearch::Unusable& unusable) {
            discovery::udevPortSearch(list, own, &unusable);
        };
    Ready = true;
    FMdmCmdDescrCnt = 0;
    FMdmErrDescrCnt = 0;
    EvtPeriodIndex = 0;
    EvtCurrPeriod.clear();
    EvtUploadPart = TM_EU_PARTHEADER;
    EvtHeaderLen = 0;
    FillParseLU();

    ComPort = port ? std::move(port) : std::make_unique<platform::SerialPort>();
    ComPort->onReceive = [this](int count) { OnInput(count); };
    ComPort->onHangUp = [this] { PortLost(); };

    // Precise timers: a coarse one may fire 5% early, and the intervals are the protocol's.
    TimeoutTmr = new QTimer(this);
    TimeoutTmr->setTimerType(Qt::PreciseTimer);
    TimeoutTmr->setInterval(kInactivityMs);
    connect(TimeoutTmr, &QTimer::timeout, this, &TUSBComm::TimeOutHandler);
    ResendTmr = new QTimer(this);
    ResendTmr->setTimerType(Qt::PreciseTimer);
    ResendTmr->setInterval(kResendMs);
    connect(ResendTmr, &QTimer::timeout, this, &TUSBComm::ResendPeriodHandler);
    CmdProgrTmr = new QTimer(this);
    CmdProgrTmr->setTimerType(Qt::PreciseTimer);
    CmdProgrTmr->setInterval(kProgressMs);
    connect(CmdProgrTmr, &QTimer::timeout, this, &TUSBComm::ProgrReportPeriod);

    InitDatasets();
    FAppNotify = nullptr;
    ResetComm();
    EnumPorts();

    Worker = std::thread([this] { Execute(); });
}

TUSBComm::~TUSBComm()
{
    ResetComm();
    // From here on the worker makes no hand-over: a step it is waiting to hand over is
    // abandoned, so joining cannot deadlock against this (the UI) thread.
    Terminated = true;
    HandOver.cancel();
    StartEvt.set();
    StopEvt.set();
    if (Worker.joinable())
        Worker.join();
    ComPort->onReceive = nullptr;
    ComPort->onHangUp = nullptr;
    ComPort->close();
}

bool TUSBComm::Sync(const std::function<void()>& step)
{
    if (Terminated)
        return false;
    return HandOver.run(step);
}

// ---- Port list --------------------------------------------------------------------------

bool TUSBComm::SetupEnumAvailableComPorts(QStringList& List)
{
    List.clear();
    const QString own = ComPort->isOpen() ? ComPort->portName() : QString();
    FUnusablePorts.clear();
    FPortSearch(List, own, FUnusablePorts);
    return !List.isEmpty();
}

void TUSBComm::EnumPorts()
{
    SetupEnumAvailableComPorts(Ports);
    Ready = !Ports.isEmpty();
    // A refresh must not move a connected session to another controller: the port in use
    // stays current while it is listed.
    if (Ready && !Ports.contains(FCurrPort))
        FCurrPort = Ports.first();
}

// ---- Queue and requests -----------------------------------------------------------------

void TUSBComm::AddQueList(TCmd cmd)
{
    CmdQue.push_back(cmd);
}

TCmdAnsw TUSBComm::Guard() const
{
    if (!Ready || Ports.isEmpty())
        return CMDA_NOT_READY;
    if (CurrCmd != CMD_NOOP)
        return CMDA_BUSY;
    return CMDA_OK;
}

TCmdAnsw TUSBComm::EnumBlocks(qint32 PortIdx)
{
    const TCmdAnsw guard = Guard();
    if (guard != CMDA_OK) {
        FPassStr.clear(); // a refused connect must not leave the password behind
        return guard;
    }
    FIntruder = false;
    // Nothing of the controller connected before is left to show, save or walk.
    FUnitModel.clear();
    FUnitSerialNo.clear();
    FUnitName.clear();
    for (platform::DataTable* table :
         {cdsParams.get(), cdsStats.get(), cdsFiles.get(), cdsEvtLog.get()})
        table->close();
    FMdmCmdDescrCnt = 0;
    FMdmErrDescrCnt = 0;
    CmdQue.clear();
    for (TCmd cmd : {CMD_LOGIN, CMD_ENUMMDMCMD, CMD_ENUMMDMERR, CMD_ENUMFIELDS, CMD_ENUMSTAT,
                     CMD_ENUMFILES, CMD_ENUMLOGS, CMD_ENUMMDMCMD, CMD_ENUMMDMERR})
        AddQueList(cmd);
    // A negative or too large index connects through the first port.
    FCurrPort = (PortIdx >= 0 && PortIdx < Ports.size()) ? Ports.at(PortIdx) : Ports.first();
    StartEvt.set();
    return CMDA_OK;
}

TCmdAnsw TUSBComm::EnumFiles()
{
    const TCmdAnsw guard = Guard();
    if (guard != CMDA_OK)
        return guard;
    CmdQue.clear();
    AddQueList(CMD_ENUMFILES);
    StartEvt.set();
    return CMDA_OK;
}

TCmdAnsw TUSBComm::QueueFieldWalk(TCmd cmd, quint16 FidFirst, quint16 FidLast)
{
    const TCmdAnsw guard = Guard();
    if (guard != CMDA_OK)
        return guard;
    if (!cdsParams->active())
        return CMDA_NOT_READY;
    CmdQue.clear();
    AddQueList(cmd);
    FieldIDFirst = FidFirst;
    FieldIDLast = FidLast;
    StartEvt.set();
    return CMDA_OK;
}

TCmdAnsw TUSBComm::ReadFields(quint16 FidFirst, quint16 FidLast)
{
    return QueueFieldWalk(CMD_READFIELD, FidFirst, FidLast);
}

TCmdAnsw TUSBComm::SaveFields(quint16 FidFirst, quint16 FidLast)
{
    return QueueFieldWalk(CMD_SETFIELD, FidFirst, FidLast);
}

TCmdAnsw TUSBComm::ReadStatPeriod(qint32 StatIndex)
{
    const TCmdAnsw guard = Guard();
    if (guard != CMDA_OK)
        return guard;
    if (StatIndex < 0 || StatIndex >= StatYears.size())
        return CMDA_NOT_READY;
    // A period's name is its year; anything else would give rows invalid dates.
    bool ok = false;
    const int year = StatYears.at(StatIndex).trimmed().toInt(&ok, 10);
    if (!ok || year < 1 || year > 9999)
        return CMDA_WRONGARG;
    AddQueList(CMD_UPLOADSTAT);
    StatYearsIndex = StatIndex;
    StatCurrPeriod = StatYears.at(StatIndex);
    StatCurrYear = quint16(year);
    StartEvt.set();
    return CMDA_OK;
}

TCmdAnsw TUSBComm::ReadEvtPeriod(qint32 EvtIndex)
{
    const TCmdAnsw guard = Guard();
    if (guard != CMDA_OK)
        return guard;
    if (EvtIndex < 0 || EvtIndex >= EvtPeriods.size())
        return CMDA_NOT_READY;
    AddQueList(CMD_UPLOADLOG);
    EvtPeriodIndex = EvtIndex;
    EvtCurrPeriod = EvtPeriods.at(EvtIndex);
    StartEvt.set();
    return CMDA_OK;
}

TCmdAnsw TUSBComm::DirectModeSet(bool Enable)
{
    if (!Enable) {
        if (CurrCmd == CMD_DIRECT)
            EndCommand();
        else if (CurrCmd == CMD_NOOP && CmdQue == std::vector<TCmd>{CMD_DIRECT})
            CmdQue.clear(); // asked for, not running yet: it never starts
        return CMDA_OK;
    }
    const TCmdAnsw guard = Guard();
    if (guard != CMDA_OK)
        return guard;
    CmdQue.clear();
    AddQueList(CMD_DIRECT);
    StartEvt.set();
    return CMDA_OK;
}

bool TUSBComm::DirectModeSend(const QByteArray& Line)
{
    // Only a running terminal hears the answer: before it runs, and once it has ended, what
    // the modem says goes nowhere.
    if (CurrCmd != CMD_DIRECT || CommMode != CM_TXT_ACK)
        return false;
    return WriteStr(Line);
}

quint16 TUSBComm::DirectModeParse(const QString& FStr, quint16 Len)
{
    if (FAppOnBuff)
        FAppOnBuff(CurrCmd, FStr, Len);
    return Len;
}

// ---- Worker -----------------------------------------------------------------------------

void TUSBComm::StartCommand(TCmd cmd)
{
    CurrCmd = cmd;
    CmdProgress = 0;
    FLastError = CMDA_OK;
    // Reset here, in the step that starts the command: no loss can fall in between.
    StopEvt.reset();
    FCmdRunning = true;
    FCmdRefusal = CMDA_UNK;
    FListLines = 0;
    FResends = 0;
    FOwed.clear();
    FLastAsked = -1;
    FAnswersTaken = 0;
    FDiscarding = false;
    FEmptyBlocks = 0;
    FTextBytes = 0;
    FNoPeriod = false;
    TimeoutTmr->setInterval(kInactivityMs);
    TimeoutTmr->start();
    CmdProgrTmr->start();
    switch (cmd) {
    case CMD_LOGIN: LoginStrInit(); break;
    case CMD_ENUMMDMCMD:
    case CMD_ENUMMDMERR: DescriptorsEnumStrInit(); break;
    case CMD_ENUMFIELDS: FieldEnumStrInit(); break;
    case CMD_READFIELD: FieldReadStrInit(); break;
    case CMD_SETFIELD: FieldSetStrInit(); break;
    case CMD_ENUMSTAT: StatEnumStrInit(); break;
    case CMD_UPLOADSTAT: StatStrInit(); break;
    case CMD_ENUMLOGS: EvtEnumStrInit(); break;
    case CMD_UPLOADLOG: EvtStrInit(); break;
    case CMD_ENUMFILES:
        TimeoutTmr->setInterval(kFileListInactivityMs);
        TimeoutTmr->start();
        FileEnumStrInit();
        break;
    case CMD_DOWNLOADFIL:
        TimeoutTmr->setInterval(kInactivityMs);
        DownloadStrInit();
        break;
    case CMD_UPLOADFIL: UploadFileStrInit(); break;
    case CMD_DIRECT:
        TimeoutTmr->stop();
        CommMode = CM_TXT_ACK;
        break;
    default: break; // nothing to send: the time-out ends it
    }
}

void TUSBComm::Report()
{
    if (FAppNotify)
        NotifyMain();
}

void TUSBComm::Execute()
{
    while (!Terminated) {
        StartEvt.wait();
        StartEvt.reset();
        if (Terminated)
            return;

        bool opened = false;
        if (!Sync([&] {
                CurrCmd = CMD_NOOP;
                FPortLost = false;
                ComPort->setPortName(FCurrPort);
                opened = ComPort->open();
                if (!opened) {
                    const int error = ComPort->lastError();
                    FPortProblem = {FCurrPort, platform::portFaultOf(error), error};
                } else if (FDrainNeeded) {
                    // What the controller sent while the port was closed is gone (the open
                    // flushes it); the quiet is measured from here.
                    FLastRxAt = Clock::now();
                }
            }))
            return;

        for (size_t i = 0;; ++i) {
            bool have = false;
            TCmd cmd = CMD_NOOP;
            if (!Sync([&] {
                    have = i < CmdQue.size();
                    if (have)
                        cmd = CmdQue[i];
                }))
                return;
            if (!have)
                break;

            // A command that cannot run on this line fails at once, and the rest of the
            // queue would fail alike: it is dropped, and the queue ends as every queue does.
            TCmdAnsw refused = CMDA_PORT_FAIL;
            if (opened && !Drain(cmd, refused))
                return;
            if (refused == CMDA_OK)
                WorkerGap(TWorkerGap::BeforeStart, cmd);
            bool started = false;
            if (!Sync([&] {
                    // A terminal switched off before it ran has left the queue: it never
                    // starts, and there is nothing to tell.
                    if (i >= CmdQue.size())
                        return;
                    // A loss once the last command had ended changed nothing of it: it fails
                    // this one.
                    if (refused == CMDA_OK && FPortLost)
                        refused = CMDA_CONN_LOST;
                    if (refused == CMDA_OK) {
                        StartCommand(cmd);
                        started = true;
                        return;
                    }
                    CurrCmd = cmd;
                    CmdProgress = 0;
                    FLastError = refused;
                    Report();
                }))
                return;
            if (!started)
                break;
            StopEvt.wait();
            if (Terminated)
                return;
            WorkerGap(TWorkerGap::Ended, cmd);
            if (!Sync([&] {
                    // A loss keeps the stop event set: the pause after a send ends at once.
                    if (!FPortLost)
                        StopEvt.reset();
                    TimeoutTmr->stop();
                    CmdProgrTmr->stop();
                    if (cmd == CMD_DOWNLOADFIL)
                        CurrCmd = CMD_NOOP;
                }))
                return;
            if (cmd == CMD_DOWNLOADFIL) {
                // Let the controller finish writing its store; input now reaches no command.
                StopEvt.waitFor(kAfterSendPause);
                if (Terminated)
                    return;
            }
            bool lost = false;
            if (!Sync([&] {
                    CurrCmd = cmd;
                    CommMode = CM_OFF;
                    Report();
                    lost = FPortLost && FLastError == CMDA_CONN_LOST;
                }))
                return;
            // The loss ended this command and was reported with it: nothing more can run.
            if (lost)
                break;
            WorkerGap(TWorkerGap::Reported, cmd);
        }

        if (!Sync([&] {
                CmdProgrTmr->stop();
                ResetComm();
                Report();
            }))
            return;
    }
}

bool TUSBComm::Drain(TCmd cmd, TCmdAnsw& outcome)
{
    const Clock::time_point start = Clock::now();
    for (;;) {
        Clock::duration quiet{};
        bool lost = false;
        bool needed = false;
        if (!Sync([&] {
                StopEvt.reset(); // set again by a loss while we wait
                lost = FPortLost;
                quiet = Clock::now() - FLastRxAt;
                if (FDrainNeeded && quiet >= std::chrono::milliseconds(kInactivityMs))
                    FDrainNeeded = false;
                // The terminal shows whatever the line brings; the drain stays marked for
                // the protocol commands after it.
                needed = FDrainNeeded && cmd != CMD_DIRECT;
            }))
            return false;
        if (lost) {
            outcome = CMDA_CONN_LOST;
            return true;
        }
        if (!needed) {
            outcome = CMDA_OK;
            return true;
        }
        const Clock::duration waited = Clock::now() - start;
        if (waited >= kDrainLimit) {
            outcome = CMDA_NOT_QUIET;
            return true;
        }
        // What comes meanwhile is read and dropped (no command listens); each receive event
        // starts the quiet again.
        StopEvt.waitFor(std::chrono::ceil<std::chrono::milliseconds>(
            std::min(std::chrono::milliseconds(kInactivityMs) - quiet, kDrainLimit - waited)));
        if (Terminated)
            return false;
    }
}

void TUSBComm::EndCommand(bool complete)
{
    // One step on the UI thread: once it has run, no timer of this command fires and no
    // received byte reaches its handlers, however long the worker takes to hand over; and
    // nothing changes its outcome any more (a loss then fails the next command).
    if (!FCmdRunning)
        return;
    FCmdRunning = false;
    CommMode = CM_OFF;
    TimeoutTmr->stop();
    ResendTmr->stop();
    CmdProgrTmr->stop();
    if (!complete)
        FDrainNeeded = true;
    // The outcome is settled here: a refusal by the controller is never reported as success,
    // and neither is a fetch that the controller did not end ("<TXT_END>" alone, say). Then
    // the fetch's file takes the target's place, or goes.
    if (FCmdRefusal != CMDA_UNK && (FLastError == CMDA_OK || FLastError == CMDA_TIMEOUT))
        FLastError = FCmdRefusal;
    if (CurrCmd == CMD_UPLOADFIL && UploadStack.hFile.isOpen()) {
        if (!FUploadEnded && FLastError == CMDA_OK)
            FLastError = CMDA_UNK;
        CloseUploadFile();
    }
    StopEvt.set();
}

void TUSBComm::EndCommand(TCmdAnsw outcome, bool complete)
{
    if (!FCmdRunning)
        return;
    FLastError = outcome;
    EndCommand(complete);
}

void TUSBComm::PortLost()
{
    if (FPortLost)
        return;
    FPortLost = true;
    // Nothing the controller sent is left to drain: the next open finds a new device.
    FDrainNeeded = false;
    if (FCmdRunning)
        EndCommand(CMDA_CONN_LOST, true);
    else
        StopEvt.set(); // wakes a worker that waits between commands; the next one fails
}

void TUSBComm::ResetComm()
{
    CurrCmd = CMD_NOOP;
    FCmdRunning = false;
    CommMode = CM_OFF;
    StopEvt.reset();
    BinBuffTop = 0;
    ClearStrBuff();
    CmdProgress = 0;
    StartEvt.reset();
    TimeoutTmr->stop();
    // A resend left running would ask the next command's controller for a block it never
    // announced; the controller, which numbers no blocks, would send one twice.
    ResendTmr->stop();
    // A line quiet long enough by now needs no drain when the port is opened again.
    if (FDrainNeeded && Clock::now() - FLastRxAt >= std::chrono::milliseconds(kInactivityMs))
        FDrainNeeded = false;
    ComPort->close();
    CloseUploadFile(); // a fetch whose command never ran (the port could not be opened, say)
    DownloadFHandle.close();
    CmdQue.clear();
}

void TUSBComm::NotifyMain()
{
    FAppNotify(CurrCmd, CmdProgress);
}

// ---- Timers -------------------------------------------------------------------------------

void TUSBComm::TimeOutHandler()
{
    TimeoutTmr->stop();
    // A fetch without a chosen period sends nothing and listens to nothing (CM_OFF): the
    // time-out is its normal end, not a failure.
    if (FNoPeriod && CommMode == CM_OFF)
        EndCommand();
    else
        EndCommand(CMDA_TIMEOUT);
}

void TUSBComm::ResendPeriodHandler()
{
    ResendTmr->stop();
    if (CommMode != CM_BIN_HEAD)
        return;
    if (FDiscarding) {
        // The line is quiet: whatever the requests owed brought has come and gone. The
        // controller gave the block awaited last.
        FDiscarding = false;
        FOwed.clear();
        FLastAsked = FAnswersTaken;
    } else if (OwesResend()) {
        // One resend on its way is enough: each would be answered, and a slow controller
        // would owe one more at every block.
        return;
    }
    RequestBlock(CMDB_RESEND);
}

void TUSBComm::ProgrReportPeriod()
{
    // Not in the pause after a file send, where no command is current.
    if (FAppNotify && CurrCmd != CMD_NOOP)
        NotifyMain();
}

// ---- Writing ------------------------------------------------------------------------------

bool TUSBComm::WriteStr(const QByteArray& bytes)
{
    // A write that fails is the controller gone; after that nothing more goes out.
    if (!ComPort->isOpen() || FPortLost)
        return false;
    if (!ComPort->write(bytes)) {
        PortLost();
        return false;
    }
    return true;
}

void TUSBComm::WriteHeader(TCmdB code, quint32 arg, quint32 crc)
{
    TCommHeader header;
    header.CmdB = code;
    header.Arg = arg;
    header.Crc = crc;
    WriteStr(header.toBytes());
}
