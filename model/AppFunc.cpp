#include "model/AppFunc.h"

#include "platform/Cp1251.h"
#include "platform/Desktop.h"
#include "platform/Workbook.h"

#include <algorithm>

namespace {

// Parameters 0 to 1000 are the controller's settings; 120 to 129 its channel sounds.
constexpr quint16 kFirstParam = 0;
constexpr quint16 kLastParam = 1000;
constexpr quint16 kFirstSound = 120;
constexpr quint16 kLastSound = 129;

// Width of the parameter table's value columns, in Windows-1251 bytes.
constexpr qsizetype kMaxValueBytes = 50;

// The controller's password: up to eight characters.
constexpr qsizetype kMaxPasswordChars = 8;

} // namespace

TTarvikConfig::TTarvikConfig(TUSBComm::PortSearch portSearch,
                             std::unique_ptr<platform::ISerialPort> port,
                             platform::Desktop* desktop)
    : FDesktop(desktop), FSpreadsheet(std::make_unique<platform::SpreadsheetLookup>(
                             [desktop] { return desktop && desktop->hasSpreadsheetApplication(); }))
{
    FillCmdaDescriptions();
    EVT_InitCodesLU(EvtStatLU);

    CommThread = std::make_unique<TUSBComm>(false, std::move(portSearch), std::move(port));
    CommThread->FAppNotify = [this](TCmd cmd, quint32 progress) { OnCommNotify(cmd, progress); };
    CommThread->FAppOnBuff = [this](TCmd cmd, const QString& buff, quint16 len) {
        OnBuff(cmd, buff, len);
    };

    const QStringList& ports = CommThread->CommPorts();
    if (!ports.isEmpty()) {
        FState = CS_READY;
        FPortCount = qint32(ports.size());
        FCurrPort = ports.first();
    } else {
        FState = CS_NO_PORT;
        FPortCount = 0;
        FCurrPort.clear();
    }
}

TTarvikConfig::~TTarvikConfig()
{
    // The link's reset and shutdown must not call back into a model being torn down.
    CommThread->FAppNotify = nullptr;
    CommThread->FAppOnBuff = nullptr;
    CommThread.reset();
}

// ---- Guard, notifications, state ---------------------------------------------------------

TAppResult TTarvikConfig::CmdPreamble() const
{
    if (FWorkEnded)
        return APP_ERR_NOTREADY;
    switch (FState) {
    case CS_NO_PORT: return APP_ERR_NOTREADY;
    case CS_READY: return APP_NO_ERR;
    default: return APP_ERR_BUSY;
    }
}

void TTarvikConfig::NotifyIF(TAppMsg AppMsg, TAppState State, TCmd Cmd, quint32 Progress)
{
    // A copy: the window may replace its callback while it is being called.
    const TAppFuncNotify notify = FAppFuncNotify;
    if (notify)
        notify(AppMsg, State, Cmd, Progress);
}

void TTarvikConfig::SetState(TAppState S)
{
    FState = S;
    NotifyIF(APP_MSG_STATE, S, CMD_NOOP, 0);
}

TAppResult TTarvikConfig::RunCommand(const std::function<TCmdAnsw()>& request, TAppState busyState)
{
    const TAppResult guard = CmdPreamble();
    if (guard != APP_NO_ERR)
        return guard;
    FLastCmda = request();
    if (FLastCmda != CMDA_OK)
        return APP_ERR_COMM;
    FState = busyState;
    return APP_NO_ERR;
}

// ---- Ports and connection -----------------------------------------------------------------

TAppResult TTarvikConfig::ReadPorts(QStringList& PortList)
{
    CommThread->EnumPorts();
    const QStringList& ports = CommThread->CommPorts();
    if (ports.isEmpty())
        return APP_ERR_NOTREADY;
    if (FState == CS_NO_PORT)
        FState = CS_READY;
    FCurrPort = CommThread->CurrPort();
    PortList.append(ports);
    return APP_NO_ERR;
}

