// The texts the user sees for link answers, model results and controller events.
#include "model/AppFunc.h"

#include <cstring>

namespace {

// Widens every quint8 and quint16 argument to quint32, so each prints as an unsigned decimal; for
// example, quint8 200 gives "200".
QString num(quint32 value)
{
    return QString::number(value);
}

// Events of the two inputs (codes 1000 to 1999); n counts from 0.
QString inputEventText(quint16 n, quint16 sub, quint8 arg8, quint16 arg16)
{
    // The caller passes the code's last two digits as sub and its hundreds digit as n. Only sub 1,
    // 20 and 40 have a text. Any other sub gives an empty string, and FillEvents stores that as an
    // empty description.
    switch (sub) {
    case 1: return QStringLiteral("Вход %1=%2").arg(num(n), num(arg16));
    case 20: return QStringLiteral("Вход %1 вкл=%2").arg(num(n), num(arg16));
    // For sub 40 the text is chosen by arg8. Value 9 has a text for either input, with n choosing
    // between two. Values 7 and 8 have a text only for n 0. Every other combination returns empty.
    case 40:
        if (arg8 == 9)
            return n == 0 ? QStringLiteral("Перегрузка БП") : QStringLiteral("Перегрузка батареи");
        if (arg8 == 7 && n == 0)
            return QStringLiteral("БП не включается");
        if (arg8 == 8 && n == 0)
            return QStringLiteral("Отказ БП (PG)");
        return {};
    default: return {};
    }
}

// Events of the four channels (codes 2000 to 2999); n counts from 1.
QString channelEventText(quint16 n, quint16 sub, quint16 arg16)
{
    // n arrives already counted from 1. Sub 20 and 40 ignore arg16, and any other sub gives an
    // empty text.
    switch (sub) {
    case 1: return QStringLiteral("Фоновый ток %1=%2").arg(num(n), num(arg16));
    case 20: return QStringLiteral("Перегрузка канала %1").arg(num(n));
    case 40: return QStringLiteral("Ошибка длительности выстрела %1").arg(num(n));
    default: return {};
    }
}

// Used for code 101, where arg8 picks the power state and only state 6 shows arg16. Values outside
// 1 to 8 fall back to "PM#arg8,arg16", so this never returns an empty text.
QString powerEventText(quint8 arg8, quint16 arg16)
{
    switch (arg8) {
    case 1: return QStringLiteral("Включен");
    case 2: return QStringLiteral("Выключен");
    case 3: return QStringLiteral("Потеря питания");
    case 4: return QStringLiteral("Перезапуск...");
    case 5: return QStringLiteral("Восстановлен");
    case 6: return QStringLiteral("Батарея разряжена=%1").arg(num(arg16));
    case 7: return QStringLiteral("Ошибка включения БП");
    case 8: return QStringLiteral("Не включается");
    default: return QStringLiteral("PM#%1,%2").arg(num(arg8), num(arg16));
    }
}

} // namespace

// Indexed by month minus one. The callers in the lists and workbooks check 1 to 12 before
// indexing, so month 3 reads entry 2.
const std::array<QString, 12> MonthNames = {
    QStringLiteral("Январь"),  QStringLiteral("Февраль"), QStringLiteral("Март"),
    QStringLiteral("Апрель"),  QStringLiteral("Май"),     QStringLiteral("Июнь"),
    QStringLiteral("Июль"),    QStringLiteral("Август"),  QStringLiteral("Сентябрь"),
    QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"),  QStringLiteral("Декабрь"),
};

