// Ring of an engine's recent counter records, with an optional counter id of
// its own to which the second word of each new record is published.
//
// Engines update it from interrupt handlers and read it from callers'
// threads: the ring and the newest index are guarded by a spin lock, so a
// reader always gets one whole record.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "XObject.h"

class XCounterMgr;

class XCountersVid : public XObject
{
public:
    struct SCounterData
    {
        uint64_t m_uiWord0;
        uint64_t m_uiCounter; // published to the counter table
        uint64_t m_uiWord2;
        uint64_t m_uiTimeStamp; // reference-counter time stamp
    };

    // With publish set a counter is reserved (from the bottom when fromBottom is
    // set); when none is left the object is invalid.
    XCountersVid(XCounterMgr& manager, int publish, int fromBottom, uint32_t ringLength);
    ~XCountersVid() override;

    void UpdateCounterData(const SCounterData& record, int doNotPublish);
    SCounterData GetCurrentCounterData() const;
    // The publish flag; when set the counter id is written.
    int GetFieldLUID(uint64_t& counterId) const;
    uint32_t GetCounterIndex() const { return m_uiCounterIndex; }

    XCountersVid(const XCountersVid&) = delete;
    XCountersVid& operator=(const XCountersVid&) = delete;

private:
    XCounterMgr* m_poCounterMgr;
    int32_t m_bPublish;
    uint64_t m_uiCounterId;
    uint32_t m_uiCounterIndex;
    CMArray<SCounterData> m_aoRecords;
    int32_t m_iCurrent;
    void* m_pvSpinLock; // spin lock of the flat OS layer
};
