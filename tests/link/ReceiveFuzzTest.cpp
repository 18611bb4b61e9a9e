#include "tests/link/LinkFixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <set>

namespace {

// A controller gone wrong, for every command the receive path serves: streams of well-formed
// and broken answer lines, block headers (good, bad, negative), blocks with a right or wrong
// CRC and loose bytes, cut into receive events at random places. Each round asks for its
// command as the model would (its period chosen, its table made, its local files open), then
// starts it as the worker would, without the worker and its timers (which never get to run:
// the test serves no events), so every handler runs to the rows it appends and the bytes it
// writes. The receive path must neither crash nor outgrow its buffers (ASan and UBSan watch
// the rest), and the round must reach every receive mode and every kind of product.
class ReceiveFuzz : public ::testing::Test {
protected:
    QByteArray header(quint8 code, quint32 arg, quint32 crc)
    {
        return TCommHeader{code, arg, crc}.toBytes();
    }

    QByteArray randomBytes(int n, bool text)
    {
        static const QByteArray
            alphabet("\r\n<TXT_END>OKBINTRbint0123456789/:;,<DIR>\x78\x7d\x00\xff\x98", 44);
        QByteArray out(n, Qt::Uninitialized);
        for (auto& c : out)
            c = text ? alphabet[rng.bounded(int(alphabet.size()))] : char(rng.bounded(256));
        return out;
    }

    // One answer line the commands understand, or one they do not.
    QByteArray line()
    {
        // A row a line, as the table reads.
        // clang-format off
        static const char* const lines[] = {
            "BINT", "bint", "BINR", "BIN", "OK", "<TXT_END>", "\n<TXT_END>", "2024", "RES",
            "1/5:Mnemonic\n", "x/5:M\n", "3/120:Snd1\n", "5,Dial", "-1,No dial tone\n",
            "TONE.WAV;4087;A", "MUSIC;<DIR>;D", "a;x;1", "v12\n", "OK\n", "Period not found",
            "File busy", "File not found", "File exist", "Argument",
        };
        // clang-format on
        QByteArray l = rng.bounded(4) == 0 ? randomBytes(rng.bounded(40), true)
                                           : QByteArray(lines[rng.bounded(int(std::size(lines)))]);
        return l + (rng.bounded(3) == 0 ? "\n\r" : "\r");
    }

    // A block as the controller sends it: its acknowledgement, then its bytes; now and then
    // with a wrong CRC or a length beyond 16 bits.
    QByteArray block()
    {
        int len = rng.bounded(8) == 0 ? 0 : rng.bounded(rng.bounded(4) == 0 ? 4100 : 600);
        if (rng.bounded(4) == 0)
            len = TEvtHeader::Size; // a journal header in one block
        const QByteArray data = randomBytes(len, false);
        quint32 crc =
            TUSBComm::BlockCrc(reinterpret_cast<const quint8*>(data.constData()), quint16(len));
        if (rng.bounded(5) == 0)
            crc ^= 1u;
        return header(CMDB_ACK, quint32(len) | (rng.bounded(8) == 0 ? 0x10000u : 0u), crc) + data;
    }

    // The opening answer of a block command, mostly; it comes as its own receive event, since
    // bytes behind it in the same event are read as text.
    QByteArray opening(TCmd cmd)
    {
        if (rng.bounded(4) == 0)
            return {};
        if (cmd == CMD_UPLOADSTAT || cmd == CMD_UPLOADLOG || cmd == CMD_UPLOADFIL)
            return rng.bounded(2) ? "BINT\r" : "bint 4087\n\r";
        if (cmd == CMD_DOWNLOADFIL)
            return "BINR\r";
        return {};
    }

    QByteArray goodBlock(int len)
    {
        const QByteArray data = randomBytes(len, false);
        return header(CMDB_ACK, quint32(len),
                      TUSBComm::BlockCrc(reinterpret_cast<const quint8*>(data.constData()),
                                         quint16(len)))
               + data;
    }

