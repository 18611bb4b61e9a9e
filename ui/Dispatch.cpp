// The model's notifications to the window: each one becomes a row of the application log
// and the refresh of the page its result belongs to. Nothing here starts a command, and
// nothing is kept between calls: an error box's modal loop may bring the next notification
// before this call returns.
#include "ui/Unit1.h"

#include "ui/Unit2.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

QString count(quint32 Progress)
{
    return QString::number(Progress);
}

// The outcome of the command that has just ended, for the error texts.
QString outcome(const TTarvikConfig& model)
{
    return model.GetCmdaDescr(model.LastCmda());
}

} // namespace

// The table: a step common to every state, then the rows of the state in force. Messages a
// state's step does not name do nothing, and APP_MSG_STATE never does anything.
void TfrmMain::IFNotify(TAppMsg AppMsg, TAppState State, TCmd Cmd, quint32 Progress)
{
    // A port that could not be opened, a controller gone or a line that never fell quiet ends
    // the whole queue: said once, in words, whatever the operation was. The finish that follows
    // resets the page as usual.
    if (AppMsg == APP_MSG_CMDERROR && AppFunc->LinkFailed()) {
        UserMsg(AppFunc->LinkFailureText(), UM_ERROR);
        return;
    }

    switch (State) {
    case CS_INIT_ENUM: return OnInitEnum(AppMsg, Cmd, Progress);
    case CS_INIT_READFIELDS: return OnInitReadFields(AppMsg);
    case CS_INIT_READSTAT: return OnInitReadStat(AppMsg, Progress);
    case CS_READSTAT: return OnReadStat(AppMsg, Progress);
    case CS_READLOG: return OnReadLog(AppMsg, Progress);
    case CS_SETFIELD: return OnSetField(AppMsg);
    case CS_ENUMFILES: return OnEnumFiles(AppMsg, Progress);
    case CS_DOWNLOAD: return OnDownload(AppMsg, Progress);
    case CS_UPLOADFILE: return OnUploadFile(AppMsg, Progress);
    case CS_DIRECT: return OnDirect(AppMsg);
    // These states do nothing, whatever the message.
    case CS_NO_PORT:
    case CS_READY:
    case CS_SOUNDSAVE: return;
    }
}

// The connection's listings, by command. The login and the modem's descriptor lists report
// nothing, errors included.
void TfrmMain::OnInitEnum(TAppMsg AppMsg, TCmd Cmd, quint32 Progress)
{
    const bool progress = AppMsg == APP_MSG_CMDPROGRESS;
    const bool error = AppMsg == APP_MSG_CMDERROR;
    switch (Cmd) {
    case CMD_ENUMFIELDS:
        if (progress)
            UserMsg(QStringLiteral("Получено параметров ") + count(Progress), UM_INFO);
        else if (error)
            UserMsg(QStringLiteral("Ошибка перечисления параметров"), UM_WARNING);
        break;
    case CMD_ENUMSTAT:
        if (progress && Progress == 0) {
            UserMsg(QStringLiteral("Статистика недоступна"), UM_INFO);
            Frame21->cbxStatPeriod->clear();
            Frame21->cmSaveStatToFile->setEnabled(false);
            Frame21->cmExcelExport->setEnabled(false);
        } else if (progress) {
            UserMsg(QStringLiteral("Доступных периодов статистики: ") + count(Progress), UM_INFO);
            Frame21->cbxStatPeriod->clear();
            QStringList periods;
            AppFunc->EnumStatPeriods(periods);
            Frame21->cbxStatPeriod->addItems(periods);
            Frame21->cbxStatPeriod->setCurrentIndex(0);
            // Saving and the workbooks wait for a period read to its end (FillStat).
        } else if (error) {
            UserMsg(QStringLiteral("Ошибка перечисления периодов статистики"), UM_WARNING);
        }
        break;
    case CMD_ENUMLOGS:
        if (progress && Progress == 0) {
            UserMsg(QStringLiteral("События недоступны"), UM_INFO);
            cbxEventPeriod->clear();
        } else if (progress) {
            UserMsg(QStringLiteral("Доступных периодов событий: ") + count(Progress), UM_INFO);
            cbxEventPeriod->clear();
            QStringList periods;
            AppFunc->EnumEvtPeriods(periods);
            cbxEventPeriod->addItems(periods);
            cbxEventPeriod->setCurrentIndex(0);
        } else if (error) {
            UserMsg(QStringLiteral("Ошибка перечисления журналов событий"), UM_WARNING);
        }
        break;
    case CMD_ENUMFILES:
        if (progress) {
            UserMsg(QStringLiteral("Перечислено файлов ") + count(Progress), UM_INFO);
            // An empty store is no error: the first slow report, or a controller without
            // files, would otherwise open "Данные не готовы" on every report.
            if (Progress > 0)
                FillFiles();
        } else if (error) {
            UserMsg(QStringLiteral("Ошибка перечисления файлов"), UM_WARNING);
        }
        break;
    default: break;
    }
}

