// A device object over a context with three audio outputs made by hand:
// output 0 with the basic FPGA requester of the audio DMA board (the test
// fires its buffer starts through the interrupt pump), a recording encoder,
// clock and selector; output 1 with an encoder and nothing else; output 2
// without encoder. The outputs post their events to the context's
// notification manager, so the handles' queues see them.
//
//   PlaybackDeviceFixture: SetUp builds it; Output(0), Requester(), Log().
//   LAudioOut_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE, &h);
//   CLBuffer* object = BufferObject(0);          // over the board's linear buffer 0
//   StartBuffer(1);                              // the requester's buffer start, slot 1
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "AudioFpgaBoard.h"
#include "AurivoxDevice.h"
#include "LBufferClass.h"
#include "SimDisplayDoubles.h"
#include "SimHwAccess.h"
#include "SimRegFile.h"
#include "XAudioOut.h"
#include "XContext.h"
#include "XServices.h"

struct PlaybackDeviceFixture : AudioFpgaBoard
{
    static constexpr unsigned int sc_uiOutputs = 3;
    static constexpr LAudioFormat sc_eFormat = LAudioFormat_Pcm_1Ch_16Bit_48000Hz;
    static constexpr uint32_t sc_uiSize = 4096;

    void SetUp() override
    {
        m_uiLiveBuffers = CLBuffer_GetLiveCount();
        m_poContext.reset(new XContext(&m_oOsContext, new SimHwAccess(&m_oRegs)));
        m_poServices.reset(new XServices(m_poContext->m_poServicesCore, nullptr, nullptr, nullptr));
        for (unsigned int i = 0; i < sc_uiOutputs; ++i)
        {
            XAudioOut* output = new XAudioOut(*m_poServices, i, ("Audio Out " + std::to_string(i)).c_str());
            if (i == 0)
            {
                m_poRequester = MakeRequester(false, XAudioOut::RequesterEventCallback, output);
                ASSERT_EQ(LStatus_OK, output->SetRequester(m_poRequester));
                ASSERT_EQ(LStatus_OK, output->SetClock(&m_oClock));
                ASSERT_EQ(LStatus_OK, output->SetSelector(&m_oSelector));
            }
            if (i < 2)
            {
                ASSERT_EQ(LStatus_OK, output->AddEncoder(m_apoEncoders[i].get()));
            }
            ASSERT_EQ(0, m_poContext->RegisterAudioOut(output));
        }
        m_poDevice.reset(new CAurivoxDevice(m_poContext.get()));
        ASSERT_TRUE(m_poDevice->IsValid());
    }

    void TearDown() override
    {
        for (CLBuffer*& object : m_apoObjects)
        {
            if (object != nullptr)
                object->UnRef();
            object = nullptr;
        }
        m_poDevice.reset();
        EXPECT_EQ(m_uiLiveBuffers, CLBuffer_GetLiveCount());
        // The outputs go before the requester they call.
        m_poContext.reset();
        if (m_poRequester != nullptr)
            DropRequester();
        m_poRequester = nullptr;
    }

    XAudioOut& Output(unsigned int index) { return *m_poContext->GetAudioOut(index); }
    XDevAudioRequesterFpga& Requester() { return *m_poRequester; }
    SimCallLog& Log() { return m_oLog; }

    // A buffer object over the board's linear buffer (4096 bytes); the fixture drops it.
    CLBuffer* BufferObject(unsigned int index)
    {
        if (m_apoObjects[index] == nullptr)
            m_apoObjects[index] = new CLBuffer(m_poDevice.get(), Linear(index), 0);
        return m_apoObjects[index];
    }
    // The requester's buffer start of a slot, as the FPGA raises it.
    void StartBuffer(unsigned int slot) { pump.Fire(0, slot); }

    uint32_t m_uiLiveBuffers = 0;
    OsServices m_oOsContext{nullptr};
    SimRegFile m_oRegs;
    std::unique_ptr<XContext> m_poContext;
    std::unique_ptr<XServices> m_poServices;
    SimCallLog m_oLog;
    std::unique_ptr<SimAudioEncoderDouble> m_apoEncoders[2] = {
        std::unique_ptr<SimAudioEncoderDouble>(
            new SimAudioEncoderDouble(m_oLog, "aenc", {64, 3}, {sc_eFormat}, 6144000)),
        std::unique_ptr<SimAudioEncoderDouble>(new SimAudioEncoderDouble(m_oLog, "aenc1", {}, {sc_eFormat}))};
    SimPixClockDouble m_oClock{m_oLog};
    SimSelectorDouble m_oSelector{m_oLog};
    XDevAudioRequesterFpga* m_poRequester = nullptr;
    CLBuffer* m_apoObjects[4] = {};
    std::unique_ptr<CAurivoxDevice> m_poDevice;
};
