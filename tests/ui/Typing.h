#pragma once

#include "ui/uPassEnter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace uitest {

// Types text one key event per character, each with its own text (QTest's own typing knows
// ASCII only); a character beyond 16 bits comes as its two halves in one event.
inline void typeText(QWidget* w, const QString& text)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                ? 2
                : 1;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text.mid(i, n));
        QCoreApplication::sendEvent(w, &press);
        i += n;
    }
}

// A wheel turn as the desktop delivers it: to the widget under the mouse (at pos, its middle
// when not given), going on to its parents while nobody takes it.
inline void turnWheel(QWidget* target, int angle, QPointF pos = QPointF(-1, -1))
{
    if (pos.x() < 0)
        pos = QPointF(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

// Answers the password dialog once it is open: the password, then OK. The watch stops
// itself; it must live until the dialog's modal loop has run.
inline void answerPasswordDialog(QTimer& watch, TfrmPassEnter& dialog, const QString& password)
{
    QObject::connect(&watch, &QTimer::timeout, [&watch, &dialog, password] {
        if (!dialog.isVisible())
            return;
        watch.stop();
        dialog.edPass->setText(password);
        dialog.cmOKPass->click();
    });
    watch.start(5);
}

} // namespace uitest
