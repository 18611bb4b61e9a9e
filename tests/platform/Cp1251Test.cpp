#include "platform/Cp1251.h"

#include <gtest/gtest.h>

using platform::fromCp1251;
using platform::toCp1251;

TEST(Cp1251, CyrillicRoundTripsAsOneBytePerLetter)
{
    const QString text =
        QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    const QByteArray bytes = toCp1251(text);
    ASSERT_EQ(bytes.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(0)), 0xC0);  // А
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(6)), 0xA8);  // Ё
    EXPECT_EQ(static_cast<unsigned char>(bytes.back()), 0xFF); // я
    EXPECT_EQ(fromCp1251(bytes), text);
}

TEST(Cp1251, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, static_cast<char>(b));
        EXPECT_EQ(toCp1251(fromCp1251(one)), one) << "byte " << b;
        EXPECT_TRUE(platform::spellsInCp1251(fromCp1251(one))) << "byte " << b;
        all += one;
    }
    // A controller's name holding the byte the code page leaves undefined goes back intact.
    EXPECT_EQ(toCp1251(fromCp1251(all)), all);
    EXPECT_EQ(fromCp1251(QByteArray("A\x98", 2)), QString::fromUtf16(u"A\u0098"));
}

TEST(Cp1251, UnmappableCharacters)
{
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QStringLiteral("€"), QByteArray("\x88")}, // in the code page
        {QStringLiteral("№"), QByteArray("\xB9")},
        {QStringLiteral("a中b"), QByteArray("a?b")}, // not in it
        {QStringLiteral("x😀y"), QByteArray("x?y")},  // surrogate pair: one '?'
        {QString(QChar(0xFFFD)), QByteArray("?")},
        {QString::fromLatin1("ab\0c", 4), QByteArray("ab\0c", 4)}, // NUL passes through
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toCp1251(c.text), c.bytes) << c.text.toStdString();
        // Spelt exactly when nothing became '?'.
        EXPECT_EQ(platform::spellsInCp1251(c.text), !c.bytes.contains('?')) << c.text.toStdString();
    }
}

// Texts of every length up to several blocks of characters, plain (ASCII and А..я) or with
// one character of another kind at any place: the same bytes as each character alone gives,
// and nothing written past the text's own length.
TEST(Cp1251, EveryLengthAndPlaceOfAnOddCharacter)
{
    const QString plain = QStringLiteral("Фоновый ток 1=0; ABCxyz АЯая ~!");
    const QChar odd[] = {QChar(0x20AC), QChar(0x401), QChar(0x4E2D), QChar(0x98), QChar(u'\n')};
    auto alone = [](const QString& text) {
        QByteArray bytes;
        for (QChar c : text)
            bytes += toCp1251(QString(c));
        return bytes;
    };
    auto written = [](const QString& text) {
        QByteArray buffer(text.size() + 16, '#');
        char* end = platform::writeCp1251(buffer.data(), text);
        EXPECT_EQ(buffer.mid(text.size()), QByteArray(16, '#')) << text.toStdString();
        return buffer.left(end - buffer.constData());
    };
    for (qsizetype n = 0; n <= 40; ++n) {
        QString text;
        for (qsizetype i = 0; i < n; ++i)
            text += plain[i % plain.size()];
        EXPECT_EQ(written(text), alone(text)) << n;
        for (qsizetype at = 0; at < n; ++at) {
            for (QChar c : odd) {
                QString changed = text;
                changed[at] = c;
                EXPECT_EQ(written(changed), alone(changed)) << n << " at " << at;
            }
        }
    }
}