TAppResult TTarvikConfig::Connect(qint32 PortIdx, const QString& Pass)
{
    const TAppResult guard = CmdPreamble();
    if (guard != APP_NO_ERR)
        return guard;
    // The login line carries the password byte for byte: a line end would start a second
    // command, a character beyond ASCII would go out as some other byte.
    const bool printable = std::all_of(Pass.begin(), Pass.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() <= 0x7E;
    });
    if (!printable || Pass.size() > kMaxPasswordChars)
        return APP_ERR_PARAM;
    CommThread->FPassStr = Pass;
    FLoginCmda = CMDA_UNK;
    FLoginJudged = false;
    FLoginRefused = false;
    FLastCmda = CommThread->EnumBlocks(PortIdx);
    if (FLastCmda != CMDA_OK) {
        // No login will send it: the password must not stay behind.
        CommThread->FPassStr.clear();
        return APP_ERR_COMM;
    }
    FState = CS_INIT_ENUM;
    FCurrPort = CommThread->CurrPort();
    return APP_NO_ERR;
}

// ---- Parameters ---------------------------------------------------------------------------

bool TTarvikConfig::TextFits(const QString& Text, qsizetype MaxBytes, bool OfLine)
{
    FTextCheck = {TF_NONE, {}, MaxBytes, OfLine};
    if (!platform::spellsInCp1251(Text)) {
        // Named to the user, who may not see which of the characters it is.
        FTextCheck.fault = TF_NOT_CP1251;
        for (qsizetype i = 0; i < Text.size();) {
            const qsizetype n = Text.at(i).isHighSurrogate() && i + 1 < Text.size()
                                        && Text.at(i + 1).isLowSurrogate()
                                    ? 2
                                    : 1;
            if (!platform::spellsInCp1251(Text.mid(i, n))) {
                FTextCheck.badChar = Text.mid(i, n);
                break;
            }
            i += n;
        }
    } else if (!OfLine && (Text.contains(QLatin1Char('\r')) || Text.contains(QLatin1Char('\n')))) {
        FTextCheck.fault = TF_LINE_END;
    } else if (Text.size() > MaxBytes) { // spelt in the code page: a byte a character
        FTextCheck.fault = TF_TOO_LONG;
    }
    return FTextCheck.fault == TF_NONE;
}

TAppResult TTarvikConfig::AssignParam(qint32 ParID, const QString& NewVal)
{
    const TAppResult guard = CmdPreamble();
    if (guard != APP_NO_ERR)
        return guard;
    // The column would cut a longer value silently and the cut value would be written to the
    // controller; a line end would split the controller's command line; a character the
    // controller's code page lacks would be written as '?'.
    if (!TextFits(NewVal, kMaxValueBytes, false))
        return APP_ERR_PARAM;
    platform::DataTable* ds = CommThread->ParamsDS();
    if (!ds || !ds->active())
        return APP_ERR_DSNOTREADY;
    for (ds->first(); !ds->eof(); ds->next()) {
        if (ds->isNull(ParamsCol::ParID) || ds->fieldValue(ParamsCol::ParID).toInt() != ParID)
            continue;
        ds->edit();
        if (!ds->setFieldValue(ParamsCol::NewVal, NewVal)) {
            ds->cancel();
            return APP_ERR_PARAM;
        }
        ds->post();
        break;
    }
    return APP_NO_ERR;
}

TAppResult TTarvikConfig::SaveParams()
{
    return RunCommand([this] { return CommThread->SaveFields(kFirstParam, kLastParam); },
                      CS_SETFIELD);
}

TAppResult TTarvikConfig::SaveSounds()
{
    return RunCommand([this] { return CommThread->SaveFields(kFirstSound, kLastSound); },
                      CS_SETFIELD);
}

TAppResult TTarvikConfig::RevertParams()
{
    const TAppResult guard = CmdPreamble();
    if (guard != APP_NO_ERR)
        return guard;
    platform::DataTable* ds = CommThread->ParamsDS();
    if (!ds || !ds->active())
        return APP_ERR_DSNOTREADY;
    for (ds->first(); !ds->eof(); ds->next()) {
        ds->edit();
        ds->setNull(ParamsCol::NewVal);
        ds->post();
    }
    return APP_NO_ERR;
}

// ---- Periods --------------------------------------------------------------------------------

TAppResult TTarvikConfig::EnumStatPeriods(QStringList& StatList)
{
    StatList.append(CommThread->StatYears);
    return APP_NO_ERR;
}

