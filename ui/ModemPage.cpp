// The modem terminal page.
#include "ui/Unit1.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

void TfrmMain::CreateModemPage()
{
    auto* column = new QVBoxLayout(tsModemDiag);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    column->addLayout(row, 1);

    mmModemLog = new QPlainTextEdit(tsModemDiag);
    mmModemLog->setObjectName(QStringLiteral("mmModemLog"));
    mmModemLog->setReadOnly(true);
    mmModemLog->setFont(ui::pixelFont(QStringLiteral("Courier New"), 16));
    mmModemLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmModemLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    row->addWidget(mmModemLog, 1);

    Panel4 = ui::sidePanel(tsModemDiag, QStringLiteral("Panel4"), QStringLiteral("Диагностика модема"));
    row->addWidget(Panel4);
    cmModemDiagConnect = ui::makeButton(Panel4, QStringLiteral("cmModemDiagConnect"),
                                        QStringLiteral("Подключить"), QRect(8, 64, 164, 25));
    cmModemRecord = ui::makeButton(Panel4, QStringLiteral("cmModemRecord"),
                                   QStringLiteral("Включить запись"), QRect(8, 96, 164, 25));
    cmModemRecord->setEnabled(false);
    edModemLogFile = new QLineEdit(Panel4);
    edModemLogFile->setObjectName(QStringLiteral("edModemLogFile"));
    edModemLogFile->setReadOnly(true);
    edModemLogFile->setGeometry(8, 130, 134, 23);
    cmModemLogChangeFile = ui::makeButton(Panel4, QStringLiteral("cmModemLogChangeFile"),
                                          QStringLiteral("..."), QRect(146, 129, 26, 25));

    edModemSend = new QLineEdit(tsModemDiag);
    edModemSend->setObjectName(QStringLiteral("edModemSend"));
    edModemSend->setFixedHeight(27);
    edModemSend->setFont(ui::tahoma(16));
    edModemSend->setEchoMode(QLineEdit::Password);
    ui::setPasswordCharacter(edModemSend, QLatin1Char('-'));
    edModemSend->setEnabled(false);
    column->addWidget(edModemSend);

    connect(cmModemDiagConnect, &QPushButton::clicked, this, [this] { cmModemDiagConnectClick(); });
    connect(cmModemRecord, &QPushButton::clicked, this, [this] { cmModemRecordClick(); });
    connect(cmModemLogChangeFile, &QPushButton::clicked, this, [this] { cmModemLogChangeFileClick(); });
}

// The terminal's behaviour: direct mode, sending, recording, the flush.
void TfrmMain::cmModemDiagClick() {}
void TfrmMain::cmModemDiagConnectClick() {}
void TfrmMain::cmModemRecordClick() {}
void TfrmMain::cmModemLogChangeFileClick() {}
int TfrmMain::OpenLogfile(const QString& FileName)
{
    Q_UNUSED(FileName);
    return -1;
}
void TfrmMain::CloseLogFile() {}
void TfrmMain::AppFuncOnBuff(const QByteArray& buff)
{
    Q_UNUSED(buff);
}
void TfrmMain::timMemoTrimTimer() {}
