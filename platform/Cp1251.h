#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace platform {

// Windows-1251, the controller's code page. Fixed, whatever the desktop's locale.
// A character the code page lacks becomes '?'; every byte reads back as itself (the one byte
// the code page leaves undefined, 0x98, as U+0098).
QByteArray toCp1251(const QString& text);
// The same, appended to out: a long file is made without a byte array per value.
void appendCp1251(QByteArray& out, QStringView text);
QString fromCp1251(const QByteArray& bytes);
QString fromCp1251(const char* bytes, qsizetype length);
char16_t cp1251ToUnicode(unsigned char byte);
// Whether every character of text has a byte of its own in the code page (nothing would
// become '?').
bool spellsInCp1251(const QString& text);

} // namespace platform
