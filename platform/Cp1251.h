#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Windows-1251, the controller's code page. Fixed, whatever the desktop's locale.
// A character the code page lacks becomes '?'; the one undefined byte (0x98) reads as U+FFFD.
QByteArray toCp1251(const QString& text);
QString fromCp1251(const QByteArray& bytes);
QString fromCp1251(const char* bytes, qsizetype length);
char16_t cp1251ToUnicode(unsigned char byte);

} // namespace platform