// GetCmdaDescr, FormatError and LinkFailureText read the texts stored here, so this must run
// before they are asked. Several argument errors of different commands share one text.
void TTarvikConfig::FillCmdaDescriptions()
{
    CmdaDescription[CMDA_UNK] = QStringLiteral("Ошибка команды");
    CmdaDescription[CMDA_OK] = QStringLiteral("OK");
    CmdaDescription[CMDA_BUSY] = QStringLiteral("Контроллер занят");
    CmdaDescription[CMDA_WRONGARG] = QStringLiteral("Ошибка запроса");
    CmdaDescription[CMDA_TIMEOUT] = QStringLiteral("Время ожидания истекло");
    CmdaDescription[CMDA_BADHEADER] = QStringLiteral("Ошибка передачи (заголовок)");
    CmdaDescription[CMDA_NOT_READY] = QStringLiteral("Контроллер не готов");
    CmdaDescription[CMDA_TU_ARG] = QStringLiteral("Ошибка параметра");
    CmdaDescription[CMDA_TU_NOTFOUND] = QStringLiteral("Период не найден на контроллере");
    CmdaDescription[CMDA_LD_ARG] = QStringLiteral("Ошибка параметра");
    CmdaDescription[CMDA_LD_EXIST] = QStringLiteral("Файл уже существует на контроллере");
    CmdaDescription[CMDA_LU_ARG] = QStringLiteral("Ошибка параметра");
    CmdaDescription[CMDA_LU_NOTFOUND] = QStringLiteral("Файл не найден");
    CmdaDescription[CMDA_LU_OPENERR] = QStringLiteral("Ошибка открытия файла");
    CmdaDescription[CMDA_LU_CREATEERR] = QStringLiteral("Не удалось создать файл на компьютере");
    CmdaDescription[CMDA_GU_ARG] = QStringLiteral("Ошибка параметра");
    CmdaDescription[CMDA_GU_BUSY] = QStringLiteral("Файл нельзя открыть, пока контроллер включен");
    CmdaDescription[CMDA_GU_RELEASEFAIL] = QStringLiteral("Файл занят, недоступен");
    CmdaDescription[CMDA_GU_FILEERR] = QStringLiteral("Ошибка открытия файла");
    CmdaDescription[CMDA_GU_READERR] = QStringLiteral("Ошибка чтения файла");
    CmdaDescription[CMDA_MR_ARG] = QStringLiteral("Ошибка параметра");
    CmdaDescription[CMDA_MR_FAIL] = QStringLiteral("Команда не выполнена");
    CmdaDescription[CMDA_MR_PWR] =
        QStringLiteral("Команда доступна только на влюченном контроллере");
    // CMDA_MR_STOFF, CMDA_MR_STBUSY and CMDA_MR_STREADY are states, not failures: no text.
    CmdaDescription[CMDA_CONN_LOST] = QStringLiteral("Связь с контроллером потеряна");
    CmdaDescription[CMDA_PORT_FAIL] = QStringLiteral("Не удалось открыть порт");
    CmdaDescription[CMDA_NOT_QUIET] =
        QStringLiteral("Контроллер не прекращает передачу данных, команда не выполнена. "
                       "Остановите передачу в диагностике модема или переподключите контроллер");
    CmdaDescription[CMDA_FILE_GREW] = QStringLiteral(
        "Файл на контроллере больше, чем указано в списке файлов. Обновите список и скачайте "
        "файл снова");
    CmdaDescription[CMDA_LIST_TOO_LONG] =
        QStringLiteral("Контроллер передал список длиннее 10 000 строк");
    CmdaDescription[CMDA_TEXT_TOO_LONG] = QStringLiteral("Контроллер передал ответ длиннее 1 МБ");
    CmdaDescription[CMDA_TOO_MANY_ROWS] =
        QStringLiteral("Контроллер передал больше записей, чем может быть в периоде");
    CmdaDescription[CMDA_EMPTY_BLOCKS] =
        QStringLiteral("Контроллер передал больше 10 блоков подряд без данных");
}

// Three faults get their own advice. None and Failed fall through to the generic text, which gains
// the C library's text for Problem.error only when that error is nonzero.
QString TTarvikConfig::PortProblemText(const platform::PortProblem& Problem) const
{
    switch (Problem.fault) {
    case platform::PortFault::NoAccess:
        return QStringLiteral("Нет доступа к порту контроллера %1. Добавьте пользователя в группу "
                              "dialout и войдите в систему заново")
            .arg(Problem.port);
    case platform::PortFault::InUse:
        return QStringLiteral("Порт контроллера %1 занят другой программой. Закройте ее")
            .arg(Problem.port);
    case platform::PortFault::Gone:
        return QStringLiteral("Порт контроллера %1 недоступен. Проверьте подключение")
            .arg(Problem.port);
    case platform::PortFault::None:
    case platform::PortFault::Failed: break;
    }
    const QString text = QStringLiteral("Не удалось открыть порт контроллера %1").arg(Problem.port);
    return Problem.error == 0
               ? text
               : text + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(Problem.error));
}

// These three answers mean the link itself is down rather than one command failing.
// LinkFailureText has a text for exactly these three and returns empty for any other answer.
bool TTarvikConfig::LinkFailed() const
{
    return LastCmda() == CMDA_CONN_LOST || LastCmda() == CMDA_PORT_FAIL
           || LastCmda() == CMDA_NOT_QUIET;
}