    // What the controller sends in one round, answer by answer: a controller sends a block
    // only when asked, so the answers of a transfer that goes well come one at a time.
    std::vector<QByteArray> stream()
    {
        if (rng.bounded(3) == 0) {
            // A transfer that goes well: a header-sized block, good blocks, the end.
            std::vector<QByteArray> answers{goodBlock(TEvtHeader::Size)};
            for (int i = rng.bounded(4); i >= 0; --i)
                answers.push_back(goodBlock(rng.bounded(4088)));
            answers.push_back(header(CMDB_NACK, 0, 0));
            return answers;
        }
        QByteArray out;
        const int pieces = 1 + rng.bounded(12);
        for (int i = 0; i < pieces; ++i) {
            switch (rng.bounded(16)) {
            case 0:
            case 1:
            case 2:
            case 3: out += line(); break;
            case 4: out += header(CMDB_NACK, rng.generate(), rng.generate()); break;
            case 5: out += header(quint8(rng.bounded(256)), rng.generate(), rng.generate()); break;
            case 6:
            case 7:
                out += randomBytes(rng.bounded(2) ? rng.bounded(16) : rng.bounded(5000),
                                   rng.bounded(2));
                break;
            case 8: out += header(CMDB_ACK, 0, 0); break; // what a send is answered with
            default: out += block(); break;
            }
        }
        return {out};
    }

    QRandomGenerator rng{20261212};
};

// Parameter rows 0..count-1, every other one with a value waiting.
void fillParams(platform::DataTable& t, int count)
{
    if (t.active())
        t.close();
    t.createDataSet();
    for (int id = 0; id < count; ++id) {
        t.append();
        t.setFieldValue(ParamsCol::Group, 1);
        t.setFieldValue(ParamsCol::ParID, id);
        t.setFieldValue(ParamsCol::Val, QString());
        if (id % 2 == 0)
            t.setFieldValue(ParamsCol::NewVal, QString::number(id));
        t.post();
    }
}

// A file store that lists one file of this size.
TEST_F(ReceiveFuzz, EveryCommandEveryModeWithTablesAndFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sendFile = dir.filePath("send.wav");
    {
        QFile f(sendFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300, 'S'));
    }
    auto shared = std::make_shared<FakePort::Shared>();
    auto port = std::make_unique<FakePort>(shared);
    FakePort* fake = port.get();
    TUSBComm link(
        false, [](QStringList& l, const QString&) { l << "/dev/ttyACM0"; }, std::move(port));
    quint64 pieces = 0;
    link.FAppOnBuff = [&](TCmd, const QString& buff, quint16 len) {
        ASSERT_LE(len - 1, buff.size());
        ++pieces;
    };

    const TCmd cmds[] = {CMD_NOOP,       CMD_ENUMFIELDS,  CMD_READFIELD, CMD_SETFIELD,
                         CMD_UPLOADSTAT, CMD_ENUMSTAT,    CMD_UPLOADLOG, CMD_ENUMLOGS,
                         CMD_ENUMFILES,  CMD_DOWNLOADFIL, CMD_UPLOADFIL, CMD_LOGIN,
                         CMD_ENUMMDMERR, CMD_ENUMMDMCMD,  CMD_DIRECT};
    const TCommMode modes[] = {CM_OFF, CM_TXT_ACK, CM_BIN_HEAD, CM_BIN_DATA};
    std::set<TCommMode> seen;
    int statRows = 0, evtRows = 0, fileRows = 0, paramRows = 0, periods = 0, descriptors = 0;
    int journalHeaders = 0;
    quint64 fetched = 0, sent = 0;

