#pragma once

// The main window connected to the controller simulator: parameters, journal periods and an
// empty file store, reached through the connect button and the password dialog.
#include "tests/ui/Typing.h"
#include "tests/ui/WindowFixture.h"

#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimParams.h"
#include "tests/sim/SimPeriods.h"

#include "link/Columns.h"
#include "platform/Cp1251.h"
#include "platform/DataTable.h"
#include "platform/ListView.h"

#include <QLineEdit>
#include <QPushButton>

#include <ostream>
#include <vector>

inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{';
    for (const QString& s : l)
        *os << " \"" << s.toStdString() << '"';
    *os << " }";
}

namespace uitest {

// The controller's parameters the page tests work with: four groups, the four channel
// sounds, the case switch and the identity.
inline std::vector<sim::SimParams::Param> controllerParams()
{
    const auto p = [](int group, int id, const char* mnemonic, const char* value) {
        return sim::SimParams::Param{group, id, platform::toCp1251(QString::fromUtf8(mnemonic)),
                                     platform::toCp1251(QString::fromUtf8(value))};
    };
    return {p(100, 1, "Режим", "1"),           p(100, 2, "Порог", "25"),
            p(400, 120, "Звук 1", "s1.wav"),   p(400, 121, "Звук 2", "s2.wav"),
            p(400, 122, "Звук 3", "s3.wav"),   p(400, 123, "Звук 4", "s4.wav"),
            p(400, 407, "Вскрытие", "0"),      p(700, 720, "Модель", "TRV-4"),
            p(700, 721, "Серийный", "SN0042"), p(700, 722, "Имя", "Клуб")};
}

class SimWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        params.setPassword("1234");
        params.setParams(controllerParams());
        periods.setStatNames({}); // no statistics read ends the connection
        sim.onLines("LE", {});    // an empty file store
    }

    // Starts the window on the simulator's port, shown, on the page given.
    void startShown(QWidget* TfrmMain::*page)
    {
        start({sim.portName()});
        frm->pcUser->setCurrentWidget(frm.get()->*page);
    }

    // The pending value of a parameter in the link's table (null when none is pending).
    QVariant pending(int parId)
    {
        platform::DataTable& t = *TTarvikConfigTestPeer::Link(*frm->AppFunc).ParamsDS();
        for (t.first(); !t.eof(); t.next())
            if (t.fieldValue(ParamsCol::ParID).toInt() == parId)
                return t.fieldValue(ParamsCol::NewVal);
        return {};
    }

    // ---- Rows -----------------------------------------------------------------------------
    static QPoint centreOf(const platform::ListView& lv, int row)
    {
        return lv.visualRect(lv.row(row)).center();
    }
    static void clickRow(platform::ListView& lv, int row)
    {
        QTest::mouseClick(lv.viewport(), Qt::LeftButton, {}, centreOf(lv, row));
    }
    static void doubleClickRow(platform::ListView& lv, int row)
    {
        QTest::mouseDClick(lv.viewport(), Qt::LeftButton, {}, centreOf(lv, row));
    }
    // The row of lvParams that shows a parameter; -1 when none.
    int paramRow(int parId) const
    {
        for (int i = 0; i < frm->lvParams->rowCount(); ++i)
            if (frm->lvParams->item(i).caption == QString::number(parId))
                return i;
        return -1;
    }
    QStringList paramCells(int parId) const
    {
        return frm->lvParams->item(paramRow(parId)).subItems;
    }

    sim::ControllerSim sim;
    sim::SimParams params{sim};
    sim::SimPeriods periods{sim};
};

} // namespace uitest
