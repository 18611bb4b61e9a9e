#pragma once

#include "link/WireRecords.h"

#include <array>

// Records of the statistics and journal fetches. On the wire they are packed and
// little-endian and sit at any offset of a block, so each is decoded byte by byte from its
// raw bytes (fromBytes); the structs themselves are ordinary, aligned C++ values.

// One day of statistics, 18 bytes.
struct THostStatRec {
    static constexpr int Size = 18;
    quint16 Day = 0; // day of the period's year, 1 = 1 January
    quint16 FailCounter = 0;
    quint16 OffGame = 0;
    std::array<quint16, 4> Counters{}; // channels 1 to 4
    quint16 WorkMinutes = 0;
    quint16 Checksum = 0; // low 16 bits of the block CRC over bytes 2..15

    // The bytes the record's checksum covers.
    static constexpr int CheckedFrom = 2;
    static constexpr int CheckedLen = 14;

    static THostStatRec fromBytes(const quint8* p)
    {
        THostStatRec r;
        r.Day = wire::u16(p);
        r.FailCounter = wire::u16(p + 2);
        r.OffGame = wire::u16(p + 4);
        for (int i = 0; i < 4; ++i)
            r.Counters[size_t(i)] = wire::u16(p + 6 + 2 * i);
        r.WorkMinutes = wire::u16(p + 14);
        r.Checksum = wire::u16(p + 16);
        return r;
    }
};

// One journal event, 14 bytes.
struct THostEvtRec {
    static constexpr int Size = 14;
    quint32 RecID = 0;
    quint32 Stamp = 0; // seconds since 1970-01-01 00:00:00, no time zone
    quint16 Code = 0;
    quint16 Param16 = 0;
    quint8 Param8 = 0;
    quint8 Checksum = 0; // low 8 bits of the block CRC over bytes 0..12

    static constexpr int CheckedFrom = 0;
    static constexpr int CheckedLen = 13;

    static THostEvtRec fromBytes(const quint8* p)
    {
        THostEvtRec r;
        r.RecID = wire::u32(p);
        r.Stamp = wire::u32(p + 4);
        r.Code = wire::u16(p + 8);
        r.Param16 = wire::u16(p + 10);
        r.Param8 = p[12];
        r.Checksum = p[13];
        return r;
    }
};

// One statistics slot of the event store, 10 bytes.
struct TEvtStatRec {
    static constexpr int Size = 10;
    quint32 Cnt = 0;      // events with the slot's code
    quint32 LastTime = 0; // time of the last one, seconds since 1970
    quint16 Param16 = 0;  // its 16-bit parameter

    static TEvtStatRec fromBytes(const quint8* p)
    {
        TEvtStatRec r;
        r.Cnt = wire::u32(p);
        r.LastTime = wire::u32(p + 4);
        r.Param16 = wire::u16(p + 8);
        return r;
    }
};

// The controller's event-store header, 346 bytes, sent ahead of a journal period's events.
struct TEvtHeader {
    static constexpr int Size = 346;
    static constexpr int StatCount = 32;
    static constexpr int ReservedCount = 8;

    quint32 RecTop = 0;
    quint32 SDTop = 0;
    quint16 FRAMTop = 0;
    quint16 Flags = 0;
    quint32 Created = 0;                              // seconds since 1970
    std::array<TEvtStatRec, StatCount + 1> Stats{};   // slots 1..32; entry 0 unused
    std::array<quint8, ReservedCount + 1> Reserved{}; // bytes 1..8; entry 0 unused
    quint16 Checksum = 0;                             // not tested by the link

    static TEvtHeader fromBytes(const quint8* p)
    {
        TEvtHeader h;
        h.RecTop = wire::u32(p);
        h.SDTop = wire::u32(p + 4);
        h.FRAMTop = wire::u16(p + 8);
        h.Flags = wire::u16(p + 10);
        h.Created = wire::u32(p + 12);
        for (int i = 1; i <= StatCount; ++i)
            h.Stats[size_t(i)] = TEvtStatRec::fromBytes(p + 16 + (i - 1) * TEvtStatRec::Size);
        for (int i = 1; i <= ReservedCount; ++i)
            h.Reserved[size_t(i)] = p[336 + i - 1];
        h.Checksum = wire::u16(p + 344);
        return h;
    }
};

static_assert(16 + TEvtHeader::StatCount * TEvtStatRec::Size + TEvtHeader::ReservedCount + 2
              == TEvtHeader::Size);