QString TTarvikConfig::LinkFailureText() const
{
    switch (LastCmda()) {
    case CMDA_CONN_LOST:
    case CMDA_NOT_QUIET: return GetCmdaDescr(LastCmda());
    // A port failure is described from the communication thread's last port problem, not from the
    // fixed table entry, so the port name and its reason appear.
    case CMDA_PORT_FAIL: return PortProblemText(CommThread->PortProblem());
    default: return {};
    }
}

QString TTarvikConfig::GetCmdaDescr(TCmdAnsw Cmda) const
{
    // An answer beyond the table gives an empty text instead of reading past its end. The cast to
    // size_t turns a negative value into a huge one, which fails the same check.
    return size_t(Cmda) < CmdaDescription.size() ? CmdaDescription[Cmda] : QString();
}

QString TTarvikConfig::FormatError(TAppResult Res) const
{
    // Each listed result has its own text. A value outside these cases reaches the empty return
    // after the switch.
    switch (Res) {
    case APP_NO_ERR: return {};
    case APP_ERR_BUSY: return QStringLiteral("Контроллер занят, подождите");
    case APP_ERR_NOTREADY: return QStringLiteral("Контроллер не готов");
    case APP_ERR_PARAM: return QStringLiteral("Недопустимый параметр");
    // The communication error carries the description of the last link answer, taken from the
    // table filled by FillCmdaDescriptions.
    case APP_ERR_COMM: return QStringLiteral("Ошибка соединения: ") + GetCmdaDescr(FLastCmda);
    case APP_ERR_FILECREATE: return QStringLiteral("Ошибка сохранения файла");
    case APP_ERR_FILEWRITE: return QStringLiteral("Ошибка записи файла");
    case APP_ERR_DSNOTREADY: return QStringLiteral("Данные не готовы");
    case APP_ERR_EXCELNOTAV: return QStringLiteral("Excel не установлен или недоступен");
    case APP_ERR_FILEBROKEN:
        return QStringLiteral(
            "Ошибка записи файла. Прежнее содержимое восстановить не удалось: файл может быть "
            "неполным");
    }
    return {};
}

// Only APP_ERR_PARAM is refined, using FTextCheck, the result of the last text check. ofLine
// chooses the wording for a terminal line over the wording for a parameter value. A check with no
// fault, or a line end in a terminal line, ends in FormatError's generic parameter text.
QString TTarvikConfig::FormatTextError(TAppResult Res) const
{
    if (Res != APP_ERR_PARAM)
        return FormatError(Res);
    const TextCheck& c = FTextCheck;
    const QString limit = QString::number(c.maxBytes);
    if (c.ofLine) {
        switch (c.fault) {
        case TF_TOO_LONG:
            return QStringLiteral("Строка не отправлена: она длиннее %1 символов").arg(limit);
        case TF_NOT_CP1251:
            return QStringLiteral("Строка не отправлена: символ «%1» нельзя передать контроллеру")
                .arg(c.badChar);
        case TF_LINE_END: // a terminal line may hold line ends
        case TF_NONE: break;
        }
    } else {
        switch (c.fault) {
        case TF_TOO_LONG:
            return QStringLiteral("Недопустимый параметр: значение длиннее %1 символов").arg(limit);
        case TF_LINE_END:
            return QStringLiteral("Недопустимый параметр: значение содержит перевод строки");
        case TF_NOT_CP1251:
            return QStringLiteral("Недопустимый параметр: символ «%1» нельзя передать контроллеру")
                .arg(c.badChar);
        case TF_NONE: break;
        }
    }
    return FormatError(Res);
}

