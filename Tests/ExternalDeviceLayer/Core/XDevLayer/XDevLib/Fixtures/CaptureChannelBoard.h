// A video input over the scripted decoder, with the field pump playing the
// video-input block, an event queue that records the channel's events and a
// buffer manager of plain surfaces. Channel and function-interface tests build
// on it and state only what differs.
//
//   CaptureChannelBoard board;              // decoder: HDMI, one pixel format, minimum 1, queue 2
//   board.Detect(CaptureChannelBoard::Progressive());
//   board.channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 4);
//   board.channel.StartCapture();
//   board.pump.Field();
//   board.Events();                         // {128, 1} and so on, drained
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CaptureInvariants.h"
#include "OsServices.h"
#include "SimFieldPump.h"
#include "SimIoPin.h"
#include "SimScriptedDecoder.h"
#include "XBuffer.h"
#include "XBufferMgr.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVideoIn.h"

// Surfaces and linear buffers at made-up board addresses; the n-th creation
// can be made to fail.
class PlainSurfaceMgr : public XBufferMgr
{
public:
    XBuffer* CreateAsVideo(uint32_t width, uint32_t height, tagLPixelFormat format, void* userData) override
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        if (m_iFailAt >= 0 && m_iCreated == m_iFailAt)
            return nullptr;
        ++m_iCreated;
        ++m_iLive;
        XBuffer* buffer = XBufferMgr::CreateVideoBuffer(m_uiNext, width, height, format, this, userData);
        m_uiNext += 0x1000000;
        return buffer;
    }
    XBuffer* CreateAsLinear(uint32_t size, void* userData) override
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        if (m_iFailAt >= 0 && m_iCreated == m_iFailAt)
            return nullptr;
        ++m_iCreated;
        ++m_iLive;
        XBuffer* buffer = XBufferMgr::CreateLinearBuffer(m_uiNext, size, this, userData);
        m_uiNext += 0x1000000;
        return buffer;
    }
    XBuffer* CreateAsKernel(uint32_t, unsigned char**, void*, uint64_t*) override { return nullptr; }
    XBuffer* RetrieveBuffer(uint64_t, uint32_t&) override { return nullptr; }
    LStatus Destroy(XBuffer* buffer) override
    {
        if (m_oDestroyHook)
        {
            // Once, on the destroying thread, outside the manager's lock.
            std::function<void()> hook = std::move(m_oDestroyHook);
            m_oDestroyHook = nullptr;
            hook();
        }
        std::lock_guard<std::mutex> lock(m_oLock);
        --m_iLive;
        delete buffer;
        return LStatus_OK;
    }
    LStatus BeginAccess(XBuffer*, uint32_t, unsigned char**) override { return LStatus_UNSUPPORTED; }
    LStatus BeginAccess(XBuffer*, uint32_t, uint32_t*, uint32_t*) override { return LStatus_UNSUPPORTED; }
    LStatus EndAccess(XBuffer*) override { return LStatus_UNSUPPORTED; }

    // The creation of that index (from 0, counting successes) returns null.
    void FailAt(int index) { m_iFailAt = index; }
    // The next destruction runs the hook first (set it before the destroying
    // call starts).
    void OnNextDestroy(std::function<void()> hook) { m_oDestroyHook = std::move(hook); }
    int GetLive() const { return m_iLive; }

private:
    std::mutex m_oLock;
    uint64_t m_uiNext = 0x10000000;
    int m_iCreated = 0;
    int m_iLive = 0;
    int m_iFailAt = -1;
    std::function<void()> m_oDestroyHook;
};

// The channel with a view of its buffer records and a check of the
// invariants of its counts, both taken under its spin lock.
class ProbedVideoIn : public XVideoIn
{
public:
    using XVideoIn::XVideoIn;

    SHSpinLock* GetSpinLock() const { return m_poSpinLock; }

