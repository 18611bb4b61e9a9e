#pragma once

#include "platform/ListView.h"

#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QString>
#include <QStringList>

// What the window shows, read as texts for the window tests.
namespace uitest {

// The captions of a list's rows, in order.
inline QStringList captions(const platform::ListView& lv)
{
    QStringList out;
    for (int i = 0; i < lv.rowCount(); ++i)
        out << lv.item(i).caption;
    return out;
}

// The entries of a combo box's list, in order.
inline QStringList items(const QComboBox& box)
{
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemText(i);
    return out;
}

// The warning of a connection to a controller whose case was opened.
inline const QString kIntruder =
    "Обнаружено вскрытие корпуса! Вы можете сбросить флаг вскрытия, установив параметр №407 = 0";

// The statistics page's panel: before any period was read, and after a read that failed.
inline const QString kNoStatistics =
    "Данные не загружены. Подключитесь к контроллеру для загрузки.";
inline const QString kStatLoadFailed =
    "Данные не загружены: загрузка статистики не удалась. Загрузите период снова.";

// The one error of a connection whose password the controller did not take.
inline const QString kWrongPassword = "Контроллер не принял пароль. Подключитесь с верным паролем";

// A file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace uitest
