#pragma once

// Synthetic inputs shared by the benchmarks.

#include "link/Columns.h"
#include "platform/DataTable.h"

#include <QByteArray>
#include <QString>

namespace benchdata {

// Bytes that do not compress or repeat: a file's content for transfers.
inline QByteArray pattern(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = seed;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 16);
    }
    return data;
}

// The journal table as a read leaves it: n events five minutes apart over a year, three
// kinds of event in turn, every 97th record broken (or every brokenEvery-th).
inline void fillJournal(platform::DataTable& t, int n, int brokenEvery = 97)
{
    t.close();
    t.createDataSet();
    for (int i = 0; i < n; ++i) {
        const int day = i * 365 / n;
        t.append();
        t.setFieldValue(EvtCol::Year, 2024);
        t.setFieldValue(EvtCol::Month, 1 + day * 12 / 365);
        t.setFieldValue(EvtCol::Day, 1 + day % 28);
        t.setFieldValue(EvtCol::Dow, 1 + day % 7);
        t.setFieldValue(EvtCol::Time, QString::asprintf("%d:%.2d", i / 12 % 24, i * 5 % 60));
        t.setFieldValue(EvtCol::RecID, quint32(i + 1));
        t.setFieldValue(EvtCol::Stamp, quint32(1704067200u + 300u * quint32(i)));
        t.setFieldValue(EvtCol::Code, i % 3 == 0 ? 2001 : (i % 3 == 1 ? 101 : 640));
        t.setFieldValue(EvtCol::Param16, i % 1000);
        t.setFieldValue(EvtCol::Param8, 1 + i % 5);
        t.setFieldValue(EvtCol::RecOK, i % brokenEvery != 0);
        t.post();
    }
}

} // namespace benchdata