// The connection's parameter read: the lists and the controller's identity.
void TfrmMain::OnInitReadFields(TAppMsg AppMsg)
{
    if (AppMsg == APP_MSG_CMDFINISH) {
        const TAppResult r = RefillParams();
        // A controller that did not take the password lists no parameter: that is what the
        // user is told, not that the data are not ready.
        if (r == APP_ERR_DSNOTREADY && AppFunc->LoginRefused()) {
            UserMsg(QStringLiteral("Контроллер не принял пароль. Подключитесь с верным паролем"),
                    UM_ERROR);
            return;
        }
        ReportResult(r);
        edModel->setText(AppFunc->Model());
        edSerialNo->setText(AppFunc->SerailNo());
        edReadName->setText(AppFunc->ReadName());
    } else if (AppMsg == APP_MSG_CMDERROR) {
        UserMsg(QStringLiteral("Ошибка чтения параметров"), UM_WARNING);
    }
}

// The statistics read that ends the connection: a period read that also warns about an
// opened case, once the calendar and the table are shown.
void TfrmMain::OnInitReadStat(TAppMsg AppMsg, quint32 Progress)
{
    OnReadStat(AppMsg, Progress);
    if (AppMsg == APP_MSG_CMDFINISH && AppFunc->IntruderDet())
        UserMsg(QStringLiteral("Обнаружено вскрытие корпуса! Вы можете сбросить флаг "
                               "вскрытия, установив параметр №407 = 0"),
                UM_ERROR);
}

// A statistics period read: its rows counted, then the calendar and the table.
void TfrmMain::OnReadStat(TAppMsg AppMsg, quint32 Progress)
{
    if (AppMsg == APP_MSG_CMDPROGRESS)
        UserMsg(QStringLiteral("Загружено записей статистики ") + count(Progress), UM_INFO);
    else if (AppMsg == APP_MSG_CMDFINISH)
        ShowStatistics();
    else if (AppMsg == APP_MSG_CMDERROR)
        UserMsg(QStringLiteral("Ошибка загрузки статистики: ") + outcome(*AppFunc), UM_ERROR);
}

// A journal period read: its rows counted, then the journal.
void TfrmMain::OnReadLog(TAppMsg AppMsg, quint32 Progress)
{
    if (AppMsg == APP_MSG_CMDPROGRESS)
        UserMsg(QStringLiteral("Загружено записей событий ") + count(Progress), UM_INFO);
    else if (AppMsg == APP_MSG_CMDFINISH && AppFunc->EvtsLoaded())
        FillEvents();
    else if (AppMsg == APP_MSG_CMDFINISH)
        EmptyJournal(); // the read failed, and no part of a period is shown as one
    else if (AppMsg == APP_MSG_CMDERROR)
        UserMsg(QStringLiteral("Ошибка загрузки журнала событий: ") + outcome(*AppFunc), UM_ERROR);
}

// A parameter or sound write: the lists once it has ended; a failure says nothing.
void TfrmMain::OnSetField(TAppMsg AppMsg)
{
    if (AppMsg == APP_MSG_CMDFINISH)
        FillParams();
}

// A file listing asked for later: the list only at its end.
void TfrmMain::OnEnumFiles(TAppMsg AppMsg, quint32 Progress)
{
    if (AppMsg == APP_MSG_CMDPROGRESS)
        UserMsg(QStringLiteral("Перечислено файлов ") + count(Progress), UM_INFO);
    else if (AppMsg == APP_MSG_CMDFINISH)
        FillFiles();
    else if (AppMsg == APP_MSG_CMDERROR)
        UserMsg(QStringLiteral("Ошибка перечисления файлов: ") + outcome(*AppFunc), UM_ERROR);
}

// A file send and a file fetch report alike, each with its own words.
void TfrmMain::OnDownload(TAppMsg AppMsg, quint32 Progress)
{
    TransferReport(AppMsg, Progress, QStringLiteral("Загрузка окончена: "),
                   QStringLiteral("Ошибка загрузки файла "));
}

void TfrmMain::OnUploadFile(TAppMsg AppMsg, quint32 Progress)
{
    TransferReport(AppMsg, Progress, QStringLiteral("Скачивание закончено: "),
                   QStringLiteral("Ошибка скачивания файла "));
}

// Direct mode: a line can go once the link runs the terminal (its first report); only its
// end, once switched off, resets the terminal.
void TfrmMain::OnDirect(TAppMsg AppMsg)
{
    if (AppMsg == APP_MSG_CMDPROGRESS)
        edModemSend->setEnabled(true);
    else if (AppMsg == APP_MSG_CMDFINISH)
        EndDirectMode();
}

// A file transfer's report: the bar follows its progress, its end clears the status bar.
void TfrmMain::TransferReport(TAppMsg AppMsg, quint32 Progress, const QString& finishText,
                              const QString& errorText)
{
    if (AppMsg == APP_MSG_CMDPROGRESS) {
        pbCmd->setValue(int(qMin<quint32>(Progress, 100)));
    } else if (AppMsg == APP_MSG_CMDFINISH) {
        UserMsg(finishText + AppFunc->LastFilename(), UM_INFO);
        sbMain->setPanelText(0, QString());
        pbCmd->hide();
    } else if (AppMsg == APP_MSG_CMDERROR) {
        UserMsg(errorText + AppFunc->LastFilename() + QStringLiteral(": ") + outcome(*AppFunc),
                UM_ERROR);
    }
}

// The end of direct mode: the terminal goes back to its off state.
void TfrmMain::EndDirectMode()
{
    cmModemDiagConnect->setText(QStringLiteral("Подключить"));
    cmModemRecord->setEnabled(false);
    edModemSend->setEnabled(false);
    // While a flush is pending, it closes the log after writing what is queued.
    if (hLogSave.fd() != -1 && !timMemoTrim->isActive())
        CloseLogFile();
}
