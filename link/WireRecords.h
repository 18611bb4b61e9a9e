#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

// Little-endian wire fields read and written byte by byte: the controller's records are
// packed and arrive at any alignment, so nothing here casts a buffer to a struct.
namespace wire {

inline quint16 u16(const quint8* p)
{
    return quint16(p[0] | (p[1] << 8));
}
inline quint32 u32(const quint8* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
inline void putU32(quint8* p, quint32 v)
{
    p[0] = quint8(v);
    p[1] = quint8(v >> 8);
    p[2] = quint8(v >> 16);
    p[3] = quint8(v >> 24);
}

} // namespace wire

// Block header codes.
enum TCmdB : quint8 {
    CMDB_WRITEBLOCK = 100,
    CMDB_SETLEN = 105,
    CMDB_READBLOCK = 110,
    CMDB_ACK = 120,
    CMDB_NACK = 125,
    CMDB_RESEND = 130,
    CMDB_EXITBIN = 150,
};

// The 9-byte block header, sent in both directions: code, argument, CRC.
struct TCommHeader {
    static constexpr int Size = 9;
    quint8 CmdB = 0;
    quint32 Arg = 0;
    quint32 Crc = 0;

    static TCommHeader fromBytes(const quint8* p)
    {
        TCommHeader h;
        h.CmdB = p[0];
        h.Arg = wire::u32(p + 1);
        h.Crc = wire::u32(p + 5);
        return h;
    }
    QByteArray toBytes() const
    {
        quint8 raw[Size];
        raw[0] = CmdB;
        wire::putU32(raw + 1, Arg);
        wire::putU32(raw + 5, Crc);
        return QByteArray(reinterpret_cast<const char*>(raw), Size);
    }
};
