// The modem terminal page.
#include "ui/Unit1.h"

#include "platform/Cp1251.h"
#include "platform/LocalFile.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// The memo keeps the last lines only; older ones go as new ones come.
constexpr int kMemoLines = 200;
// A stream that never pauses is still shown and logged, and the queue stays bounded.
constexpr qsizetype kMaxQueued = 1000;
constexpr qint64 kMaxQueueAgeMs = 1000;
// Marks the memo's first block once it holds a line.
constexpr int kUsedBlock = 1;

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// What the memo shows of a piece, one line: a line-end character before its last two (the LF
// that begins each piece after a CR LF) is dropped; its line end (the last two characters at
// most) and a NUL after a CR become spaces.
QString displayCopy(const QString& piece)
{
    const qsizetype body = qMax<qsizetype>(0, piece.size() - 2);
    QString p = piece.left(body);
    p.removeIf(isLineEnd);
    p += piece.mid(body);
    const qsizetype n = p.size();
    if (n >= 1 && isLineEnd(p[n - 1]))
        p[n - 1] = QLatin1Char(' ');
    if (n >= 2 && isLineEnd(p[n - 2]))
        p[n - 2] = QLatin1Char(' ');
    if (n >= 1 && p[n - 1] == QChar(0))
        p[n - 1] = QLatin1Char(' ');
    return p;
}

} // namespace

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
    mmModemLog->setMaximumBlockCount(kMemoLines);
    row->addWidget(mmModemLog, 1);

    Panel4 =
        ui::sidePanel(tsModemDiag, QStringLiteral("Panel4"), QStringLiteral("Диагностика модема"));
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
    // No length of its own: a line goes whole or not at all, and the model refuses one longer
    // than the port's buffer takes, in words (the dashes would hide a paste cut short).
    column->addWidget(edModemSend);

    connect(cmModemDiagConnect, &QPushButton::clicked, this, [this] { cmModemDiagConnectClick(); });
    connect(edModemSend, &QLineEdit::returnPressed, this, [this] {
        QChar key = QLatin1Char('\r');
        edModemSendKeyPress(key);
    });
    connect(cmModemRecord, &QPushButton::clicked, this, [this] { cmModemRecordClick(); });
    connect(cmModemLogChangeFile, &QPushButton::clicked, this,
            [this] { cmModemLogChangeFileClick(); });
}

// The terminal's behaviour: direct mode, sending, recording, the flush.

void TfrmMain::cmModemDiagClick()
{
    pcUser->setTabVisible(pcUser->count() - 1, true);
    pcUser->setCurrentWidget(tsModemDiag);
}

void TfrmMain::cmModemDiagConnectClick()
{
    const bool wasOn = AppFunc->DirectMode();
    const TAppResult r = AppFunc->DirectModeEn(!wasOn);
    // Switching off leaves the model in direct mode until the link has ended the command;
    // the page stays as it is until then, and a recording the user stopped stays stopped.
    // The send line waits for the terminal to run (Dispatch.cpp): a line before that goes
    // nowhere.
    if (!wasOn && AppFunc->DirectMode()) {
        if (hLogSave.fd() == -1 && !ModemLogFile.isEmpty())
            KeepLogIfOn(OpenLogfile(ModemLogFile));
        // A log that cannot be opened says so in a box, whose loop may outlast the terminal (a
        // port held by another program ends it at once): the page follows the model as it is
        // after it.
        if (AppFunc->DirectMode()) {
            cmModemDiagConnect->setText(QStringLiteral("Отключить"));
            cmModemRecord->setEnabled(true);
        }
    }
    ReportResult(r);
}

void TfrmMain::edModemSendKeyPress(QChar& Key)
{
    if (Key != QLatin1Char('\r'))
        return;
    Key = QChar(0);
    // The line goes as typed, the empty one too (a bare CR); one the model refuses stays
    // to be corrected.
    const TAppResult r = AppFunc->DirectModeSendLine(edModemSend->text());
    // Not written because the link failed: the page says nothing itself, the link-failure step
    // says the loss once (Dispatch.cpp), and the line stays.
    if (r == APP_ERR_COMM)
        return;
    if (!ReportTextResult(r))
        return;
    edModemSend->clear();
}

void TfrmMain::cmModemRecordClick()
{
    if (!AppFunc->DirectMode())
        return;
    if (hLogSave.fd() != -1)
        CloseLogFile();
    else if (!ModemLogFile.isEmpty())
        hLogSave = OpenLogfile(ModemLogFile);
    else
        cmModemLogChangeFileClick();
}

