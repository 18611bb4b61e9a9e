/*
 * Each table's names sit in a namespace of their own, so StatCol and EvtCol can both hold Year,
 * Month, Day, Dow and RecOK as separate objects with the same text. The constants are C++17 inline
 * variables, so every file that includes this header refers to one shared object per name and no
 * definition is duplicated.
 */
#pragma once

#include <QString>

// Column names of the link's four tables, named once: the link, the model and the exports
// all address columns through these, so a misspelt name does not compile.

namespace ParamsCol {
// In the params table, Val holds what the controller last answered for the field, and NewVal holds
// a value waiting to be set. A set the controller accepts copies NewVal into Val and nulls NewVal.
inline const QString Group = QStringLiteral("Group");
inline const QString ParID = QStringLiteral("ParID");
inline const QString Mnemonic = QStringLiteral("Mnemonic");
inline const QString Val = QStringLiteral("Val");
inline const QString NewVal = QStringLiteral("NewVal");
} // namespace ParamsCol

namespace StatCol {
inline const QString Year = QStringLiteral("Year");
inline const QString Month = QStringLiteral("Month");
inline const QString Day = QStringLiteral("Day");
inline const QString Dow = QStringLiteral("Dow");
inline const QString Total = QStringLiteral("Total");
inline const QString Ch1 = QStringLiteral("Ch1");
inline const QString Ch2 = QStringLiteral("Ch2");
inline const QString Ch3 = QStringLiteral("Ch3");
inline const QString Ch4 = QStringLiteral("Ch4");
inline const QString Minutes = QStringLiteral("Minutes");
inline const QString TotalTime = QStringLiteral("TotalTime");
inline const QString Fail = QStringLiteral("Fail");
inline const QString OffGame = QStringLiteral("OffGame");
inline const QString Checksum = QStringLiteral("Checksum");
inline const QString RecOK = QStringLiteral("RecOK");
} // namespace StatCol

namespace FilesCol {
// The listing parse fills only FName and Size on each row, with Size as a 32-bit integer; a null
// Size reads as 0 when a fetch looks it up.
inline const QString FName = QStringLiteral("FName");
inline const QString Size = QStringLiteral("Size");
inline const QString FAttr = QStringLiteral("FAttr");
} // namespace FilesCol

namespace EvtCol {
inline const QString Year = QStringLiteral("Year");
inline const QString Month = QStringLiteral("Month");
inline const QString Day = QStringLiteral("Day");
inline const QString Dow = QStringLiteral("Dow");
inline const QString Time = QStringLiteral("Time");
inline const QString StrDateTime = QStringLiteral("StrDateTime");
inline const QString RecID = QStringLiteral("RecID");
inline const QString Stamp = QStringLiteral("Stamp");
inline const QString Code = QStringLiteral("Code");
inline const QString Description = QStringLiteral("Description");
inline const QString Param16 = QStringLiteral("Param16");
inline const QString Param8 = QStringLiteral("Param8");
inline const QString RecOK = QStringLiteral("RecOK");
} // namespace EvtCol
