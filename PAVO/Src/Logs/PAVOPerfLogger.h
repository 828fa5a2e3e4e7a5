// The server's performance log: per thread (or pooled under key 0) and per
// numbered check point (0 to 31), how long code sections take; Output prints
// the table at most every 15 seconds. Nothing is measured during the first
// second after the first check point (start-up).
//
//   perf.CheckPointStart(5, 0);  ...section...  perf.CheckPointEnd(5, 0);
//   perf.Output();   // on the completion thread
//
// Called from any thread: the mutex guards the map and every record; the
// first-check-point and last-output times are atomics read without it.
#pragma once

#include <atomic>
#include <cstdint>

#include "OsServices.h"
#include "VlnSimpleMap.h"

struct tagPerfLogEntry
{
    static const uint32_t sc_uiCheckPointCount = 32;
    struct SCheckPoint
    {
        uint64_t uiStartUs; // 0 = never started
        uint64_t uiHits;
        uint64_t uiTotalUs;
        uint64_t uiMaxUs;
        uint64_t uiMinUs; // 0xFFFFFFFF while no hit
    };
    SCheckPoint aCheckPoints[sc_uiCheckPointCount];
};

class PAVOPerfLogger
{
public:
    PAVOPerfLogger();
    ~PAVOPerfLogger();

    // shared = 0 keys the measurement by the calling thread, else under key 0.
    int CheckPointStart(unsigned long checkPoint, int shared);
    // 1 when the thread has no record yet, else 0.
    int CheckPointEnd(unsigned long checkPoint, int shared);
    // A running measurement between successive calls.
    int CheckPoint(unsigned long checkPoint, int shared);
    // Prints the table when more than 15 s passed since the last one; 0.
    int Output();

    PAVOPerfLogger(const PAVOPerfLogger&) = delete;
    PAVOPerfLogger& operator=(const PAVOPerfLogger&) = delete;

private:
    typedef VlnSimpleMap<unsigned long, tagPerfLogEntry*> RecordMap;

    static unsigned long KeyOf(int shared);
    // Ends a started measurement of the record; under the mutex.
    static void EndMeasurement(tagPerfLogEntry::SCheckPoint& point, uint64_t nowUs);

    OsServices m_oOs;
    RecordMap m_oRecords;
    std::atomic<uint64_t> m_uiFirstCheckPointUs;
    std::atomic<uint64_t> m_uiLastOutputUs;
    SHMutex* m_poMutex;
};
