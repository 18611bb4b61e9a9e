#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testutil {

// Writes a local file, replacing what it held; false when it cannot be written whole.
inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace testutil
