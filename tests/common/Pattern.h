#pragma once

#include <QByteArray>

namespace testutil {

// Bytes that do not repeat for a file's content; each seed gives other bytes.
inline QByteArray pattern(int size, int seed = 1)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 16);
    }
    return data;
}

} // namespace testutil
