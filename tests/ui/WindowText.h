#pragma once

#include "platform/ListView.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <initializer_list>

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

// Everything of a controller that the pages show, and the transfer and terminal state beside
// it: what a connection, a notification or a refresh may change.
inline QStringList windowState(const TfrmMain& f)
{
    QStringList s;
    for (const platform::ListView* lv :
         {f.lvParams, f.lvSounds, f.lvFiles, f.lvEventStat, f.lvStat}) {
        QStringList rows;
        for (int i = 0; i < lv->rowCount(); ++i)
            rows << lv->item(i).caption + "|" + lv->item(i).subItems.join("|");
        s << lv->objectName() + (lv->isEnabled() ? "+" : "-") + rows.join(",");
    }
    s << "groups " + f.lvParams->groupTitles().join(",");
    s << "lvEvents " + QString::number(f.lvEvents->rowCount());
    for (const QComboBox* box : {f.Frame21->cbxStatPeriod, f.cbxEventPeriod, f.cbxSoundSelect})
        s << box->objectName() + items(*box).join(",") + "@" + QString::number(box->currentIndex());
    for (const QWidget* w :
         std::initializer_list<const QWidget*>{f.Frame21->cmSaveStatToFile,
                                               f.Frame21->cmExcelExport, f.lvEvents, f.cmSaveEvents,
                                               f.cmDeleteBrokenEvts, f.rgEventView, f.edModemSend,
                                               f.cmModemRecord})
        s << w->objectName() + (w->isEnabled() ? "+" : "-");
    s << "Image1 " + QString::number(f.Image1->height())
             + (f.Panel3->isHidden() ? " no panel" : " panel " + f.lbNoData->text());
    s << f.edModel->text() << f.edSerialNo->text() << f.edReadName->text();
    s << "bar " + QString::number(f.pbCmd->value()) + (f.pbCmd->isHidden() ? " hidden" : " shown");
    s << "status " + f.sbMain->panelText(0);
    s << f.cmModemDiagConnect->text() << f.cmModemRecord->text()
      << QString::number(f.hLogSave.fd());
    s << "memo " + f.mmModemLog->toPlainText();
    return s;
}

// A previous controller's data on every page that shows one, none of it what a controller
// would give: a refill or a clearing of any of it shows in windowState.
inline void showPreviousController(TfrmMain& f)
{
    for (platform::ListView* lv : {f.lvParams, f.lvFiles, f.lvEventStat, f.lvStat}) {
        platform::ListItem item;
        item.caption = "x";
        lv->addRow(item);
        lv->setEnabled(true);
    }
    f.lvParams->addGroup("10: Учет");
    f.lvSounds->row(0).setSubItem(0, "a.wav");
    f.lvSounds->row(0).setSubItem(1, "120");
    f.lvEvents->setRowCount(3);
    f.cbxSoundSelect->addItem("a.wav");
    f.cbxEventPeriod->addItem("J2024");
    f.Frame21->cbxStatPeriod->addItem("2024");
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.Frame21->cmSaveStatToFile, f.Frame21->cmExcelExport,
                                         f.lvEvents, f.cmSaveEvents, f.cmDeleteBrokenEvts,
                                         f.rgEventView})
        w->setEnabled(true);
    f.Panel3->hide();
    f.Image1->setFixedHeight(900);
    for (QLineEdit* e : {f.edModel, f.edSerialNo, f.edReadName})
        e->setText("old");
}

// The warning of a connection to a controller whose case was opened.
inline const QString kIntruder =
    "Обнаружено вскрытие корпуса! Вы можете сбросить флаг вскрытия, установив параметр №407 = 0";

// The statistics page's panel: before any period was read (and after a read the link's
// failure ended), and after any other read that failed.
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
