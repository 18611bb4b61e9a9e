// The rows of the window's lists, made from the link's tables and its event-store header.
#include "model/AppFunc.h"

#include "link/Columns.h"
#include "platform/DataTable.h"
#include "platform/ListView.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <iterator>

using platform::DataTable;
using platform::ListItem;
using platform::ListView;

namespace {

// A column as the lists show it: decimal digits, text as stored, null as empty text.
QString text(const DataTable& t, const QString& column)
{
    const QVariant v = t.fieldValue(column);
    return v.isValid() ? v.toString() : QString();
}

int number(const DataTable& t, const QString& column)
{
    return t.fieldValue(column).toInt(); // null counts as 0
}

bool loaded(const DataTable* t)
{
    return t && t->active() && t->recordCount() > 0;
}

QString monthName(int month)
{
    return month >= 1 && month <= 12 ? MonthNames[size_t(month - 1)] : QString();
}

// The group with this title, added the first time it is asked for.
int groupFor(ListView& lv, const QString& title)
{
    const int id = FindLvGroup(lv, title);
    return id >= 0 ? id : lv.addGroup(title);
}

// Seconds since 1970 as a UTC date and time: year in four places, hour in two.
QString stampText(quint32 secs)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(secs), QTimeZone::utc());
    return QString::asprintf("%4d-%.2d-%.2d %2d:%.2d", t.date().year(), t.date().month(),
                             t.date().day(), t.time().hour(), t.time().minute());
}

// Format "%4d-%.2d-%.2d " (the journal's date before its time), without printf's parsing on
// the common path: it runs once per record of a journal.
QLatin1String datePrefix(int year, int month, int day)
{
    thread_local char buf[48];
    if (year >= 0 && year <= 9999 && month >= 0 && month <= 99 && day >= 0 && day <= 99) {
        char* p = buf;
        bool lead = true;
        for (int div = 1000; div >= 1; div /= 10) {
            const int digit = year / div % 10;
            lead = lead && digit == 0 && div > 1;
            *p++ = lead ? ' ' : char('0' + digit);
        }
        const char tail[] = {'-', char('0' + month / 10), char('0' + month % 10),
                             '-', char('0' + day / 10),   char('0' + day % 10),
                             ' '};
        std::copy(std::begin(tail), std::end(tail), p);
        return QLatin1String(buf, 11);
    }
    const int n = std::snprintf(buf, sizeof buf, "%4d-%.2d-%.2d ", year, month, day);
    return QLatin1String(buf, n);
}

// The journal's date and time text: Format "%4d-%.2d-%.2d %s" of the date and the stored
// time text, made in one piece.
QString journalDateTime(int year, int month, int day, const QString& time)
{
    const QLatin1String date = datePrefix(year, month, day);
    QString out(date.size() + time.size(), Qt::Uninitialized);
    QChar* p = std::copy(date.begin(), date.end(), out.data());
    std::copy(time.begin(), time.end(), p);
    return out;
}

bool endsWithWav(const QString& name)
{
    const QString tail = name.right(3);
    QString upper;
    for (QChar c : tail)
        upper += (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c; // ASCII letters only
    return upper == u"WAV";
}

} // namespace

qint32 FindLvGroup(const ListView& lv, const QString& Title)
{
    // The whole title: a key that merely begins it ("10" and "100: Учет") is another group.
    return lv.findGroup(Title);
}

QString GetGroupDescr(qint32 Group)
{
    switch (Group) {
    case 100: return QStringLiteral("Учет");
    case 200: return QStringLiteral("Профилирование импульса");
    case 300: return QStringLiteral("Управление питанием");
    case 400: return QStringLiteral("Общие");
    case 500: return QStringLiteral("Статистика");
    case 600: return QStringLiteral("Служебный отчет");
    case 700: return QStringLiteral("Служебные поля");
    case 800: return QStringLiteral("Настройки модема");
    default: return QString::number(Group);
    }
}