TAppResult TTarvikConfig::ReadStatPeriod(qint32 Period)
{
    return RunCommand([this, Period] { return CommThread->ReadStatPeriod(Period); }, CS_READSTAT);
}

TAppResult TTarvikConfig::EnumEvtPeriods(QStringList& StatList)
{
    for (const QString& name : CommThread->EvtPeriods)
        StatList.append(name == QLatin1String("RES") ? QStringLiteral("Резервная память") : name);
    return APP_NO_ERR;
}

TAppResult TTarvikConfig::ReadEventsPeriod(qint32 PerIdx)
{
    return RunCommand([this, PerIdx] { return CommThread->ReadEvtPeriod(PerIdx); }, CS_READLOG);
}

bool TTarvikConfig::StatLoaded() const
{
    const platform::DataTable* t = CommThread->StatDS();
    return t && t->active();
}

bool TTarvikConfig::ReadingTable(TDatasetTable DsTable) const
{
    switch (DsTable) {
    case APP_DS_STATS: return FState == CS_INIT_READSTAT || FState == CS_READSTAT;
    case APP_DS_EVTS: return FState == CS_READLOG;
    // The field listing makes the table anew; the read and the write walk its rows.
    case APP_DS_PARAMS:
        return FState == CS_INIT_ENUM || FState == CS_INIT_READFIELDS || FState == CS_SETFIELD;
    }
    return false;
}

TAppResult TTarvikConfig::DeleteBrokenEvts()
{
    // A journal read recreates and fills the table: leave it alone until the read is over.
    if (ReadingTable(APP_DS_EVTS))
        return APP_ERR_BUSY;
    platform::DataTable* ds = CommThread->EvtsDS();
    if (!ds || !ds->active())
        return APP_ERR_DSNOTREADY;
    // One pass, whatever share is broken: a delete per record would move every row behind it.
    ds->deleteWhere(ds->fieldIndex(EvtCol::RecOK), [](const QVariant& ok) { return !ok.toBool(); });
    return APP_NO_ERR;
}

// ---- Files ----------------------------------------------------------------------------------

TAppResult TTarvikConfig::EnumFiles()
{
    return RunCommand([this] { return CommThread->EnumFiles(); }, CS_ENUMFILES);
}

TAppResult TTarvikConfig::DownloadFile(const QString& FileName)
{
    return RunCommand([this, &FileName] { return CommThread->DownloadFile(FileName); },
                      CS_DOWNLOAD);
}

TAppResult TTarvikConfig::UploadFile(const QString& FileCap, const QString& FileName)
{
    return RunCommand([this, &FileCap,
                       &FileName] { return CommThread->UploadFile(FileCap, FileName); },
                      CS_UPLOADFILE);
}

// ---- Direct mode ----------------------------------------------------------------------------

TAppResult TTarvikConfig::DirectModeEn(bool Enable)
{
    const TAppResult guard =
        Enable ? CmdPreamble() : (FState == CS_DIRECT ? APP_NO_ERR : APP_ERR_BUSY);
    if (guard != APP_NO_ERR)
        return guard;
    FLastCmda = CommThread->DirectModeSet(Enable);
    if (FLastCmda != CMDA_OK)
        return APP_ERR_COMM;
    // Switching off only ends the link's command; the end of its queue brings CS_READY.
    FState = CS_DIRECT;
    return APP_NO_ERR;
}

TAppResult TTarvikConfig::DirectModeSendLine(const QString& Line)
{
    if (FState != CS_DIRECT)
        return APP_ERR_BUSY;
    // A character the code page lacks would reach the modem as '?'; the port's output buffer
    // takes the line with its CR whole. Line ends go as typed.
    if (!TextFits(Line, TerminalLineBytes - 1, true))
        return APP_ERR_PARAM;
    // Only the running terminal takes a line: not before the link runs it, nor once it ended.
    // A write that found the controller gone has ended the terminal with the loss already.
    if (!CommThread->DirectModeSend(platform::toCp1251(Line) + '\r')) {
        if (!LinkFailed())
            return APP_ERR_BUSY;
        FLastCmda = LastCmda();
        return APP_ERR_COMM;
    }
    return APP_NO_ERR;
}

// ---- The link's callbacks -------------------------------------------------------------------

