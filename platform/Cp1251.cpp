#include "platform/Cp1251.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace platform {

namespace {

// Bytes 0x80..0xFF; 0x00..0x7F are ASCII. 0x98, which the code page leaves undefined, stands
// for the control character U+0098, so that every byte (a controller's file name included)
// comes back as it went.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

const std::unordered_map<char16_t, char>& reverseTable()
{
    static const auto table = [] {
        std::unordered_map<char16_t, char> map;
        for (int i = 0; i < 128; ++i)
            map.emplace(kHigh[i], static_cast<char>(0x80 + i));
        return map;
    }();
    return table;
}

// Nearly every text is ASCII and the Russian alphabet А..я, which sits at 0xC0..0xFF in the
// code page. Such a text is written several characters at a time, without a branch per
// character: Chars holds the characters, Bytes their bytes; the lanes that are neither come
// back set.
template <class Chars, class Bytes> Chars writeLanes(char* out, const char16_t* src)
{
    Chars c;
    std::memcpy(&c, src, sizeof c);
    const Chars ascii = Chars(c < 0x80);
    const Chars russian = Chars(Chars(c - 0x410) < 0x40);
    const Bytes bytes = __builtin_convertvector(Chars(c - (~ascii & 0x350)), Bytes);
    std::memcpy(out, &bytes, sizeof bytes);
    return ~(ascii | russian);
}

using Chars8 = quint16 __attribute__((vector_size(16)));
using Bytes8 = quint8 __attribute__((vector_size(8)));
using Chars4 = quint16 __attribute__((vector_size(8)));
using Bytes4 = quint8 __attribute__((vector_size(4)));

template <class Chars> bool noneSet(const Chars& lanes)
{
    std::array<quint64, sizeof(Chars) / 8> words;
    std::memcpy(words.data(), &lanes, sizeof lanes);
    quint64 any = 0;
    for (const quint64 w : words)
        any |= w;
    return any == 0;
}

// Writes the n (at least 4) characters at out when every one is ASCII or А..я; false, with
// out written over, otherwise. The last lanes overlap the ones before them, so no character
// is left over for a loop of its own; their bytes are written twice, the same both times.
bool writePlain(char* out, const char16_t* src, qsizetype n)
{
    if (n >= 8) {
        Chars8 odd = {};
        for (qsizetype i = 0; i + 8 < n; i += 8)
            odd |= writeLanes<Chars8, Bytes8>(out + i, src + i);
        odd |= writeLanes<Chars8, Bytes8>(out + n - 8, src + n - 8);
        return noneSet(odd);
    }
    return noneSet(writeLanes<Chars4, Bytes4>(out, src)
                   | writeLanes<Chars4, Bytes4>(out + n - 4, src + n - 4));
}

// Any text, a character at a time; kept apart, so that the common path needs no frame.
[[gnu::noinline]] char* writeAny(char* out, const char16_t* src, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c >= 0x410 && c <= 0x44F) { // А..я, in the code page's order from 0xC0
            *out++ = static_cast<char>(0xC0 + (c - 0x410));
        } else {
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1]))
                ++i; // one character outside the BMP: one '?'
            const auto& table = reverseTable();
            const auto it = table.find(c);
            *out++ = it != table.end() ? it->second : '?';
        }
    }
    return out;
}

} // namespace

char16_t cp1251ToUnicode(unsigned char byte)
{
    return byte < 0x80 ? char16_t(byte) : kHigh[byte - 0x80];
}

QByteArray toCp1251(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized); // one byte a character at most
    out.truncate(writeCp1251(out.data(), text) - out.constData());
    return out;
}

char* writeCp1251(char* out, QStringView text)
{
    const char16_t* src = text.utf16();
    const qsizetype n = text.size();
    if (n >= 4 && writePlain(out, src, n))
        return out + n;
    return writeAny(out, src, n);
}

QString fromCp1251(const char* bytes, qsizetype length)
{
    QString out(length, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < length; ++i)
        dst[i] = QChar(cp1251ToUnicode(static_cast<unsigned char>(bytes[i])));
    return out;
}

QString fromCp1251(const QByteArray& bytes)
{
    return fromCp1251(bytes.constData(), bytes.size());
}

bool spellsInCp1251(const QString& text)
{
    const auto& table = reverseTable();
    return std::all_of(text.begin(), text.end(),
                       [&](QChar c) { return c.unicode() < 0x80 || table.contains(c.unicode()); });
}

} // namespace platform
