#pragma once

#include "link/USBComm.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

// Reads the link's internals that no public door shows: the command and receive mode in
// force, the receive buffers, the stop event, the running count, the hand-over, the modem
// descriptor lists and the transfers' local files and positions. Only the receive path's fuzz
// test drives commands by hand (Start, SetState, Reset): it runs thousands of them, each
// without the worker and its timers; the receive benchmark likewise opens a statistics fetch
// without a controller. The loss tests hold the worker between two of its steps (HoldWorker).
class TUSBCommTestPeer {
public:
    static TCmd CurrCmd(const TUSBComm& link) { return link.CurrCmd; }
    static TCommMode Mode(const TUSBComm& link) { return link.CommMode; }
    static quint16 StrBuffTop(const TUSBComm& link) { return link.StrBuffTop; }
    static quint16 BinBuffTop(const TUSBComm& link) { return link.BinBuffTop; }
    static bool StopSet(const TUSBComm& link) { return link.StopEvt.isSet(); }
    static bool ResendTimerRuns(const TUSBComm& link) { return link.ResendTmr->isActive(); }
    // The next command waits for the line to be quiet first.
    static bool DrainNeeded(const TUSBComm& link) { return link.FDrainNeeded; }
    static bool PortOpen(const TUSBComm& link) { return link.ComPort->isOpen(); }
    static quint32 Progress(const TUSBComm& link) { return link.CmdProgress; }
    // The worker waits for a step on the UI thread that has not started.
    static bool WorkerWaitsOnHandOver(const TUSBComm& link) { return link.HandOver.hasPending(); }
    // Where the worker stands between two steps on the UI thread; hold is called there, on
    // the worker, with the queue's command. Set before the request that starts the queue.
    using Gap = TUSBComm::TWorkerGap;
    static void HoldWorker(TUSBComm& link, std::function<void(Gap, TCmd)> hold)
    {
        link.FWorkerGap = std::move(hold);
    }
    // The modem descriptor lists' entries in use: (code, name).
    static std::vector<std::pair<int, QString>> MdmCmds(const TUSBComm& link)
    {
        std::vector<std::pair<int, QString>> out;
        for (int i = 1; i <= link.FMdmCmdDescrCnt; ++i)
            out.emplace_back(link.FMdmCmdDescr[size_t(i)].Cmd,
                             link.FMdmCmdDescr[size_t(i)].StrName);
        return out;
    }
    static std::vector<std::pair<int, QString>> MdmErrs(const TUSBComm& link)
    {
        std::vector<std::pair<int, QString>> out;
        for (int i = 1; i <= link.FMdmErrDescrCnt; ++i)
            out.emplace_back(link.FMdmErrDescr[size_t(i)].Err,
                             link.FMdmErrDescr[size_t(i)].StrName);
        return out;
    }
    // The local files of a fetch and of a send: descriptors, -1 when closed.
    static int UploadFd(const TUSBComm& link) { return link.UploadStack.hFile.fd(); }
    static int DownloadFd(const TUSBComm& link) { return link.DownloadFHandle.fd(); }
    static quint32 FetchedBytes(const TUSBComm& link) { return link.UploadStack.Pos; }
    static qint64 SentBytes(const TUSBComm& link) { return link.DownlFilePos; }
    static bool JournalHeaderDone(const TUSBComm& link)
    {
        return link.EvtUploadPart == TM_EU_PARTRECS;
    }

    // ---- Driving commands without the worker (the receive path's fuzz test) -------------
    // What the worker does when a command starts, and at the end of a queue.
    static void Start(TUSBComm& link, TCmd cmd) { link.StartCommand(cmd); }
    static void Reset(TUSBComm& link) { link.ResetComm(); }
    // Any receive mode, also one the command's handlers never set.
    static void SetState(TUSBComm& link, TCmd cmd, TCommMode mode)
    {
        link.CurrCmd = cmd;
        link.CommMode = mode;
    }

    // The event-store header, which only a journal read sets otherwise.
    static TEvtHeader& Header(TUSBComm& link) { return link.FEvtHeader; }

    // ---- A statistics fetch without a controller (the receive benchmark) ---------------
    // The link as a year's read leaves it before the first block: an empty table, the
    // receive path waiting for a block's header.
    static void StartStatFetch(TUSBComm& link)
    {
        link.StatYears = {"2024"};
        link.StatYearsIndex = 0;
        link.StatCurrPeriod = "2024";
        link.StatCurrYear = 2024;
        link.StatStrInit();
        link.CommMode = CM_BIN_HEAD;
        link.FCmdRunning = true;
    }
    static int StatRows(const TUSBComm& link) { return link.cdsStats->recordCount(); }
};
