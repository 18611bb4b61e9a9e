#pragma once

#include "tests/common/FakeDesktop.h"
#include "tests/model/ModelFixture.h"

#include <QDate>

#include <cmath>
#include <functional>
#include <memory>

// Statistics rows written into a model's statistics table, as the link would leave them.
namespace stattest {

struct StatDay {
    int ch[4] = {0, 0, 0, 0};
    int fail = 0;
    int offGame = 0;
    int minutes = 0;
    bool ok = true;
};

// Ordinary values that differ from day to day.
inline StatDay plainDay(QDate d)
{
    StatDay v;
    v.ch[0] = d.day();
    v.ch[1] = 10;
    v.minutes = 60 + d.day();
    return v;
}

// Every counter at its 16-bit top.
inline StatDay fullDay(QDate)
{
    StatDay v;
    for (int& c : v.ch)
        c = 65535;
    v.fail = 65535;
    v.offGame = 65535;
    v.minutes = 65535;
    return v;
}

inline void addRow(platform::DataTable& t, QDate d, const StatDay& v)
{
    t.append();
    t.setFieldValue(StatCol::Year, d.year());
    t.setFieldValue(StatCol::Month, d.month());
    t.setFieldValue(StatCol::Day, d.day());
    t.setFieldValue(StatCol::Dow, d.dayOfWeek() % 7 + 1);
    for (int i = 0; i < 4; ++i)
        t.setFieldValue(QStringLiteral("Ch%1").arg(i + 1), v.ch[i]);
    t.setFieldValue(StatCol::Fail, v.fail);
    t.setFieldValue(StatCol::OffGame, v.offGame);
    t.setFieldValue(StatCol::Minutes, v.minutes);
    t.setFieldValue(StatCol::RecOK, v.ok);
    t.post();
}

// One row for each day from first to last.
inline void addDays(platform::DataTable& t, QDate first, QDate last,
                    const std::function<StatDay(QDate)>& values = plainDay)
{
    for (QDate d = first; d <= last; d = d.addDays(1))
        addRow(t, d, values(d));
}

inline void addMonth(platform::DataTable& t, int year, int month,
                     const std::function<StatDay(QDate)>& values = plainDay)
{
    const QDate first(year, month, 1);
    addDays(t, first, first.addMonths(1).addDays(-1), values);
}

// Week rows a month covers, Monday first.
inline int weekRows(int year, int month)
{
    const QDate first(year, month, 1);
    return (first.dayOfWeek() - 1 + first.daysInMonth() + 6) / 7;
}

// A model without a port whose statistics table is open and empty, on a desktop the test
// answers.
class StatTable : public ::testing::Test {
protected:
    StatTable() { table.createDataSet(); }
    testutil::FakeDesktop desktop;
    TTarvikConfig model{modeltest::listing(std::make_shared<QStringList>()), nullptr, &desktop};
    platform::DataTable& table = *TTarvikConfigTestPeer::Link(model).StatDS();
};

} // namespace stattest
