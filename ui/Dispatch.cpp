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

} // namespace

void TfrmMain::IFNotify(TAppMsg AppMsg, TAppState State, TCmd Cmd, quint32 Progress)
{
    const bool progress = AppMsg == APP_MSG_CMDPROGRESS;
    const bool finish = AppMsg == APP_MSG_CMDFINISH;
    const bool error = AppMsg == APP_MSG_CMDERROR;
    // The outcome of the command that has just ended, for the error texts.
    const auto outcome = [this] { return AppFunc->GetCmdaDescr(AppFunc->LastCmda()); };

    // A port that could not be opened or a controller gone ends the whole queue: said once, in
    // words, whatever the operation was. The finish that follows resets the page as usual.
    if (error && AppFunc->LinkFailed()) {
        UserMsg(AppFunc->LinkFailureText(), UM_ERROR);
        return;
    }

    switch (State) {
    case CS_INIT_ENUM:
        // The login and the modem's descriptor lists report nothing, errors included.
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
        default:
            break;
        }
        break;

    case CS_INIT_READFIELDS:
        if (finish) {
            const TAppResult r = RefillParams();
            // A controller that did not take the password lists no parameter: that is what
            // the user is told, not that the data are not ready.
            if (r == APP_ERR_DSNOTREADY && AppFunc->LoginRefused()) {
                UserMsg(QStringLiteral("Контроллер не принял пароль. Подключитесь с верным паролем"),
                        UM_ERROR);
                break;
            }
            ReportResult(r);
            edModel->setText(AppFunc->Model());
            edSerialNo->setText(AppFunc->SerailNo());
            edReadName->setText(AppFunc->ReadName());
        } else if (error) {
            UserMsg(QStringLiteral("Ошибка чтения параметров"), UM_WARNING);
        }
        break;

    case CS_INIT_READSTAT:
    case CS_READSTAT:
        if (progress) {
            UserMsg(QStringLiteral("Загружено записей статистики ") + count(Progress), UM_INFO);
        } else if (finish) {
            ShowStatistics();
            // Only the read that ends the connection warns about an opened case.
            if (State == CS_INIT_READSTAT && AppFunc->IntruderDet())
                UserMsg(QStringLiteral("Обнаружено вскрытие корпуса! Вы можете сбросить флаг "
                                       "вскрытия, установив параметр №407 = 0"),
                        UM_ERROR);
        } else if (error) {
            UserMsg(QStringLiteral("Ошибка загрузки статистики: ") + outcome(), UM_ERROR);
        }
        break;

    case CS_READLOG:
        if (progress)
            UserMsg(QStringLiteral("Загружено записей событий ") + count(Progress), UM_INFO);
        else if (finish && AppFunc->EvtsLoaded())
            FillEvents();
        else if (finish) // the read failed, and no part of a period is shown as one
            EmptyJournal();
        else if (error)
            UserMsg(QStringLiteral("Ошибка загрузки журнала событий: ") + outcome(), UM_ERROR);
        break;

    case CS_SETFIELD:
        if (finish)
            FillParams();
        break;

    case CS_ENUMFILES:
        if (progress)
            UserMsg(QStringLiteral("Перечислено файлов ") + count(Progress), UM_INFO);
        else if (finish)
            FillFiles();
        else if (error)
            UserMsg(QStringLiteral("Ошибка перечисления файлов: ") + outcome(), UM_ERROR);
        break;

    // A file send and a file fetch report alike, each with its own words.
    case CS_DOWNLOAD:
        TransferReport(AppMsg, Progress, QStringLiteral("Загрузка окончена: "),
                       QStringLiteral("Ошибка загрузки файла "));
        break;

    case CS_UPLOADFILE:
        TransferReport(AppMsg, Progress, QStringLiteral("Скачивание закончено: "),
                       QStringLiteral("Ошибка скачивания файла "));
        break;

    case CS_DIRECT:
        if (finish)
            EndDirectMode();
        break;

    case CS_NO_PORT:
    case CS_READY:
    case CS_SOUNDSAVE:
        break;
    }
}

// A file transfer's report: the bar follows its progress, its end clears the status bar.
void TfrmMain::TransferReport(TAppMsg AppMsg, quint32 Progress, const QString& finishText,
                              const QString& errorText)
{
    switch (AppMsg) {
    case APP_MSG_CMDPROGRESS:
        pbCmd->setValue(int(qMin<quint32>(Progress, 100)));
        break;
    case APP_MSG_CMDFINISH:
        UserMsg(finishText + AppFunc->LastFilename(), UM_INFO);
        sbMain->setPanelText(0, QString());
        pbCmd->hide();
        break;
    case APP_MSG_CMDERROR:
        UserMsg(errorText + AppFunc->LastFilename() + QStringLiteral(": ")
                    + AppFunc->GetCmdaDescr(AppFunc->LastCmda()),
                UM_ERROR);
        break;
    case APP_MSG_STATE:
        break;
    }
}

// The end of direct mode: the terminal goes back to its off state.
void TfrmMain::EndDirectMode()
{
    cmModemDiagConnect->setText(QStringLiteral("Подключить"));
    cmModemRecord->setEnabled(false);
    edModemSend->setEnabled(false);
    // While a flush is pending, it closes the log after writing what is queued.
    if (hLogSave != -1 && !timMemoTrim->isActive())
        CloseLogFile();
}