TAppResult TTarvikConfig::FillParams(ListView& lvParams, ListView& lvSounds)
{
    DataTable* t = CommThread->ParamsDS();
    if (!loaded(t))
        return APP_ERR_DSNOTREADY;
    // The order stays for every later walk, the link's reads and writes included.
    t->setIndexFieldNames(ParamsCol::ParID);
    t->first();

    lvParams.setUpdatesEnabled(false); // one repaint at the end
    lvParams.clear();
    for (; !t->eof(); t->next()) {
        const QString title = text(*t, ParamsCol::Group) + QStringLiteral(": ")
                              + GetGroupDescr(number(*t, ParamsCol::Group));
        const int parId = number(*t, ParamsCol::ParID);
        const QString val = text(*t, ParamsCol::Val);
        const bool pending = !t->isNull(ParamsCol::NewVal);

        ListItem row;
        row.caption = text(*t, ParamsCol::ParID);
        row.subItems = {text(*t, ParamsCol::Mnemonic), pending ? text(*t, ParamsCol::NewVal) : val,
                        pending ? QStringLiteral("*") : QString()};
        row.groupId = groupFor(lvParams, title);
        lvParams.addRow(row);

        // Channel rows show the controller's value, also while another one is pending.
        if (parId >= 120 && parId <= 129 && parId - 120 < lvSounds.rowCount()) {
            platform::ListRow sound = lvSounds.row(parId - 120);
            sound.setSubItem(0, val);
            sound.setSubItem(1, QString::number(parId));
        }
        if (pending) { // the rest are null already: no edit for them
            t->edit();
            t->setNull(ParamsCol::NewVal);
            t->post();
        }
    }
    lvParams.setEnabled(true);
    lvParams.setUpdatesEnabled(true);
    return APP_NO_ERR;
}

TAppResult TTarvikConfig::FillEvents(ListView& lvEvents)
{
    DataTable* t = CommThread->EvtsDS();
    if (!loaded(t))
        return APP_ERR_DSNOTREADY;
    lvEvents.setRowCount(t->recordCount());
    // The columns are found once: the pass runs over every record of a journal.
    const int year = t->fieldIndex(EvtCol::Year);
    const int month = t->fieldIndex(EvtCol::Month);
    const int day = t->fieldIndex(EvtCol::Day);
    const int time = t->fieldIndex(EvtCol::Time);
    const int codeField = t->fieldIndex(EvtCol::Code);
    const int param8Field = t->fieldIndex(EvtCol::Param8);
    const int param16Field = t->fieldIndex(EvtCol::Param16);
    const int strDateTime = t->fieldIndex(EvtCol::StrDateTime);
    const int description = t->fieldIndex(EvtCol::Description);
    // A journal repeats a few events many times: each text is made once per fill.
    QHash<quint64, QString> texts;
    for (t->first(); !t->eof(); t->next()) {
        QString when = journalDateTime(int(t->number(year)), int(t->number(month)),
                                       int(t->number(day)), t->text(time));
        // Made from this record alone: a code without a text gives an empty description.
        const auto code = quint16(t->number(codeField));
        const auto param8 = quint8(t->number(param8Field));
        const auto param16 = quint16(t->number(param16Field));
        const quint64 key = quint64(code) << 32 | quint64(param8) << 16 | param16;
        auto known = texts.constFind(key);
        if (known == texts.cend())
            known = texts.insert(key, App_FormatMsg(code, param8, param16));
        t->postText(strDateTime, std::move(when));
        t->postText(description, *known);
    }
    return APP_NO_ERR;
}

bool TTarvikConfig::EvtsLoaded() const
{
    const DataTable* t = CommThread->EvtsDS();
    return t && t->active();
}

