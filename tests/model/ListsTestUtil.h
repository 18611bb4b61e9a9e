#pragma once

#include "tests/model/ModelFixture.h"

#include "link/Columns.h"
#include "platform/DataTable.h"
#include "platform/ListView.h"
#include "tests/common/LinkPeer.h"

#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <utility>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{';
    for (const QString& s : l)
        *os << '"' << s.toStdString() << "\" ";
    *os << '}';
}

namespace listtest {

using Field = std::pair<const QString&, QVariant>;

// Appends one record to a link table, opening the table first when it is closed.
inline void addRecord(platform::DataTable& t, std::initializer_list<Field> fields)
{
    if (!t.active())
        t.createDataSet();
    t.append();
    for (const auto& [name, value] : fields)
        EXPECT_TRUE(t.setFieldValue(name, value)) << name.toStdString();
    t.post();
}

// A model without a controller whose link tables the tests fill directly.
class ModelTables : public ::testing::Test {
protected:
    TUSBComm& link() { return TTarvikConfigTestPeer::Link(model); }
    platform::DataTable& params() { return *link().ParamsDS(); }
    platform::DataTable& stats() { return *link().StatDS(); }
    platform::DataTable& files() { return *link().FilesDS(); }
    platform::DataTable& evts() { return *link().EvtsDS(); }

    TTarvikConfig model{modeltest::listing(std::make_shared<QStringList>())};
};

// Every row of a list as caption + sub-items.
inline std::vector<QStringList> rowsOf(const platform::ListView& lv)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < lv.rowCount(); ++i) {
        const platform::ListItem item = lv.item(i);
        rows.push_back(QStringList{item.caption} + item.subItems);
    }
    return rows;
}

} // namespace listtest