    std::vector<CaptureBuffer> Records() const
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        std::vector<CaptureBuffer> records;
        for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
            records.push_back(*m_dapoBuffers[i]);
        return records;
    }
    CaptureBuffer Record(unsigned int index) const { return Records().at(index); }
    // Empty when the ready count is the number of READY buffers, the loaned
    // count the number of loaned ones and no two handed-out counters are equal.
    std::string CheckInvariants() const
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        uint32_t ready = 0;
        uint32_t loaned = 0;
        std::vector<uint64_t> counters;
        for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
        {
            const CaptureBuffer& record = *m_dapoBuffers[i];
            ready += record.m_eState == eCaptureBufferReady ? 1 : 0;
            loaned += record.m_bLoaned ? 1 : 0;
            if (record.m_uiExpectedCounter != 0)
                counters.push_back(record.m_uiExpectedCounter);
        }
        return CaptureInvariantFaults(m_uiReadyCount, ready, m_uiLoanedCount, loaned, counters);
    }
    uint64_t GetSequenceCounter() const
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        return m_uiSequenceCounter;
    }
};

class CaptureChannelBoard
{
public:
    static constexpr tagLPixelFormat sc_eFormat = static_cast<tagLPixelFormat>(48);

    static tagLVideo_VidParam Progressive(uint32_t width = 1920, uint32_t height = 1080)
    {
        tagLVideo_VidParam timing = {};
        timing.uiHActive = width;
        timing.uiVActive = height;
        timing.uiVRateHz = 60;
        timing.uiHRateKHz = 67;
        timing.uiPixelClockKHz = 148500;
        timing.uiHFrontPorch = 88;
        timing.uiHSync = 44;
        timing.uiHBackPorch = 148;
        timing.uiVFrontPorch = 4;
        timing.uiVSync = 5;
        timing.uiVBackPorch = 36;
        return timing;
    }
    static tagLVideo_VidParam Interlaced()
    {
        tagLVideo_VidParam timing = Progressive();
        timing.uiPixelClockKHz = 74250;
        timing.uiVFrontPorch = 2;
        timing.uiVBackPorch = 15;
        timing.uiFlags = LVideo_VidParamFlag_INTERLACED;
        return timing;
    }

    CaptureChannelBoard()
    {
        events.AddEventQueue(&queue);
        queue.RegisterValidator(new XEventValidator(&channel, 0xFFFFFFFFu));
        decoder.AddSupportedSignalType(LVideo_SignalType_HDMI);
        decoder.AddSupportedPixelFormat(sc_eFormat);
        decoder.SetSourceChangeCallback(XVideoIn::ReceiveSourceChange, &channel);
        channel.AddDecoder(&decoder);
    }
    ~CaptureChannelBoard() { events.RemoveEventQueue(&queue); }

    // The decoder finds the timing; the channel detects it (capturable).
    void Detect(const tagLVideo_VidParam& timing)
    {
        decoder.SetDetected(timing, 1, 1);
        int capturable = 0;
        int detected = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        channel.DetectSource(capturable, detected, width, height);
    }

    // The events posted since the last call, oldest first.
    std::vector<unsigned int> Events()
    {
        std::vector<unsigned int> codes;
        const void* source = nullptr;
        unsigned int code = 0;
        while (queue.WaitForNextEvent(0, source, code) == 0)
            codes.push_back(code);
        return codes;
    }

    OsServices os{nullptr};
    XEventNotificationMgr events{os};
    XServicesCore core{nullptr, &os, nullptr, nullptr, &events, nullptr};
    PlainSurfaceMgr surfaces;
    XServices services{&core, nullptr, nullptr, &surfaces};
    SimIoPin pin{os, "DecIrq"};
    SimScriptedDecoder decoder{services, &pin};
    ProbedVideoIn channel{services, 0, "In0"};
    SimFieldPump pump{decoder, XVideoIn::DecoderCaptureHandler, &channel, XVideoIn::CaptureRefusedHandler,
                      XVideoIn::CaptureAcceptedHandler};
    XEventQueue queue{os};
};
