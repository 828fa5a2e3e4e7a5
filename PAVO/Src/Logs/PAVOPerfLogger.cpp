// The server's performance log; see PAVOPerfLogger.h.
#include "PAVOPerfLogger.h"

#include <new>

namespace
{

const unsigned sc_uiInfinite = 0xFFFFFFFFu;
const uint64_t sc_uiStartUpUs = 1000000u;
const uint64_t sc_uiOutputPeriodUs = 15000000u;
const uint64_t sc_uiNoMinimum = 0xFFFFFFFFu;

typedef VlnSimplePair<unsigned long, tagPerfLogEntry*> RecordPair;

// The start time is left alone, so a section still running when Output resets the record is
// counted in the next interval.
void ResetStatistics(tagPerfLogEntry::SCheckPoint& point)
{
    point.uiHits = 0;
    point.uiTotalUs = 0;
    point.uiMaxUs = 0;
    point.uiMinUs = sc_uiNoMinimum;
}

} // namespace

PAVOPerfLogger::PAVOPerfLogger() : m_oOs(), m_uiFirstCheckPointUs(0), m_uiLastOutputUs(0), m_poMutex(nullptr)
{
    m_oOs.Mutex_Create(m_poMutex);
}

PAVOPerfLogger::~PAVOPerfLogger()
{
    {
        OsMutexGuard guard(m_oOs, m_poMutex, sc_uiInfinite);
        // The map holds plain pointers, so the pair and its record are both freed here. The inner
        // scope ends the guard before the mutex itself is destroyed.
        m_oRecords.Empty([](RecordPair* pair) {
            delete pair->m_oValue;
            delete pair;
        });
    }
    if (m_poMutex != nullptr)
        m_oOs.Mutex_Destroy(m_poMutex);
    m_poMutex = nullptr;
}

unsigned long PAVOPerfLogger::KeyOf(int shared)
{
    return shared == 0 ? OsServices::CpuThread_GetCurrentThreadId() : 0;
}

int PAVOPerfLogger::CheckPointStart(unsigned long checkPoint, int shared)
{
    uint64_t now = OsServices::GetTimeInUs();
    uint64_t expected = 0;
    // Only the first caller replaces the 0; later calls leave the value as it is. With a first
    // check point at 5000000 us, starts are ignored until 6000000 us.
    m_uiFirstCheckPointUs.compare_exchange_strong(expected, now);
    if (now < m_uiFirstCheckPointUs.load() + sc_uiStartUpUs)
        return 0;
    if (checkPoint >= tagPerfLogEntry::sc_uiCheckPointCount)
        return 0;

    OsMutexGuard guard(m_oOs, m_poMutex, sc_uiInfinite);
    if (!guard.IsAcquired())
        return 0;
    unsigned long key = KeyOf(shared);
    RecordPair* pair = m_oRecords.Find(key);
    if (pair == nullptr)
    {
        // The empty parentheses zero the whole record, so only the minimums need another value
        // before the first hit.
        tagPerfLogEntry* record = new (std::nothrow) tagPerfLogEntry();
        if (record == nullptr)
            return 0;
        for (tagPerfLogEntry::SCheckPoint& point : record->aCheckPoints)
            point.uiMinUs = sc_uiNoMinimum;
        pair = new (std::nothrow) RecordPair(key, record);
        // On failure the pair is either null or not in the map, so nothing else refers to the two
        // objects deleted below.
        if (pair == nullptr || !m_oRecords.InsertUnique(pair))
        {
            // No memory left: this measurement is skipped.
            delete pair;
            delete record;
            return 0;
        }
    }
    // A second start before an end overwrites the first, and the measurement runs from the later
    // one.
    pair->m_oValue->aCheckPoints[checkPoint].uiStartUs = now;
    return 0;
}

// The start time is not cleared here, so the check point still counts as started afterwards.
void PAVOPerfLogger::EndMeasurement(tagPerfLogEntry::SCheckPoint& point, uint64_t nowUs)
{
    uint64_t duration = nowUs - point.uiStartUs;
    point.uiHits += 1;
    point.uiTotalUs += duration;
    if (duration > point.uiMaxUs)
        point.uiMaxUs = duration;
    if (duration < point.uiMinUs)
        point.uiMinUs = duration;
}

