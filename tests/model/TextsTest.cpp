/*
 * Tests that check the texts the model shows to the user: link answers, port problems, application
 * results, event rows, event statistics slots and month names. Each `TEST_F` gets a fresh
 * `TTarvikConfig` from the fixture, so a kept answer set in one test does not carry into another.
 * Most tests list inputs beside the exact expected `QString` and loop over them, adding the input
 * to the failure message so a failing row can be found. Only `CommErrorNamesTheKeptAnswer` and
 * `EveryResultHasItsText` depend on call order: the kept answer must be set before `FormatError`
 * is called.
 */
#include "tests/model/ModelFixture.h"

#include <cerrno>
#include <cstring>

namespace {

using namespace modeltest;

class Texts : public ::testing::Test {
protected:
    // The model is built from `listing` over an empty, shared `QStringList`, so these tests need
    // no controller and no file list.
    TTarvikConfig model{listing(std::make_shared<QStringList>())};
};

TEST_F(Texts, EveryLinkAnswerHasItsText)
{
    // Several answers share one text: every `*_ARG` answer expects the same parameter-error
    // wording. The three `MR_ST*` answers expect an empty text.
    const std::vector<std::pair<TCmdAnsw, QString>> cases = {
        {CMDA_UNK, "Ошибка команды"},
        {CMDA_OK, "OK"},
        {CMDA_BUSY, "Контроллер занят"},
        {CMDA_WRONGARG, "Ошибка запроса"},
        {CMDA_TIMEOUT, "Время ожидания истекло"},
        {CMDA_BADHEADER, "Ошибка передачи (заголовок)"},
        {CMDA_NOT_READY, "Контроллер не готов"},
        {CMDA_TU_ARG, "Ошибка параметра"},
        {CMDA_TU_NOTFOUND, "Период не найден на контроллере"},
        {CMDA_LD_ARG, "Ошибка параметра"},
        {CMDA_LD_EXIST, "Файл уже существует на контроллере"},
        {CMDA_LU_ARG, "Ошибка параметра"},
        {CMDA_LU_NOTFOUND, "Файл не найден"},
        {CMDA_LU_OPENERR, "Ошибка открытия файла"},
        {CMDA_LU_CREATEERR, "Не удалось создать файл на компьютере"},
        {CMDA_GU_ARG, "Ошибка параметра"},
        {CMDA_GU_BUSY, "Файл нельзя открыть, пока контроллер включен"},
        {CMDA_GU_RELEASEFAIL, "Файл занят, недоступен"},
        {CMDA_GU_FILEERR, "Ошибка открытия файла"},
        {CMDA_GU_READERR, "Ошибка чтения файла"},
        {CMDA_MR_ARG, "Ошибка параметра"},
        {CMDA_MR_FAIL, "Команда не выполнена"},
        {CMDA_MR_PWR, "Команда доступна только на влюченном контроллере"},
        {CMDA_MR_STOFF, ""},
        {CMDA_MR_STBUSY, ""},
        {CMDA_MR_STREADY, ""},
        {CMDA_CONN_LOST, "Связь с контроллером потеряна"},
        {CMDA_PORT_FAIL, "Не удалось открыть порт"},
        {CMDA_NOT_QUIET, "Контроллер не прекращает передачу данных, команда не выполнена. "
                         "Остановите передачу в диагностике модема или переподключите контроллер"},
        {CMDA_FILE_GREW, "Файл на контроллере больше, чем указано в списке файлов. Обновите "
                         "список и скачайте файл снова"},
        {CMDA_LIST_TOO_LONG, "Контроллер передал список длиннее 10 000 строк"},
        {CMDA_TEXT_TOO_LONG, "Контроллер передал ответ длиннее 1 МБ"},
        {CMDA_TOO_MANY_ROWS, "Контроллер передал больше записей, чем может быть в периоде"},
        {CMDA_EMPTY_BLOCKS, "Контроллер передал больше 10 блоков подряд без данных"},
    };
    // Guards the table itself, so that dropping or duplicating a row fails here and not silently
    // in the loop.
    ASSERT_EQ(cases.size(), 34u);
    for (const auto& [cmda, text] : cases)
        EXPECT_EQ(model.GetCmdaDescr(cmda), text) << "answer " << int(cmda);
    // The answer OK is written in Latin letters.
    EXPECT_EQ(model.GetCmdaDescr(CMDA_OK), QLatin1String("OK"));
    // Answer number 34 is expected to give an empty text rather than a fallback string.
    EXPECT_EQ(model.GetCmdaDescr(TCmdAnsw(34)), QString());
}

TEST_F(Texts, APortThatCannotBeUsedIsToldWithItsReasonAndRemedy)
{
    using platform::PortFault;
    // The system reason comes from `strerror` at run time because it depends on the locale, so a
    // literal would not match on every machine.
    const QString systemText = QString::fromLocal8Bit(std::strerror(ENOTTY));
    const struct {
        platform::PortProblem problem;
        QString text;
    } cases[] = {
        {{"/dev/ttyACM0", PortFault::NoAccess, EACCES},
         "Нет доступа к порту контроллера /dev/ttyACM0. Добавьте пользователя в группу dialout и "
         "войдите в систему заново"},
        {{"/dev/ttyACM1", PortFault::InUse, EWOULDBLOCK},
         "Порт контроллера /dev/ttyACM1 занят другой программой. Закройте ее"},
        {{"/dev/ttyACM2", PortFault::Gone, ENOENT},
         "Порт контроллера /dev/ttyACM2 недоступен. Проверьте подключение"},
        {{"/dev/ttyACM3", PortFault::Failed, ENOTTY},
         "Не удалось открыть порт контроллера /dev/ttyACM3: " + systemText},
        {{"/dev/ttyACM4", PortFault::Failed, 0},
         "Не удалось открыть порт контроллера /dev/ttyACM4"},
    };
    // Only `Failed` appends the system reason after a colon. With errno 0 the text stops after the
    // port name, with no colon.
    for (const auto& c : cases)
        EXPECT_EQ(model.PortProblemText(c.problem), c.text);
}

// The kept answers are set by hand: these are the model's texts for every answer, and no
// request of a model without a controller brings the answers about.
TEST_F(Texts, EveryResultHasItsText)
{
    // The kept answer must be set before the loop, because the `APP_ERR_COMM` row ends with that
    // answer's text. Here it is `CMDA_BUSY`.
    TTarvikConfigTestPeer::SetKeptAnswer(model, CMDA_BUSY);
    const std::vector<std::pair<TAppResult, QString>> cases = {
        {APP_NO_ERR, ""},
        {APP_ERR_BUSY, "Контроллер занят, подождите"},
        {APP_ERR_NOTREADY, "Контроллер не готов"},
        {APP_ERR_PARAM, "Недопустимый параметр"},
        {APP_ERR_COMM, "Ошибка соединения: Контроллер занят"},
        {APP_ERR_FILECREATE, "Ошибка сохранения файла"},
        {APP_ERR_FILEWRITE, "Ошибка записи файла"},
        {APP_ERR_DSNOTREADY, "Данные не готовы"},
        {APP_ERR_EXCELNOTAV, "Excel не установлен или недоступен"},
        {APP_ERR_FILEBROKEN, "Ошибка записи файла. Прежнее содержимое восстановить не удалось: "
                             "файл может быть неполным"},
    };
    // `APP_NO_ERR` is expected to format as an empty text, not as an "OK" message.
    for (const auto& [res, text] : cases)
        EXPECT_EQ(model.FormatError(res), text) << "result " << int(res);
}

TEST_F(Texts, CommErrorNamesTheKeptAnswer)
{
    const std::vector<std::pair<TCmdAnsw, QString>> cases = {
        {CMDA_LD_EXIST, "Ошибка соединения: Файл уже существует на контроллере"},
        {CMDA_NOT_READY, "Ошибка соединения: Контроллер не готов"},
        {CMDA_MR_STOFF, "Ошибка соединения: "}, // no text: ends after the blank
    };
    for (const auto& [cmda, text] : cases) {
        // Each answer is kept just before `FormatError`, so every row checks the prefix plus that
        // answer's own text. `CMDA_MR_STOFF` has an empty text, so only the prefix remains.
        TTarvikConfigTestPeer::SetKeptAnswer(model, cmda);
        EXPECT_EQ(model.FormatError(APP_ERR_COMM), text);
    }
}

// One event row as given to `App_FormatMsg`: the event code, an 8-bit argument, a 16-bit argument
// and the expected UTF-8 text.
struct EventCase {
    quint16 code;
    quint8 arg8;
    quint16 arg16;
    const char* text;
};

TEST_F(Texts, EveryEventRowHasItsText)
{
    // The hundreds digit picks the unit and the last two digits pick the kind. For example, 1101
    // is input 1, and 2320 is channel 3+1=4. Unknown codes fall back to `Err#code,arg16,arg8`, so
    // 777,1,2 becomes `Err#777,2,1`. Power rows with an unlisted `arg8` show `PM#arg8,arg16`
    // instead.
    const std::vector<EventCase> cases = {
        // Inputs: number from 0.
        {1001, 0, 5, "Вход 0=5"},
        {1101, 0, 65535, "Вход 1=65535"},
        {1120, 0, 3, "Вход 1 вкл=3"},
        {1020, 4, 0, "Вход 0 вкл=0"},
        {1040, 9, 0, "Перегрузка БП"},
        {1140, 9, 0, "Перегрузка батареи"},
        {1940, 9, 0, "Перегрузка батареи"},
        {1040, 7, 0, "БП не включается"},
        {1140, 7, 0, ""},
        {1040, 8, 0, "Отказ БП (PG)"},
        {1140, 8, 0, ""},
        {1040, 0, 0, ""},
        {1050, 0, 0, ""},
        {1000, 0, 0, ""},
        // Channels: number from 1.
        {2001, 0, 17, "Фоновый ток 1=17"},
        {2320, 0, 0, "Перегрузка канала 4"},
        {2140, 0, 0, "Ошибка длительности выстрела 2"},
        {2940, 0, 0, "Ошибка длительности выстрела 10"},
        {2150, 0, 0, ""},
        {2999, 1, 2, ""},
        // Power.
        {101, 1, 0, "Включен"},
        {101, 2, 0, "Выключен"},
        {101, 3, 0, "Потеря питания"},
        {101, 4, 0, "Перезапуск..."},
        {101, 5, 0, "Восстановлен"},
        {101, 6, 1150, "Батарея разряжена=1150"},
        {101, 7, 0, "Ошибка включения БП"},
        {101, 8, 0, "Не включается"},
        {101, 0, 3, "PM#0,3"},
        {101, 9, 3, "PM#9,3"},
        {101, 255, 65535, "PM#255,65535"},
        {150, 0, 240, "Шина питания=240"},
        {201, 0, 12, "Движение по закрытому периоду 12"},
        {220, 4, 300, "Ошибка статистики 300,4"},
        {240, 1, 2, "Ошибка статистики 2,1"},
        {260, 0, 9, "Ошибка данных статистики 9"},
        {301, 0, 3, "Ошибка усилителя 3"},
        {330, 1, 7, "Звук 7 недоступен"},
        {330, 2, 7, "Ошибка звука 2,7"},
        {401, 7, 261, "Модем: 261, 7"}, // lists empty: both as numbers
        {402, 0, 0, "Неправильный PIN-код"},
        {403, 1, 25, "Ошибка подключения к серверу SMTP: 25"},
        {403, 2, 143, "Ошибка подключения к серверу IMAP: 143"},
        {403, 3, 110, "Неизвестная ошибка подключения: 3, 110"},
        {404, 1, 0, "Неправильный логин или пароль SMTP"},
        {404, 2, 0, "Неправильный логин или пароль IMAP"},
        {404, 0, 0, "Неправильный логин или пароль"},
        {410, 0, 0, "Удаленная блокировка"},
        {412, 0, 0, "Удаленная разблокировка"},
        {501, 0, 4, "Ошибка карты памяти 4"},
        {601, 1, 0, "Администраторский доступ ОК"},
        {601, 0, 0, "Администраторский доступ - ошибка"},
        {620, 1, 0, "Настройка по USB ОК"},
        {620, 2, 0, "Настройка по USB - ошибка"},
        {640, 0, 0, "Обнаружено вскрытие"},
        {660, 0, 0, "Разряжена батарейка RTC"},
        // Codes no row names keep their numbers.
        {777, 1, 2, "Err#777,2,1"},
        {999, 0, 0, "Err#999,0,0"},
        {0, 0, 0, "Err#0,0,0"},
        {3000, 1, 2, "Err#3000,2,1"},
        {65535, 255, 65535, "Err#65535,65535,255"},
    };
    // The text is decoded from UTF-8 because the expected strings hold Cyrillic.
    for (const EventCase& c : cases)
        EXPECT_EQ(model.App_FormatMsg(c.code, c.arg8, c.arg16), QString::fromUtf8(c.text))
            << "code " << c.code << ", " << int(c.arg8) << ", " << c.arg16;
}

TEST_F(Texts, OkOfTheEventsIsCyrillic)
{
    const QString admin = model.App_FormatMsg(601, 1, 0);
    const QString usb = model.App_FormatMsg(620, 1, 0);
    for (const QString& text : {admin, usb}) {
        // The last two characters must be the Cyrillic letters U+041E and U+041A, not Latin
        // letters that look the same. This contrasts with `CMDA_OK`, which is Latin.
        EXPECT_EQ(text.right(2).at(0).unicode(), 0x041E);
        EXPECT_EQ(text.right(2).at(1).unicode(), 0x041A);
    }
}

TEST_F(Texts, SlotsMapToEventCodes)
{
    const std::vector<quint16> expected = {
        2001, 2020, 2040, 2101, 2120, 2140, 2201, 2220, 2240, 2301, 2320,
        2340, 1001, 1020, 1040, 1101, 1120, 1140, 101,  150,  201,  260,
        220,  240,  301,  330,  401,  501,  601,  620,  640,  660,
    };
    ASSERT_EQ(expected.size(), 32u);
    // Slots are numbered from 1, so slot `s` is checked against `expected[s - 1]`. Slots 0 and 33
    // lie outside the table and must give code 0.
    for (quint16 slot = 1; slot <= 32; ++slot)
        EXPECT_EQ(model.EvtStatCode(slot), expected[slot - 1]) << "slot " << slot;
    EXPECT_EQ(model.EvtStatCode(0), 0);
    EXPECT_EQ(model.EvtStatCode(33), 0);

    // The table is pre-filled with 7 so that any entry `EVT_InitCodesLU` left unwritten would not
    // read as 0.
    TEvtStatLU lu;
    lu.fill(7);
    // The lookup table is indexed by slot number. Slot 22 gives 260 and slot 23 gives 220, the
    // same as `EvtStatCode`, which shows that these slots are not in code order.
    TTarvikConfig::EVT_InitCodesLU(lu);
    EXPECT_EQ(lu[22], 260);
    EXPECT_EQ(lu[23], 220);
}

TEST(MonthNamesText, TwelveMonthsFromJanuary)
{
    const QStringList expected = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                  "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    // `MonthNames` must hold exactly twelve entries, with index 0 for January.
    ASSERT_EQ(MonthNames.size(), size_t(expected.size()));
    for (int m = 0; m < expected.size(); ++m)
        EXPECT_EQ(MonthNames[m], expected[m]) << "month " << m + 1;
}

} // namespace
