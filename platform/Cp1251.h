#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace platform {

// Windows-1251, the controller's code page. Fixed, whatever the desktop's locale.
// A character the code page lacks becomes '?'; every byte reads back as itself (the one byte
// the code page leaves undefined, 0x98, as U+0098).
QByteArray toCp1251(const QString& text);
// The same, written at out, which has room for text.size() bytes; returns the end of what
// was written. A long file is made without a byte array per value.
char* writeCp1251(char* out, QStringView text);
QString fromCp1251(const QByteArray& bytes);
QString fromCp1251(const char* bytes, qsizetype length);
char16_t cp1251ToUnicode(unsigned char byte);
// Whether every character of text has a byte of its own in the code page (nothing would
// become '?').
bool spellsInCp1251(const QString& text);

} // namespace platform