// Ranges are tested before exact codes. For example, code 2140 gives n = (2140-2000)/100+1 = 2 and
// sub = 40, which is channel 2's shot-length error. Code 1120 gives input n 1 with sub 20.
// FillEvents caches the result per code, Arg8 and Arg16 for one fill, and FillEventStatistics
// always passes Arg8 as 0.
QString TTarvikConfig::App_FormatMsg(quint16 Code, quint8 Arg8, quint16 Arg16) const
{
    if (Code >= 1000 && Code <= 1999)
        return inputEventText(quint16((Code - 1000) / 100), quint16(Code % 100), Arg8, Arg16);
    if (Code >= 2000 && Code <= 2999)
        return channelEventText(quint16((Code - 2000) / 100 + 1), quint16(Code % 100), Arg16);

    switch (Code) {
    case 101: return powerEventText(Arg8, Arg16);
    case 150: return QStringLiteral("Шина питания=%1").arg(num(Arg16));
    case 201: return QStringLiteral("Движение по закрытому периоду %1").arg(num(Arg16));
    case 220:
    // Codes 220 and 240 share one text, and it shows Arg16 before Arg8.
    case 240: return QStringLiteral("Ошибка статистики %1,%2").arg(num(Arg16), num(Arg8));
    case 260: return QStringLiteral("Ошибка данных статистики %1").arg(num(Arg16));
    case 301: return QStringLiteral("Ошибка усилителя %1").arg(num(Arg16));
    case 330:
        if (Arg8 == 1)
            return QStringLiteral("Звук %1 недоступен").arg(num(Arg16));
        return QStringLiteral("Ошибка звука %1,%2").arg(num(Arg8), num(Arg16));
    case 401: {
        // The modem's own lists name the command and the error; unknown codes stay numbers.
        QString cmdName = CommThread->GetCmdName(quint8(Arg16 & 0xFF));
        if (cmdName.isEmpty())
            cmdName = num(Arg16);
        // An error code the modem's list does not name is shown as the number Arg8.
        QString errText = CommThread->GetErrDescr(Arg8);
        if (errText.isEmpty())
            errText = num(Arg8);
        return QStringLiteral("Модем: %1, %2").arg(cmdName, errText);
    }
    case 402: return QStringLiteral("Неправильный PIN-код");
    case 403:
        if (Arg8 == 1)
            return QStringLiteral("Ошибка подключения к серверу SMTP: %1").arg(num(Arg16));
        if (Arg8 == 2)
            return QStringLiteral("Ошибка подключения к серверу IMAP: %1").arg(num(Arg16));
        return QStringLiteral("Неизвестная ошибка подключения: %1, %2").arg(num(Arg8), num(Arg16));
    case 404:
        if (Arg8 == 1)
            return QStringLiteral("Неправильный логин или пароль SMTP");
        if (Arg8 == 2)
            return QStringLiteral("Неправильный логин или пароль IMAP");
        return QStringLiteral("Неправильный логин или пароль");
    case 410: return QStringLiteral("Удаленная блокировка");
    case 412: return QStringLiteral("Удаленная разблокировка");
    case 501: return QStringLiteral("Ошибка карты памяти %1").arg(num(Arg16));
    case 601:
        return Arg8 == 1 ? QStringLiteral("Администраторский доступ ОК")
                         : QStringLiteral("Администраторский доступ - ошибка");
    case 620:
        return Arg8 == 1 ? QStringLiteral("Настройка по USB ОК")
                         : QStringLiteral("Настройка по USB - ошибка");
    case 640: return QStringLiteral("Обнаружено вскрытие");
    case 660: return QStringLiteral("Разряжена батарейка RTC");
    // Unknown codes show Code, Arg16 and Arg8 in that order; for example, code 999 with Arg16 5
    // and Arg8 2 gives "Err#999,5,2".
    default: return QStringLiteral("Err#%1,%2,%3").arg(num(Code), num(Arg16), num(Arg8));
    }
}

// Slot 0 stays zero. Slots 1 to 12 get channel codes 2001, 2020, 2040, 2101 and onward to 2340.
// Slots 13 to 18 get input codes 1001 to 1140. Slots 19 to 32 get the fourteen single codes in the
// listed order. The last write is lu[32], so lu needs at least 33 entries. FillEventStatistics
// pairs slot i with the header's Stats[i].
void TTarvikConfig::EVT_InitCodesLU(TEvtStatLU& lu)
{
    lu.fill(0);
    size_t slot = 1;
    for (quint16 c = 0; c < 4; ++c)
        for (quint16 sub : {1, 20, 40})
            lu[slot++] = quint16(2000 + 100 * c + sub);
    for (quint16 i = 0; i < 2; ++i)
        for (quint16 sub : {1, 20, 40})
            lu[slot++] = quint16(1000 + 100 * i + sub);
    for (quint16 code : {101, 150, 201, 260, 220, 240, 301, 330, 401, 501, 601, 620, 640, 660})
        lu[slot++] = code;
}

// Index 0, or any index at or past the table's size, gives code 0. App_FormatMsg has no case for
// 0, so such a slot shows as "Err#0,…".
quint16 TTarvikConfig::EvtStatCode(quint16 idx) const
{
    // Slots are 1 to 32; anything else names no event.
    return idx >= 1 && idx < EvtStatLU.size() ? EvtStatLU[idx] : 0;
}
