/*
 * Times TUSBComm::BlockCrc against a bit-at-a-time reference over the same 64- and 4087-byte
 * blocks and reports bytes per second for each; the reference run first checks that both give the
 * same CRC.
 */
#include "link/USBComm.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

namespace {

// The CRC as defined, a bit at a time: the baseline the table-driven BlockCrc must beat.
quint32 bitwiseBlockCrc(const quint8* block, quint16 len)
{
    quint32 value = 0xFFFFFFFFu;
    quint16 i = 0;
    // Whole 32-bit words go through CRC first, then the last zero to three bytes one at a time:
    // 4087 bytes are 1021 words and 3 bytes.
    for (; i + 4 <= len; i += 4)
        value = TUSBComm::CRC(value, wire::u32(block + i));
    for (; i < len; ++i)
        value = TUSBComm::CRC(value, block[i]);
    return value;
}

QByteArray block(int len)
{
    QByteArray data(len, Qt::Uninitialized);
    for (int i = 0; i < len; ++i)
        data[i] = char(i * 31 + 7);
    return data;
}

void BM_BlockCrcTable(benchmark::State& state)
{
    const QByteArray data = block(int(state.range(0)));
    const auto* p = reinterpret_cast<const quint8*>(data.constData());
    for (auto _ : state)
        benchmark::DoNotOptimize(TUSBComm::BlockCrc(p, quint16(data.size())));
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_BlockCrcBitwise(benchmark::State& state)
{
    const QByteArray data = block(int(state.range(0)));
    const auto* p = reinterpret_cast<const quint8*>(data.constData());
    // Checked once, before timing, so a disagreement marks the run instead of only timing it.
    if (bitwiseBlockCrc(p, quint16(data.size())) != TUSBComm::BlockCrc(p, quint16(data.size())))
        state.SkipWithError("table and bitwise CRC differ");
    for (auto _ : state)
        benchmark::DoNotOptimize(bitwiseBlockCrc(p, quint16(data.size())));
    state.SetBytesProcessed(state.iterations() * data.size());
}

BENCHMARK(BM_BlockCrcTable)->Arg(64)->Arg(4087);
BENCHMARK(BM_BlockCrcBitwise)->Arg(64)->Arg(4087);

} // namespace

BENCHMARK_MAIN();
