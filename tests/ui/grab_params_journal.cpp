// Grabs the parameters, sounds and journal pages after a connection to the controller
// simulator, for a person to look at: the lists as read, the value editor open and its
// change mark, a value refused with its box (by a selection change and by Enter), the editor
// as the list scrolls, the sound chooser with its list, the journal's
// two views and its end, and the connection page after a wrong password with its box:
// build/<preset>/tests/ui/ui_grab_params_journal <folder>
#include "platform/Cp1251.h"
#include "platform/ListView.h"
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimParams.h"
#include "tests/sim/SimPeriods.h"
#include "tests/ui/GrabUtil.h"
#include "tests/ui/Typing.h"
#include "ui/Program.h"
#include "ui/Unit1.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>

namespace {

sim::SimParams::Param param(int group, int id, const char* mnemonic, const char* value)
{
    return {group, id, platform::toCp1251(QString::fromUtf8(mnemonic)),
            platform::toCp1251(QString::fromUtf8(value))};
}

// A club's journal: switched on every morning, a few background-current readings, the case
// opened once, and records that fail their check now and then.
sim::SimPeriods::EvtPeriod clubJournal()
{
    sim::SimPeriods::EvtPeriod p;
    p.header.recTop = 300;
    p.header.created = 1700000000;
    for (std::uint32_t slot = 1; slot <= 32; ++slot)
        p.header.stats[slot - 1] = {slot * 3, 1704067200u + slot * 3600, std::uint16_t(slot * 10)};
    for (std::uint32_t i = 0; i < 300; ++i) {
        sim::SimPeriods::Event e;
        e.recId = i + 1;
        e.stamp = 1704067200u + i * 6000;
        e.code = i % 3 == 0 ? 101 : (i % 3 == 1 ? 2001 : 330);
        e.param8 = i % 3 == 2 ? 1 : 1 + std::uint8_t(i % 2);
        e.param16 = std::uint16_t(i % 3 == 1 ? 40 + i % 17 : i % 4 + 1);
        e.badChecksum = i % 41 == 5;
        p.events.push_back(e);
    }
    return p;
}

void key(QWidget& w, Qt::Key k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
}

void select(platform::ListView& lv, int row, bool twice)
{
    lv.setSelected(lv.row(row));
    if (twice)
        QMetaObject::invokeMethod(&lv, "doubleClicked");
}

} // namespace