void TfrmMain::cmModemLogChangeFileClick()
{
    QFileDialog& dialog = sdModemLog();
    dialog.setWindowTitle(QStringLiteral("Сохранить журнал подключения"));
    dialog.selectFile(QStringLiteral("term_log.txt"));
    const QString path = desktop_->runFileDialog(dialog);
    if (path.isEmpty())
        return;
    platform::UserFile handle;
    if (AppFunc->DirectMode()) {
        handle = OpenLogfile(path);
        if (handle.fd() == -1)
            return; // the previous choice and its open log stay
    }
    ModemLogFile = path;
    edModemLogFile->setText(FileCap(ModemLogFile));
    bool closed = true;
    if (hLogSave.fd() != -1) {
        // What is queued belongs to the log it arrived for; a failure closes it and says so.
        FlushRxBuff();
        if (hLogSave.fd() != -1)
            closed = hLogSave.close();
        cmModemRecord->setText(QStringLiteral("Включить запись"));
    }
    KeepLogIfOn(std::move(handle));
    if (!closed)
        ReportResult(APP_ERR_FILEWRITE);
}

void TfrmMain::KeepLogIfOn(platform::UserFile handle)
{
    if (handle.fd() == -1)
        return;
    // Opened before a box whose loop may have outlasted the terminal: a log for a terminal
    // that has ended would stay open and locked.
    if (!AppFunc->DirectMode()) {
        handle.close(); // nothing was written to it
        cmModemRecord->setText(QStringLiteral("Включить запись"));
        return;
    }
    hLogSave = std::move(handle);
    cmModemRecord->setText(QStringLiteral("Отключить запись"));
}

platform::UserFile TfrmMain::OpenLogfile(const QString& FileName)
{
    // Appended to, held exclusively while recording; a FIFO or a device is refused.
    platform::UserFile handle;
    if (!handle.open(FileName, platform::OpenFor::Appending))
        UserMsg(QStringLiteral("Не удалось открыть файл журанала") + FileName, UM_ERROR);
    else
        cmModemRecord->setText(QStringLiteral("Отключить запись"));
    return handle;
}

void TfrmMain::CloseLogFile()
{
    // Pieces still queued were received while this log was open: they go in before it closes
    // (a write that fails closes it and says so).
    if (hLogSave.fd() != -1 && !slRxBuff.isEmpty())
        FlushRxBuff();
    if (hLogSave.fd() != -1 && !hLogSave.close()) {
        LogFileFailed(); // closed all the same
        return;
    }
    cmModemRecord->setText(QStringLiteral("Включить запись"));
}

void TfrmMain::LogFileFailed()
{
    // Closed before the error is said: the box's modal loop runs further flushes.
    hLogSave.close();
    cmModemRecord->setText(QStringLiteral("Включить запись"));
    if (AppFunc) // not while the window goes
        ReportResult(APP_ERR_FILEWRITE);
}

void TfrmMain::AppFuncOnBuff(const QByteArray& buff)
{
    // Called from the link's receive handler: a box of the flush below waits for the event
    // loop (UserMsg).
    const QScopedValueRollback<bool> receiving(inLinkReceive_, true);
    if (slRxBuff.isEmpty())
        rxFirstPiece_.start();
    slRxBuff.append(platform::fromCp1251(buff));
    if (slRxBuff.size() >= kMaxQueued || rxFirstPiece_.elapsed() >= kMaxQueueAgeMs) {
        timMemoTrimTimer();
        return;
    }
    // Shown once the stream pauses for the timer's interval.
    timMemoTrim->stop();
    timMemoTrim->start();
}

void TfrmMain::timMemoTrimTimer()
{
    FlushRxBuff();
    if (AppFunc && !AppFunc->DirectMode() && hLogSave.fd() != -1)
        CloseLogFile();
}

void TfrmMain::FlushRxBuff()
{
    timMemoTrim->stop();
    if (slRxBuff.isEmpty())
        return;

    // One write for the log and one insertion for the memo, whatever the number of pieces.
    QString logText;
    if (hLogSave.fd() != -1) {
        for (const QString& piece : std::as_const(slRxBuff))
            logText += piece + QStringLiteral("\r\n");
    }
    // Only the last lines can stay in the memo; each piece is at least one line.
    const qsizetype first = qMax<qsizetype>(0, slRxBuff.size() - kMemoLines);
    QString shown;
    for (qsizetype i = first; i < slRxBuff.size(); ++i) {
        if (i > first)
            shown += QLatin1Char('\n');
        shown += displayCopy(slRxBuff.at(i));
    }
    slRxBuff.clear();

    bool logFailed = false;
    if (hLogSave.fd() != -1) {
        const QByteArray bytes = platform::toCp1251(logText);
        logFailed = !platform::writeAll(hLogSave.fd(), bytes.constData(), size_t(bytes.size()));
    }
    // One line per piece under the lines before. The memo's first block stands before any
    // line was added: it is marked once used, so that an empty first piece is a line too.
    QTextDocument* doc = mmModemLog->document();
    const bool hasLines = doc->blockCount() > 1 || doc->firstBlock().userState() == kUsedBlock;
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (hasLines)
        cursor.insertBlock();
    cursor.insertText(shown);
    cursor.endEditBlock();
    doc->firstBlock().setUserState(kUsedBlock);
    QScrollBar* bar = mmModemLog->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The terminal goes on; only the recording stops.
    if (logFailed)
        LogFileFailed();
}
