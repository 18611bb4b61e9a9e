// The connection page: the application log, the port box, the connect button and the
// controller's identity.
#include "ui/Unit1.h"

#include "ui/uPassEnter.h"

#include "platform/ListView.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Shown in each identity field until a controller's data are read; ForgetController puts it back
// after a connection starts.
const QString kNotConnected = QStringLiteral("(не подключен)");

} // namespace

// Needs ilAppLog built beforehand, because the log's images and the port button's icon come from
// it; the side panel's children use fixed geometry, so moving one means checking the others'
// rectangles.
void TfrmMain::CreateConnectionPage()
{
    auto* row = new QHBoxLayout(tsSettings);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    lvAppLog = ui::makeList(tsSettings, QStringLiteral("lvAppLog"),
                            {{QStringLiteral("Время"), 150},
                             {QStringLiteral("Ход работы прораммы"), 400}});
    lvAppLog->setSmallImages(ilAppLog->icons());
    // With stretch 1 the log takes all the width the side panel leaves.
    row->addWidget(lvAppLog, 1);

    Panel2 = ui::sidePanel(tsSettings, QStringLiteral("Panel2"), QStringLiteral("Подключение"));
    row->addWidget(Panel2);

    auto* intro = new QLabel(QStringLiteral("Подключение к контроллеру и загрузка данных"), Panel2);
    intro->setWordWrap(true);
    intro->setGeometry(8, 36, 164, 42);

    cbxPortSelect = new QComboBox(Panel2);
    cbxPortSelect->setObjectName(QStringLiteral("cbxPortSelect"));
    cbxPortSelect->setGeometry(8, 82, 134, 24);
    cmEnumPorts =
        ui::makeButton(Panel2, QStringLiteral("cmEnumPorts"), QString(), QRect(146, 81, 26, 26));
    cmEnumPorts->setIcon(ilAppLog->icon(3));
    cmEnumPorts->setIconSize(ilAppLog->size());

    cmSettConnect = ui::makeButton(Panel2, QStringLiteral("cmSettConnect"),
                                   QStringLiteral("Подключить"), QRect(14, 118, 151, 45));

    gbControllerID = ui::makeGroup(Panel2, QStringLiteral("gbControllerID"),
                                   QStringLiteral(" Данные контроллера "), QRect(8, 176, 164, 160));
    // Each identity field is a caption with a read-only edit 17 pixels below it; tops 22, 67 and
    // 112 put the last edit's bottom at 112 + 17 + 21 = 150, inside the group's 160.
    const auto identity = [this](const QString& caption, const QString& name, int top) {
        auto* label = new QLabel(caption, gbControllerID);
        label->setGeometry(8, top, 148, 16);
        auto* edit = new QLineEdit(kNotConnected, gbControllerID);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setGeometry(8, top + 17, 148, 21);
        return edit;
    };
    edModel = identity(QStringLiteral("Модель"), QStringLiteral("edModel"), 22);
    edSerialNo = identity(QStringLiteral("Серийный №"), QStringLiteral("edSerialNo"), 67);
    edReadName = identity(QStringLiteral("Имя"), QStringLiteral("edReadName"), 112);

    cmSaveAppLog = ui::makeButton(Panel2, QStringLiteral("cmSaveAppLog"),
                                  QStringLiteral("Сохранить ход"), QRect(8, 348, 164, 25));
    cmModemDiag = ui::makeButton(Panel2, QStringLiteral("cmModemDiag"),
                                 QStringLiteral("Диагностика модема"), QRect(8, 380, 164, 25));

    connect(cmEnumPorts, &QPushButton::clicked, this, [this] { cmEnumPortsClick(); });
    connect(cmSettConnect, &QPushButton::clicked, this, [this] { cmSettConnectClick(); });
    connect(cmSaveAppLog, &QPushButton::clicked, this, [this] { cmSaveAppLogClick(); });
    connect(cmModemDiag, &QPushButton::clicked, this, [this] { cmModemDiagClick(); });
}

// Also called from ConnectUSB when no port is open, so the port list is refreshed before a
// connection.
void TfrmMain::cmEnumPortsClick()
{
    const TAppResult r = ListPorts();
    ReportResult(r);
}

void TfrmMain::cmSettConnectClick()
{
    ConnectUSB();
}

// Only switches to the connection page; the connection itself starts from cmSettConnect.
void TfrmMain::cmConnect2Click()
{
    pcUser->setCurrentWidget(tsSettings);
}

// The order is fixed: a port first, then the password, then the connection, then the log rows; a
// missing port or a cancelled password stops before anything is sent.
void TfrmMain::ConnectUSB()
{
    // After listing the ports, an empty current port means no controller was found; the user is
    // told and no password is asked for.
    if (AppFunc->State() == CS_NO_PORT) {
        cmEnumPortsClick();
        if (AppFunc->CurrPort().isEmpty()) {
            TellNoController();
            return;
        }
    }

    // Without a password dialog the click does nothing.
    if (!frmPassEnter)
        return;
    const QString Pass = frmPassEnter->EnterPass();
    // A cancelled password leaves the pages and the log untouched.
    if (frmPassEnter->IsCanceled())
        return;

    // The port is chosen by the box's current index, while the log below names AppFunc's current
    // port.
    const TAppResult r = AppFunc->Connect(cbxPortSelect->currentIndex(), Pass);
    // Only a connection under way replaces what the pages show; a refused one leaves them.
    if (r == APP_NO_ERR)
        ForgetController();
    // Logged for every result, refusals included.
    UserMsg(QStringLiteral("Используется порт ") + AppFunc->CurrPort(), UM_INFO);
    switch (r) {
    case APP_NO_ERR: UserMsg(QStringLiteral("Чтение данных..."), UM_INFO); break;
    case APP_ERR_BUSY: UserMsg(QStringLiteral("Запрос отменен, контроллер занят"), UM_ERROR); break;
    case APP_ERR_NOTREADY:
        UserMsg(QStringLiteral("Запрос отменен, контроллер не готов или не подключен"), UM_ERROR);
        break;
    // Results without their own words are reported through ReportResult.
    default: ReportResult(r); break;
    }
}

// Empties every page filled from the controller, so that nothing from the previous one is shown
// while the new data come in.
void TfrmMain::ForgetController()
{
    EmptyStatistics();
    EmptyParams();
    EmptySounds();
    EmptyJournal();
    cbxEventPeriod->clear();
    lvFiles->clear();
    for (QLineEdit* e : {edModel, edSerialNo, edReadName})
        e->setText(kNotConnected);
}