int main(int argc, char** argv)
{
    grab::Session grabs(argc, argv);

    sim::ControllerSim sim;
    sim::SimParams params(sim);
    sim::SimPeriods periods(sim);
    params.setPassword("1234");
    std::vector<sim::SimParams::Param> all = {param(100, 1, "Режим", "1"),
                                              param(100, 2, "Порог", "25"),
                                              param(200, 210, "Длительность", "120"),
                                              param(400, 120, "Звук 1", "shot.wav"),
                                              param(400, 121, "Звук 2", "shot.wav"),
                                              param(400, 122, "Звук 3", "boom.wav"),
                                              param(400, 123, "Звук 4", ""),
                                              param(400, 407, "Вскрытие", "0"),
                                              param(700, 720, "Модель", "TRV-4"),
                                              param(700, 721, "Серийный", "SN0042"),
                                              param(700, 722, "Имя", "Клуб")};
    // More than the page shows at once: the list scrolls.
    for (int i = 0; i < 40; ++i)
        all.push_back({200, 211 + i, platform::toCp1251(QStringLiteral("Пауза %1").arg(i + 1)),
                       QByteArray::number(10 * (i % 5))});
    params.setParams(all);
    periods.setStatNames({});
    periods.setEvt("J2024", clubJournal());
    periods.setEvtNames({"J2024", "RES"});
    sim.onLines("LE", {});

    // Each error box is grabbed under the name given last, instead of waiting for a person.
    QString boxName = QStringLiteral("box");
    auto desktop = grab::grabbingBoxes([&](const QPixmap& box) { box.save(grabs.png(boxName)); });
    const QString port = sim.portName();
    TProgramWindows windows;
    StartProgram(
        grabs.app, windows, [port](QStringList& list, const QString&) { list = QStringList{port}; },
        std::move(desktop));
    TfrmMain& w = *windows.main;
    const auto ready = [&] { return grab::ready(w, std::chrono::seconds(20)); };
    if (!grab::connected(w, QStringLiteral("1234"), std::chrono::seconds(20)))
        return 1;
    const auto save = [&](const char* name) { grabs.save(w, QLatin1String(name)); };
    w.pcUser->setCurrentWidget(w.Настройка);
    save("params");
    select(*w.lvParams, 1, true);
    w.edParamVal->selectAll();
    uitest::typeText(w.edParamVal, QStringLiteral("30"));
    save("params-editing");
    select(*w.lvParams, 0, false);
    save("params-marked");
    // A value the controller's code page cannot spell.
    select(*w.lvParams, 2, true);
    w.edParamVal->selectAll();
    uitest::typeText(w.edParamVal, QStringLiteral("ок☺"));
    boxName = QStringLiteral("params-refused-box");
    select(*w.lvParams, 0, false);
    save("params-refused");
    // The same refused on Enter: it stays in the editor, selected, to be corrected.
    select(*w.lvParams, 2, true);
    w.edParamVal->selectAll();
    uitest::typeText(w.edParamVal, QStringLiteral("ок☺"));
    boxName = QStringLiteral("params-refused-enter-box");
    key(*w.edParamVal, Qt::Key_Return);
    save("params-refused-enter");
    key(*w.edParamVal, Qt::Key_Backspace);
    key(*w.edParamVal, Qt::Key_Return);

    // An editor open while the list scrolls: it goes with its row, and away with it.
    select(*w.lvParams, 12, true);
    w.edParamVal->selectAll();
    uitest::typeText(w.edParamVal, QStringLiteral("55"));
    const QPointF overNames(120, 10);
    uitest::turnWheel(w.lvParams->viewport(), -120, overNames);
    save("params-scrolled");
    for (int i = 0; i < 4; ++i)
        uitest::turnWheel(w.lvParams->viewport(), -120, overNames);
    save("params-scrolled-away");
    for (int i = 0; i < 5; ++i)
        uitest::turnWheel(w.lvParams->viewport(), 120, overNames);
    key(*w.edParamVal, Qt::Key_Return);
    save("params-scrolled-back");

    w.pcUser->setCurrentWidget(w.tsFiles);
    w.cbxSoundSelect->addItems(
        {QStringLiteral("shot.wav"), QStringLiteral("shot2.wav"), QStringLiteral("boom.wav")});
    select(*w.lvSounds, 3, true);
    w.cbxSoundSelect->lineEdit()->selectAll();
    uitest::typeText(w.cbxSoundSelect->lineEdit(), QStringLiteral("sh"));
    save("sounds-choosing");
    if (QAbstractItemView* popup = w.cbxSoundSelect->completer()->popup(); popup->isVisible())
        popup->grab().save(grabs.png(QStringLiteral("sounds-choices")));

    w.pcUser->setCurrentWidget(w.tsEvents);
    save("journal-connected");
    w.cmLoadEvents->click();
    if (!ready()) {
        std::fprintf(stderr, "the journal read did not end\n");
        return 1;
    }
    save("journal-events");
    w.rbEventStats->click();
    save("journal-statistics");
    w.rbEventReport->click();
    w.lvEvents->setFocus();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QCoreApplication::sendEvent(w.lvEvents, &end);
    save("journal-end");

    // A wrong password, through the button and the dialog.
    params.setRequireLogin(true);
    QTimer answer;
    uitest::answerPasswordDialog(answer, *windows.pass, QStringLiteral("4321"));
    boxName = QStringLiteral("connection-wrong-password-box");
    w.cmSettConnect->click();
    if (!ready()) {
        std::fprintf(stderr, "the connection did not end\n");
        return 1;
    }
    w.pcUser->setCurrentWidget(w.tsSettings);
    save("connection-wrong-password");
    return 0;
}
