#include "platform/Cp1251.h"

#include <gtest/gtest.h>

using platform::fromCp1251;
using platform::toCp1251;

TEST(Cp1251, CyrillicRoundTripsAsOneBytePerLetter)
{
    const QString text = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    const QByteArray bytes = toCp1251(text);
    ASSERT_EQ(bytes.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(0)), 0xC0);  // А
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(6)), 0xA8);  // Ё
    EXPECT_EQ(static_cast<unsigned char>(bytes.back()), 0xFF); // я
    EXPECT_EQ(fromCp1251(bytes), text);
}

TEST(Cp1251, EveryDefinedByteRoundTrips)
{
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98)
            continue;
        const QByteArray one(1, static_cast<char>(b));
        EXPECT_EQ(toCp1251(fromCp1251(one)), one) << "byte " << b;
    }
}

TEST(Cp1251, UndefinedByteAndUnmappableCharacters)
{
    EXPECT_EQ(fromCp1251(QByteArray("\x98", 1)), QString(QChar(0xFFFD)));
    EXPECT_EQ(platform::cp1251ToUnicode(0x98), char16_t(0xFFFD));

    struct Case {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QStringLiteral("€"), QByteArray("\x88")},                 // in the code page
        {QStringLiteral("№"), QByteArray("\xB9")},
        {QStringLiteral("a中b"), QByteArray("a?b")},               // not in it
        {QStringLiteral("x😀y"), QByteArray("x?y")},               // surrogate pair: one '?'
        {QString(QChar(0xFFFD)), QByteArray("?")},
        {QString::fromLatin1("ab\0c", 4), QByteArray("ab\0c", 4)}, // NUL passes through
    };
    for (const auto& c : cases)
        EXPECT_EQ(toCp1251(c.text), c.bytes) << c.text.toStdString();
}