    for (int round = 0; round < 4000; ++round) {
        const TCmd cmd = cmds[rng.bounded(int(std::size(cmds)))];
        shared->open = true;
        shared->written.clear();
        link.StatYears = {QString::number(1 + rng.bounded(9999))};
        link.EvtPeriods = {"RES"};
        ASSERT_EQ(link.ReadStatPeriod(0), CMDA_OK);
        ASSERT_EQ(link.ReadEvtPeriod(0), CMDA_OK);
        if (cmd == CMD_READFIELD || cmd == CMD_SETFIELD) {
            fillParams(*link.ParamsDS(), 1 + rng.bounded(8));
            ASSERT_EQ(cmd == CMD_READFIELD ? link.ReadFields(0, 1000) : link.SaveFields(0, 1000),
                      CMDA_OK);
        }
        if (cmd == CMD_UPLOADFIL) {
            listFile(*link.FilesDS(), "F", 1 + rng.bounded(20000));
            ASSERT_EQ(link.UploadFile("F", dir.filePath("fetch.wav")), CMDA_OK);
        }
        if (cmd == CMD_DOWNLOADFIL) {
            ASSERT_EQ(link.DownloadFile(sendFile), CMDA_OK);
        }
        TUSBCommTestPeer::Start(link, cmd);
        // Mostly the modes the handlers reach themselves; now and then any mode at all.
        if (rng.bounded(6) == 0)
            TUSBCommTestPeer::SetState(link, cmd, modes[rng.bounded(4)]);

        const QByteArray first = opening(cmd);
        if (!first.isEmpty())
            fake->deliver(first);
        for (const QByteArray& bytes : stream()) {
            for (qsizetype at = 0; at < bytes.size();) {
                const qsizetype n =
                    std::min<qsizetype>(bytes.size() - at,
                                        1 + rng.bounded(rng.bounded(2) ? 64 : 6000));
                seen.insert(TUSBCommTestPeer::Mode(link));
                fake->deliver(bytes.mid(at, n));
                at += n;
                ASSERT_GE(TUSBCommTestPeer::StrBuffTop(link), 1);
                ASSERT_LE(TUSBCommTestPeer::StrBuffTop(link), 1000);
                ASSERT_LE(TUSBCommTestPeer::BinBuffTop(link), 4096);
            }
        }

        switch (cmd) {
        case CMD_UPLOADSTAT: statRows += link.StatDS()->recordCount(); break;
        case CMD_UPLOADLOG:
            evtRows += link.EvtsDS()->recordCount();
            journalHeaders += TUSBCommTestPeer::JournalHeaderDone(link);
            break;
        case CMD_ENUMFILES: fileRows += link.FilesDS()->recordCount(); break;
        case CMD_ENUMFIELDS: paramRows += link.ParamsDS()->recordCount(); break;
        case CMD_ENUMSTAT: periods += int(link.StatYears.size()); break;
        case CMD_ENUMLOGS: periods += int(link.EvtPeriods.size()); break;
        case CMD_ENUMMDMCMD:
        case CMD_ENUMMDMERR:
            descriptors += int(TUSBCommTestPeer::MdmCmds(link).size()
                               + TUSBCommTestPeer::MdmErrs(link).size());
            break;
        case CMD_UPLOADFIL: fetched += TUSBCommTestPeer::FetchedBytes(link); break;
        case CMD_DOWNLOADFIL: sent += quint64(TUSBCommTestPeer::SentBytes(link)); break;
        default: break;
        }
        TUSBCommTestPeer::Reset(link);
    }

    EXPECT_EQ(seen.size(), 4u); // every receive mode got input
    EXPECT_GT(statRows, 0);
    EXPECT_GT(evtRows, 0);
    EXPECT_GT(journalHeaders, 0);
    EXPECT_GT(fileRows, 0);
    EXPECT_GT(paramRows, 0);
    EXPECT_GT(periods, 0);
    EXPECT_GT(descriptors, 0);
    EXPECT_GT(fetched, 0u);
    EXPECT_GT(sent, 0u);
    EXPECT_GT(pieces, 0u);
}

} // namespace