int PAVOPerfLogger::CheckPointEnd(unsigned long checkPoint, int shared)
{
    // The time is taken before the wait for the mutex, so that wait is not added to the section's
    // duration.
    uint64_t now = OsServices::GetTimeInUs();
    OsMutexGuard guard(m_oOs, m_poMutex, sc_uiInfinite);
    if (!guard.IsAcquired())
        return 0;
    RecordPair* pair = m_oRecords.Find(KeyOf(shared));
    if (pair == nullptr)
        return 1;
    if (checkPoint >= tagPerfLogEntry::sc_uiCheckPointCount)
        return 0;
    tagPerfLogEntry::SCheckPoint& point = pair->m_oValue->aCheckPoints[checkPoint];
    // A record covers all 32 check points, so it may exist although this one was never started; a
    // zero start would give a huge duration.
    if (point.uiStartUs != 0)
        EndMeasurement(point, now);
    return 0;
}

// Each call closes the previous measurement and opens the next. Calls at 10.0, 10.4 and 11.0 s
// record 400000 and 600000 us; the first only starts.
int PAVOPerfLogger::CheckPoint(unsigned long checkPoint, int shared)
{
    bool started = false;
    {
        // The guard lives in its own scope because CheckPointEnd and CheckPointStart each take the
        // mutex themselves.
        OsMutexGuard guard(m_oOs, m_poMutex, sc_uiInfinite);
        RecordPair* pair = guard.IsAcquired() ? m_oRecords.Find(KeyOf(shared)) : nullptr;
        started = pair != nullptr && checkPoint < tagPerfLogEntry::sc_uiCheckPointCount &&
                  pair->m_oValue->aCheckPoints[checkPoint].uiStartUs != 0;
    }
    if (started)
        CheckPointEnd(checkPoint, shared);
    return CheckPointStart(checkPoint, shared);
}

int PAVOPerfLogger::Output()
{
    uint64_t now = OsServices::GetTimeInUs();
    uint64_t elapsed = now - m_uiLastOutputUs.load();
    if (elapsed <= sc_uiOutputPeriodUs)
        return 0;
    OsServices::WriteMsg("CheckPt\tAvg(us)\tMin(us)\tMax(us)\tHit/sec\tUsage(%%))\n");
    // The time is stored before the mutex is taken, so if that fails the table waits for the next
    // period.
    m_uiLastOutputUs.store(now);

    OsMutexGuard guard(m_oOs, m_poMutex, sc_uiInfinite);
    if (!guard.IsAcquired())
        return 0;
    // The sums join the records of all threads and the pooled one, so the table has one row per
    // check point, not per thread.
    tagPerfLogEntry::SCheckPoint sums[tagPerfLogEntry::sc_uiCheckPointCount];
    for (tagPerfLogEntry::SCheckPoint& sum : sums)
    {
        sum.uiStartUs = 0;
        ResetStatistics(sum);
    }
    // Every record in key order: fold its statistics into the sums, then
    // start its next interval (start times stay).
    for (RecordPair* pair = m_oRecords.First(); pair != nullptr; pair = m_oRecords.Next(pair))
    {
        for (uint32_t i = 0; i < tagPerfLogEntry::sc_uiCheckPointCount; ++i)
        {
            tagPerfLogEntry::SCheckPoint& point = pair->m_oValue->aCheckPoints[i];
            if (point.uiHits == 0)
                continue;
            sums[i].uiHits += point.uiHits;
            sums[i].uiTotalUs += point.uiTotalUs;
            if (point.uiMaxUs > sums[i].uiMaxUs)
                sums[i].uiMaxUs = point.uiMaxUs;
            if (point.uiMinUs < sums[i].uiMinUs)
                sums[i].uiMinUs = point.uiMinUs;
            ResetStatistics(point);
        }
    }
    // More than 15 seconds have passed here, so this is at least 15 and can be divided by.
    uint64_t elapsedSeconds = elapsed / 1000000u;
    for (uint32_t i = 0; i < tagPerfLogEntry::sc_uiCheckPointCount; ++i)
    {
        const tagPerfLogEntry::SCheckPoint& sum = sums[i];
        // A nonzero total implies at least one hit, so the average below never divides by zero.
        if (sum.uiTotalUs == 0)
            continue;
        // With 300 hits, a total of 1500000 us and 20000000 us elapsed, the row shows an average
        // of 5000, 15 hits per second and 7%, all cut to whole numbers. Threads add up, so usage
        // can pass 100%.
        OsServices::WriteMsg("#%u:\t%u,\t%u,\t%u,\t%u,\t%u%%\n", i, static_cast<unsigned>(sum.uiTotalUs / sum.uiHits),
                             static_cast<unsigned>(sum.uiMinUs), static_cast<unsigned>(sum.uiMaxUs),
                             static_cast<unsigned>(sum.uiHits / elapsedSeconds),
                             static_cast<unsigned>(sum.uiTotalUs * 100u / elapsed));
    }
    OsServices::WriteMsg("---\n");
    return 0;
}
