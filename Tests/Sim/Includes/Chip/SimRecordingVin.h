// A video-input block that records what its decoder asks of it: every call
// in order (name and arguments), with a scripted status per operation and
// set counters. For decoder tests that check what reaches the block.
//
//   SimRecordingVin vin;
//   vin.SetStatus("Start", LStatus_FAIL);   // Start fails from now on
//   decoder.Start();
//   vin.GetCalls();                         // {"Start(0,0)", ...}
//   vin.OnStart([&] { fpga.SetAbsent(true); });  // runs inside each Start
//
// Thread-safe: its own lock guards the log and the script.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "XDevVin.h"

class SimRecordingVin : public XDevVin
{
public:
    LStatus Reset(int flag) override;
    unsigned int GetMinBuffer() override;
    LStatus InitSurface(XBuffer const* buffer, tagLVideo_VidParam const& timing) override;
    LStatus SetSurface(XBuffer const* buffer, int arg1, int arg2, unsigned int arg3) override;
    LStatus ValidateVideoParameters(tagLVideo_VidParam const& timing) override;
    LStatus Start(int arg1, unsigned int arg2) override;
    LStatus Stop() override;
    LStatus ResetCounters() override;
    LStatus GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& topField) override;
    LStatus GetFieldCounterLUID(uint64_t& luid) override;

    // The status an operation (by name) returns from now on (default 0).
    void SetStatus(const std::string& operation, LStatus status);
    // A hook run at every Start, after it is logged and without the lock
    // (empty: none).
    void OnStart(std::function<void()> hook);
    void SetMinBuffer(unsigned int count);
    void SetCounters(uint64_t fieldCounter, uint64_t timeStamp, int topField, uint64_t luid);
    std::vector<std::string> GetCalls() const;
    // The buffer and timing of the last InitSurface.
    const XBuffer* GetLastSurface() const;
    tagLVideo_VidParam GetLastTiming() const;
    void ClearCalls();

private:
    LStatus Record(const std::string& operation, const std::string& call);

    mutable std::mutex m_oLock;
    std::map<std::string, LStatus> m_oStatus;
    std::vector<std::string> m_astrCalls;
    std::function<void()> m_oOnStart;
    unsigned int m_uiMinBuffer = 2;
    uint64_t m_ulCounter = 0;
    uint64_t m_ulTimeStamp = 0;
    int m_iTop = 0;
    uint64_t m_ulLuid = 0;
    const XBuffer* m_poLastSurface = nullptr;
    tagLVideo_VidParam m_oLastTiming = {};
};
