#include "tests/link/LinkFixture.h"

#include <QRandomGenerator>

namespace {

// Random chunks in every receive mode and for every command: the receive path must neither
// crash nor grow its buffers past their size (ASan and UBSan watch the rest).
TEST(ReceiveFuzz, RandomChunksInEveryMode)
{
    auto shared = std::make_shared<FakePort::Shared>();
    auto port = std::make_unique<FakePort>(shared);
    FakePort* fake = port.get();
    TUSBComm link(false, [](QStringList& l, const QString&) { l << "/dev/ttyACM0"; }, std::move(port));
    link.FAppOnBuff = [](TCmd, const QString& buff, quint16 len) { ASSERT_LE(len - 1, buff.size()); };
    const TCmd cmds[] = {CMD_NOOP,      CMD_ENUMFIELDS, CMD_READFIELD,  CMD_SETFIELD,   CMD_UPLOADSTAT,
                         CMD_ENUMSTAT,  CMD_UPLOADLOG,  CMD_ENUMLOGS,   CMD_ENUMFILES,  CMD_DOWNLOADFIL,
                         CMD_UPLOADFIL, CMD_LOGIN,      CMD_ENUMMDMERR, CMD_ENUMMDMCMD, CMD_DIRECT};
    const TCommMode modes[] = {CM_OFF, CM_TXT_ACK, CM_BIN_HEAD, CM_BIN_DATA};
    QRandomGenerator rng(20261212);
    const QByteArray alphabet("\r\n<TXT_END>OKBINTbintx0123456789/:;,\x78\x7d\x00\xff", 40);
    for (int round = 0; round < 3000; ++round) {
        const TCmd cmd = cmds[rng.bounded(int(std::size(cmds)))];
        TUSBCommTestPeer::SetState(link, cmd, modes[rng.bounded(4)]);
        const int len = rng.bounded(2) ? rng.bounded(64) : rng.bounded(6000);
        QByteArray chunk(len, Qt::Uninitialized);
        const bool text = rng.bounded(2);
        for (auto& c : chunk)
            c = text ? alphabet[rng.bounded(int(alphabet.size()))] : char(rng.bounded(256));
        fake->deliver(chunk);
        ASSERT_GE(TUSBCommTestPeer::StrBuffTop(link), 1);
        ASSERT_LE(TUSBCommTestPeer::StrBuffTop(link), 1000);
        ASSERT_LE(TUSBCommTestPeer::BinBuffTop(link), 4096);
        TUSBCommTestPeer::ClearStop(link);
    }
    TUSBCommTestPeer::SetState(link, CMD_NOOP, CM_OFF);
}

} // namespace
