#include "link/USBComm.h"
#include "tests/sim/ControllerSim.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

quint32 crcOf(const QByteArray& data)
{
    return TUSBComm::BlockCrc(reinterpret_cast<const quint8*>(data.constData()),
                              quint16(data.size()));
}

TEST(BlockCrc, KnownValues)
{
    EXPECT_EQ(crcOf(QByteArray()), 0xFFFFFFFFu);
    EXPECT_EQ(crcOf(QByteArray(4, '\0')), 0xC704DD7Bu);
    EXPECT_EQ(crcOf("123456789"), 0xAFF19057u);
}

// A word step is CRC-32/MPEG-2 (polynomial 04C11DB7, no reflection, no final XOR) over the
// word's four bytes, high byte first, from the running value. The expected values come from
// outside this code: a bytewise CRC-32/MPEG-2 and zlib's crc32 over bit-reversed bytes agree
// on each, and both give the catalogue's check value 0376E6E7 for "123456789".
TEST(BlockCrc, WordStepMatchesDefinition)
{
    struct Case {
        quint32 value, word, crc;
    };
    const Case cases[] = {
        {0x00000000u, 0x00000001u, 0x04C11DB7u}, // x^32 modulo the polynomial: its own low 32 bits
        {0xFFFFFFFFu, 0x00000000u, 0xC704DD7Bu}, // four zero bytes
        {0xFFFFFFFFu, 0x01020304u, 0x793737CDu}, // bytes 01 02 03 04
        {0xFFFFFFFFu, 0x31323334u, 0xA695C4AAu}, // "1234"
        {0xA695C4AAu, 0x35363738u, 0x49E3C2FBu}, // "12345678": the step goes on from "1234"
    };
    for (const Case& c : cases)
        EXPECT_EQ(TUSBComm::CRC(c.value, c.word), c.crc) << std::hex << c.value << " " << c.word;
}

TEST(BlockCrc, MatchesIndependentVersionOnEveryTailLength)
{
    QRandomGenerator rng(7);
    for (int len : {1, 2, 3, 5, 6, 7, 8, 63, 64, 65, 346, 4087}) {
        QByteArray data(len, Qt::Uninitialized);
        for (auto& c : data)
            c = char(rng.bounded(256));
        EXPECT_EQ(crcOf(data), sim::simBlockCrc(data)) << "length " << len;
    }
}

TEST(Buffers, AppendStrBuffStopsAfterFirstCr)
{
    struct Case {
        QByteArray src;
        quint16 result;
        quint16 topAfter;
    };
    const Case cases[] = {
        {"", 0, 1}, {"abc", 0, 4}, {"ab\rcd\r", 3, 4}, {"\r", 1, 2}, {"\n\r", 2, 3},
    };
    for (const auto& c : cases) {
        char buff[1001] = {};
        quint16 top = 1;
        const quint16 used =
            AppendStrBuff(buff, top, reinterpret_cast<const quint8*>(c.src.constData()),
                          quint16(c.src.size()));
        EXPECT_EQ(used, c.result) << c.src.toStdString();
        EXPECT_EQ(top, c.topAfter) << c.src.toStdString();
    }
}

TEST(Buffers, AppendBinBuffAdvances)
{
    quint8 buff[16] = {};
    quint16 top = 2;
    const quint8 src[] = {1, 2, 3};
    AppendBinBuff(buff, top, src, 3);
    EXPECT_EQ(top, 5);
    EXPECT_EQ(buff[4], 3);
    AppendBinBuff(buff, top, src, 0);
    EXPECT_EQ(top, 5);
}

TEST(FileCapTest, TakesTheNameAfterTheLastSlash)
{
    EXPECT_EQ(FileCap("/home/u/snd/shot.wav"), "shot.wav");
    EXPECT_EQ(FileCap("shot.wav"), "shot.wav");
    EXPECT_EQ(FileCap("dir/"), "");
    EXPECT_EQ(FileCap("a\\b.wav"), "a\\b.wav");
}

} // namespace
