// Audio output: one soak thread per output, owning its read-write handle and
// the linear buffers it hands to the output (kept alive until the output is
// stopped and its handle released, as the calling rules ask).
//
//   SoakAudioOutWorker worker(device, "CarrierDPOut", &gate, 0, seed);
//   std::thread t([&] { worker.Run(); });   // until the registry stops the round
//
// Every call's status must be one its function allows in the worker's state;
// the playback state read back is one the output may be in after the
// worker's last start or stop.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "LAudioOut.h"
#include "LAurivox.h"
#include "LBuffer.h"

class SoakGate;
class SoakThread;

class SoakAudioOutWorker
{
public:
    // Each call passes gate, the board's (its world closes it for a reset).
    SoakAudioOutWorker(LDEVICE_OBJECT* device, const std::string& board, SoakGate* gate, uint32_t index,
                       uint64_t seed);

    // Steps until the round stops, then gives everything back.
    void Run();

private:
    void Step();
    void Open();
    void Attributes();
    void Feed(int32_t wait);
    void Start();
    void Stop();
    void State();
    void Waits();
    void Reads();
    void ReadOnly();
    void GiveBack();

    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(m_oEngine() % n); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }

    LDEVICE_OBJECT* const m_poDevice;
    const uint32_t m_uiIndex;
    SoakThread& m_roSelf;
    std::mt19937_64 m_oEngine;
    LHandleAudioOut* m_poHandle = nullptr;
    std::vector<LBUFFER_OBJECT*> m_apoBuffers;
    uint32_t m_uiSize = 0;
    // Since the last accepted start and until a stop, a failed start or
    // accepted attributes: the output is start pending, playing or stopped.
    bool m_bStarted = false;
};