void TTarvikConfig::GetLogRecord(ListView& List, ListItem& Item)
{
    DataTable* t = CommThread->EvtsDS();
    // A row beyond the table (a list still sized for the previous period) stays empty.
    if (!t || !t->active() || !t->setRecNo(Item.index + 1))
        return;
    Item.groupId =
        groupFor(List, monthName(number(*t, EvtCol::Month)) + u' ' + text(*t, EvtCol::Year));
    Item.caption = text(*t, EvtCol::RecID);
    Item.subItems = {text(*t, EvtCol::StrDateTime), text(*t, EvtCol::Code),
                     text(*t, EvtCol::Description),
                     text(*t, EvtCol::Param16) + QStringLiteral(", ") + text(*t, EvtCol::Param8),
                     // Cyrillic О and К
                     t->fieldValue(EvtCol::RecOK).toBool() ? QStringLiteral("ОК")
                                                           : QStringLiteral("Ошибка")};
}

TAppResult TTarvikConfig::FillStatistics(ListView& lvStat)
{
    DataTable* t = CommThread->StatDS();
    if (!loaded(t))
        return APP_ERR_DSNOTREADY;
    lvStat.clear();
    for (t->first(); !t->eof(); t->next()) {
        const int total = number(*t, StatCol::Ch1) + number(*t, StatCol::Ch2)
                          + number(*t, StatCol::Ch3) + number(*t, StatCol::Ch4);
        const int minutes = number(*t, StatCol::Minutes);
        const QString totalTime = QString::asprintf("%d:%.2d", minutes / 60, minutes % 60);
        t->edit();
        t->setFieldValue(StatCol::TotalTime, totalTime);
        t->setFieldValue(StatCol::Total, total);
        t->post();

        ListItem row;
        row.caption = text(*t, StatCol::Day);
        row.subItems = {QString::number(total),     text(*t, StatCol::Ch1),
                        text(*t, StatCol::Ch2),     text(*t, StatCol::Ch3),
                        text(*t, StatCol::Ch4),     text(*t, StatCol::Fail),
                        text(*t, StatCol::OffGame), totalTime};
        row.groupId = groupFor(lvStat, monthName(number(*t, StatCol::Month)));
        lvStat.addRow(row);
    }
    return APP_NO_ERR;
}

TAppResult TTarvikConfig::FillEventStatistics(ListView& lvEventStat)
{
    const TEvtHeader& h = CommThread->EvtHeader();
    for (int i = 1; i <= TEvtHeader::StatCount; ++i) {
        const quint16 code = EvtStatCode(quint16(i));
        const TEvtStatRec& e = h.Stats[size_t(i)];
        ListItem row;
        row.caption = QString::number(code);
        row.subItems = {App_FormatMsg(code, 0, e.Param16), QString::number(e.Cnt),
                        stampText(e.LastTime), QString::number(e.Param16)};
        lvEventStat.addRow(row);
    }
    lvEventStat.addRow(ListItem{});
    // The header's own fields: the label under the event text, the value under the time.
    const std::pair<QString, QString> fields[] = {
        {QStringLiteral("RecTop"), QString::number(h.RecTop)},
        {QStringLiteral("SDTop"), QString::number(h.SDTop)},
        {QStringLiteral("FRAMTop"), QString::number(h.FRAMTop)},
        {QStringLiteral("Flags"), QString::number(h.Flags)},
        {QStringLiteral("Дата создания"), stampText(h.Created)},
    };
    for (const auto& [label, value] : fields) {
        ListItem row;
        row.subItems = {label, QString(), value};
        lvEventStat.addRow(row);
    }
    return APP_NO_ERR;
}

TAppResult TTarvikConfig::FillFiles(ListView& lvFiles, QStringList& SoundList)
{
    DataTable* t = CommThread->FilesDS();
    if (!loaded(t))
        return APP_ERR_DSNOTREADY;
    for (t->first(); !t->eof(); t->next()) {
        ListItem row;
        row.caption = text(*t, FilesCol::FName);
        row.subItems = {text(*t, FilesCol::Size)};
        if (!t->isNull(FilesCol::FAttr))
            row.subItems.append(text(*t, FilesCol::FAttr));
        lvFiles.addRow(row);
        if (endsWithWav(row.caption))
            SoundList.append(row.caption);
    }
    return APP_NO_ERR;
}
