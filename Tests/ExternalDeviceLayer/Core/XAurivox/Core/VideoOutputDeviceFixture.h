// The capture device of CaptureDeviceFixture with two more video outputs:
// output 1 wired to the recording display doubles (pixel clock, CRTC
// requester, CRTC, DVO, cursor, overlay, one encoder of signal types 16 and
// 32 and pixel formats 54 and 0x200), output 2 without any display block.
// Output 0 is the fixture's bare output. The CRTC, requester and overlay
// are the scripted doubles of the simulated chip (counters, CRTC reads).
//
//   VideoOutputDeviceFixture: SetUp builds it; Wired() is output 1.
//   LVideoOut_GetHandle(m_poDevice.get(), 1, LAccessMode_READWRITE, &h);
//   LBUFFER_OBJECT* buffer = VideoBuffer(1920, 1080);   // a kind-2 buffer object
#pragma once

#include <memory>

#include "CaptureDeviceFixture.h"
#include "LBuffer.h"
#include "SimDisplayDoubles.h"
#include "SimScriptedCrtc.h"
#include "SimScriptedOverlay.h"
#include "SimScriptedRequester.h"
#include "XVideoOut.h"

struct VideoOutputDeviceFixture : CaptureDeviceFixture
{
    void SetUp() override
    {
        CaptureDeviceFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The handle managers follow the outputs registered when the device object is made.
        m_poDevice.reset();
        XVideoOut* wired = new XVideoOut(*m_poServices, 1, "out1");
        wired->SetPixelClock(&m_oClock);
        wired->SetCrtcRequester(&m_oRequester);
        wired->SetCrtc(&m_oCrtc);
        wired->SetDvo(&m_oDvo);
        wired->SetCursor(&m_oCursor);
        wired->SetOverlay(&m_oOverlay);
        wired->AddEncoder(&m_oEncoder);
        ASSERT_EQ(0, m_poContext->RegisterVideoOut(wired));
        ASSERT_EQ(0, m_poContext->RegisterVideoOut(new XVideoOut(*m_poServices, 2, "out2")));
        m_poDevice.reset(new CAurivoxDevice(m_poContext.get()));
        ASSERT_TRUE(m_poDevice->IsValid());
    }

    void TearDown() override
    {
        for (LBUFFER_OBJECT* buffer : m_apoBuffers)
            LBuffer_UnRef(buffer);
        m_apoBuffers.clear();
        CaptureDeviceFixture::TearDown();
    }

    XVideoOut& Wired() { return *m_poContext->GetVideoOut(1); }

    // A kind-2 buffer object in board memory, released at tear-down.
    LBUFFER_OBJECT* VideoBuffer(uint32_t width, uint32_t height)
    {
        tagLBuffer_VideoAttributes video = {LBuffer_Type_VIDEO, sc_eFormat, width, height};
        LBUFFER_OBJECT* buffer = nullptr;
        EXPECT_EQ(LStatus_OK, LBuffer_Create(m_poDevice.get(), &video.eType, &buffer));
        if (buffer != nullptr)
            m_apoBuffers.push_back(buffer);
        return buffer;
    }
    // A buffer object over caller memory: it has no device buffer.
    LBUFFER_OBJECT* MemoryBuffer()
    {
        tagLBuffer_SystemMemoryAttributes memory = {LBuffer_Type_SYSTEM_MEMORY, sc_eFormat, 64, 4, 0, nullptr};
        LBUFFER_OBJECT* buffer = nullptr;
        EXPECT_EQ(LStatus_OK, LBuffer_Create(m_poDevice.get(), &memory.eType, &buffer));
        if (buffer != nullptr)
            m_apoBuffers.push_back(buffer);
        return buffer;
    }

    SimCallLog m_oLog;
    SimPixClockDouble m_oClock{m_oLog};
    SimScriptedRequester m_oRequester{m_oLog};
    SimScriptedCrtc m_oCrtc{m_oLog};
    SimDvoDouble m_oDvo{m_oLog};
    SimCursorDouble m_oCursor{m_oLog};
    SimScriptedOverlay m_oOverlay{m_oLog};
    SimEncoderDouble m_oEncoder{m_oLog, "enc0", {16, 32}, {54, 0x200}};
    std::vector<LBUFFER_OBJECT*> m_apoBuffers;
};
