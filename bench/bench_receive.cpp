// The receive path on a 4087-byte statistics block, from a port in memory: time per byte
// when the block (with its header) arrives in one receive event and in 64-byte events.
#include "bench/BenchMain.h"
#include "link/USBComm.h"
#include "tests/common/LinkPeer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstring>

namespace {

// A serial port held in memory feeds a framed statistics block to the link's receive path, either
// in one piece or in 64-byte pieces, to measure time per byte. deliver appends the bytes and keeps
// calling onReceive with the pending count until the buffer is empty, so each handler call must
// read some bytes or the loop does not end. runBlocks builds one block, restarts a statistics
// fetch every 64 iterations outside the timed part, and checks afterwards that the link took rows.
class MemoryPort : public platform::ISerialPort {
public:
    void setPortName(const QString& name) override { name_ = name; }
    QString portName() const override { return name_; }
    bool open() override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    QString errorString() const override { return {}; }
    qint64 read(char* data, qint64 maxLen) override
    {
        // Reads only from the front of the buffer and removes what it copied; with nothing pending
        // it returns 0.
        const qint64 n = std::min<qint64>(maxLen, qint64(pending_.size()));
        std::memcpy(data, pending_.data(), size_t(n));
        pending_.remove(0, n);
        return n;
    }
    bool write(const QByteArray&) override { return true; }
    qint64 bytesWaiting() const override { return pending_.size(); }
    void deliver(const char* data, int len)
    {
        pending_.append(data, len);
        while (!pending_.isEmpty())
            onReceive(int(pending_.size()));
    }

private:
    QString name_;
    QByteArray pending_;
    bool open_ = true; // writes go nowhere
};

QByteArray statBlock()
{
    // 227 daily records of 18 bytes and one byte over: what a 4087-byte block carries.
    QByteArray data(4087, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13 + 1);
    TCommHeader header;
    header.CmdB = CMDB_ACK;
    header.Arg = quint32(data.size());
    // The CRC and the length in Arg cover only the 4087 data bytes; the header is put in front of
    // them afterwards.
    header.Crc =
        TUSBComm::BlockCrc(reinterpret_cast<const quint8*>(data.constData()), quint16(data.size()));
    return header.toBytes() + data;
}

void runBlocks(benchmark::State& state, int chunk)
{
    auto port = std::make_unique<MemoryPort>();
    MemoryPort* mem = port.get();
    TUSBComm link(
        true, [](QStringList& l, const QString&) { l << "mem"; }, std::move(port));
    const QByteArray block = statBlock();
    int fetched = 0;
    for (auto _ : state) {
        // True on iterations 0, 64, 128 and so on, so a fetch is already under way before the
        // first block arrives.
        if (fetched++ % 64 == 0) {
            state.PauseTiming();
            TUSBCommTestPeer::StartStatFetch(link); // a fresh table now and then
            state.ResumeTiming();
        }
        // The last piece is clipped to what remains of the block, header included.
        for (int at = 0; at < block.size(); at += chunk)
            mem->deliver(block.constData() + at, std::min(chunk, int(block.size()) - at));
    }
    if (TUSBCommTestPeer::StatRows(link) == 0)
        state.SkipWithError("no rows taken");
    state.SetBytesProcessed(state.iterations() * block.size());
    // kIsRate divides the byte count by the elapsed time and kInvert turns that into time per
    // byte.
    state.counters["ns/byte"] =
        benchmark::Counter(double(state.iterations()) * block.size(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OnInputOneChunk(benchmark::State& state)
{
    runBlocks(state, 4096);
}
void BM_OnInput64ByteChunks(benchmark::State& state)
{
    runBlocks(state, 64);
}

BENCHMARK(BM_OnInputOneChunk);
BENCHMARK(BM_OnInput64ByteChunks);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run<QCoreApplication>(argc, argv);
}