void TTarvikConfig::OnBuff(TCmd CurrCmd, const QString& buff, quint16 len)
{
    Q_UNUSED(CurrCmd);
    const TAppFuncOnBuff onBuff = FAppFuncOnBuff;
    if (!onBuff)
        return;
    const qsizetype count = len > 1 ? qsizetype(len) - 1 : 0;
    onBuff(platform::toCp1251(buff.left(count)));
}

void TTarvikConfig::OnCommNotify(TCmd CurrCmd, quint32 Progress)
{
    if (CurrCmd != CMD_NOOP) {
        if (FState == CS_INIT_ENUM)
            NoteLogin(CurrCmd);
        NotifyIF(CommThread->LastError() == CMDA_OK ? APP_MSG_CMDPROGRESS : APP_MSG_CMDERROR,
                 FState, CurrCmd, Progress);
        return;
    }

    if (FState == CS_INIT_READSTAT || FState == CS_READSTAT)
        EndPeriodRead(CommThread->StatDS(), CommThread->StatFetches(), FStatFetchesSeen,
                      FCurrStatPeriod, CommThread->CurrStatPeriod());
    else if (FState == CS_READLOG)
        EndPeriodRead(CommThread->EvtsDS(), CommThread->EvtFetches(), FEvtFetchesSeen,
                      FCurrEvtPeriod, CommThread->CurrEvtPeriod());

    // The window reacts to the finished operation by the state still in force. A modal loop
    // inside this call may run further reports, so the state is read again afterwards.
    NotifyIF(APP_MSG_CMDFINISH, FState, CMD_NOOP, 0);

    // After a port that could not be opened, a controller gone or a line that never fell
    // quiet, a sequence's next steps would only fail alike: it stops here, its failure told
    // once by the report that carried it. Once the program ends (a box of the finish may have
    // been open when it did), it stops here too.
    if ((LinkFailed() || FWorkEnded)
        && (FState == CS_INIT_ENUM || FState == CS_INIT_READFIELDS || FState == CS_DOWNLOAD)) {
        CommThread->FPassStr.clear();
        SetState(CS_READY);
        return;
    }

    switch (FState) {
    case CS_NO_PORT:
    case CS_READY: break;
    case CS_INIT_ENUM:
        // The login has run (or failed) by now; nothing may keep the password.
        CommThread->FPassStr.clear();
        SetState(CS_INIT_READFIELDS);
        if (CommThread->ReadFields(kFirstParam, kLastParam) != CMDA_OK)
            SetState(CS_READY);
        break;
    case CS_INIT_READFIELDS:
        if (CommThread->ReadStatPeriod(0) == CMDA_OK)
            SetState(CS_INIT_READSTAT);
        else
            SetState(CS_READY);
        break;
    case CS_INIT_READSTAT:
    case CS_READSTAT:
    case CS_READLOG: SetState(CS_READY); break;
    case CS_DOWNLOAD:
        // After a send the controller's file list is read again.
        if (CommThread->EnumFiles() == CMDA_OK)
            SetState(CS_ENUMFILES);
        else
            SetState(CS_READY);
        break;
    case CS_SETFIELD:
    case CS_SOUNDSAVE:
    case CS_ENUMFILES:
    case CS_UPLOADFILE:
    case CS_DIRECT:
    default: SetState(CS_READY); break;
    }
}

void TTarvikConfig::NoteLogin(TCmd CurrCmd)
{
    // The login's last report carries its outcome; the 200 ms ones before it do not, so it
    // is judged when the next command reports. A login that never ran on an open port (the
    // port could not be opened, the connection was lost) refused no password.
    if (CurrCmd == CMD_LOGIN) {
        FLoginCmda = CommThread->LastError();
        return;
    }
    if (FLoginJudged)
        return;
    FLoginJudged = true;
    FLoginRefused = (FLoginCmda == CMDA_OK || FLoginCmda == CMDA_TIMEOUT) && !CommThread->LoginOK();
}

void TTarvikConfig::EndPeriodRead(platform::DataTable* table, quint32 fetches, quint32& fetchesSeen,
                                  QString& period, const QString& periodRead)
{
    const bool fetched = fetches != fetchesSeen;
    fetchesSeen = fetches;
    if (!fetched)
        return;
    if (CommThread->LastError() == CMDA_OK)
        period = periodRead;
    else if (table)
        table->close();
}
