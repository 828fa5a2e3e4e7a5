// A device object over a context whose buffer manager is the Kv5 manager on
// simulated board memory (bytes written through a buffer's CPU pointer land
// in board memory at its slot address), with one video output, two video
// inputs, each over a scripted decoder with the field pump playing the
// video-input block, and four audio inputs over scripted audio decoders (the
// test plays the audio-input engine through the capture handler,
// FillAudio): input 0 over one decoder, input 1 over two, input 2 over one
// that lists no signal type, input 3 without decoder. The inputs post their
// events to the context's notification manager, so the handles' queues see
// them.
//
//   CaptureDeviceFixture: SetUp builds it; Input(0), Decoder(0), Pump(0).
//   Detect(0);                                 // the decoder finds 1920x1080, the input detects it
//   LVideoIn_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE, &h);
//   AudioInput(0), AudioDecoder(0, 0); DetectAudio(0); FillAudio(0);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AurivoxDevice.h"
#include "LBufferClass.h"
#include "OsServices.h"
#include "SimBoardMemory.h"
#include "SimFieldPump.h"
#include "SimHwAccess.h"
#include "SimRegFile.h"
#include "SimScriptedAudioDecoder.h"
#include "SimScriptedDecoder.h"
#include "XAudioIn.h"
#include "XBufferMgr_Kv5.h"
#include "XContext.h"
#include "XServices.h"
#include "XVideoIn.h"
#include "XVideoOut.h"

struct CaptureDeviceFixture : testing::Test
{
    static constexpr unsigned int sc_uiInputs = 2;
    static constexpr unsigned int sc_uiAudioInputs = 4;
    static constexpr LAudio_SignalType sc_eAudioType = static_cast<LAudio_SignalType>(64);
    static constexpr LAudioFormat sc_eAudioFormat = LAudioFormat_Pcm_1Ch_16Bit_48000Hz;
    static constexpr uint32_t sc_uiAudioSize = 4096;
    static constexpr tagLPixelFormat sc_eFormat = static_cast<tagLPixelFormat>(54);
    static constexpr uint32_t sc_uiChipInitialized = 0xC0000000u; // SYS_ECO: the chip's core runs

    void SetUp() override
    {
        m_uiLiveBuffers = CLBuffer_GetLiveCount();
        m_oBoard.Attach(m_oRegs, 0);
        m_oRegs.Poke(XBufferMgr_Kv5::sc_uiSysEco, sc_uiChipInitialized);
        m_poContext.reset(new XContext(&m_oOs, new SimHwAccess(&m_oRegs, &m_oBoard)));
        m_poContext->m_poBufferMgr = new XBufferMgr_Kv5(*m_poContext->m_poHwAccess, m_oOs, 1);
        m_poServices.reset(new XServices(m_poContext->m_poServicesCore, nullptr, nullptr, m_poContext->m_poBufferMgr));
        for (unsigned int i = 0; i < sc_uiInputs; ++i)
        {
            m_apoDecoders[i].reset(new SimScriptedDecoder(*m_poServices));
            m_apoDecoders[i]->AddSupportedSignalType(LVideo_SignalType_HDMI);
            m_apoDecoders[i]->AddSupportedPixelFormat(sc_eFormat);
            XVideoIn* input = new XVideoIn(*m_poServices, i, m_asNames[i].c_str());
            m_apoDecoders[i]->SetSourceChangeCallback(XVideoIn::ReceiveSourceChange, input);
            input->AddDecoder(m_apoDecoders[i].get());
            ASSERT_EQ(0, m_poContext->RegisterVideoIn(input));
            m_apoPumps[i].reset(new SimFieldPump(*m_apoDecoders[i], XVideoIn::DecoderCaptureHandler, input,
                                                 XVideoIn::CaptureRefusedHandler,
                                                 XVideoIn::CaptureAcceptedHandler));
        }
        // Decoders per audio input: 1, 2, 1 without signal type, none.
        const unsigned int audioDecoders[sc_uiAudioInputs] = {1, 2, 1, 0};
        for (unsigned int i = 0; i < sc_uiAudioInputs; ++i)
        {
            XAudioIn* input = new XAudioIn(i, *m_poServices, ("Audio In " + std::to_string(i)).c_str());
            for (unsigned int d = 0; d < audioDecoders[i]; ++d)
            {
                m_apoAudioDecoders[i][d].reset(new SimScriptedAudioDecoder(*m_poServices));
                SimScriptedAudioDecoder& decoder = *m_apoAudioDecoders[i][d];
                if (i != 2)
                    decoder.AddSupportedAudioSignalType(sc_eAudioType);
                decoder.AddSupportedAudioFormat(sc_eAudioFormat);
                decoder.SetAudioSourceChangeCallback(XAudioIn::ReceiveSourceChanged, input);
                input->AddDecoder(&decoder);
            }
            ASSERT_EQ(0, m_poContext->RegisterAudioIn(input));
        }
        // An output, for handles of another kind.
        ASSERT_EQ(0, m_poContext->RegisterVideoOut(new XVideoOut(*m_poServices, 0, "")));
        m_poDevice.reset(new CAurivoxDevice(m_poContext.get()));
        ASSERT_TRUE(m_poDevice->IsValid());
    }

    void TearDown() override
    {
        m_poDevice.reset();
        // Every buffer object made by the test is gone with the device object.
        EXPECT_EQ(m_uiLiveBuffers, CLBuffer_GetLiveCount());
        for (auto& pump : m_apoPumps)
            pump.reset();
        // The inputs keep the decoders listed but do not call them when deleted.
        for (auto& decoder : m_apoDecoders)
            decoder.reset();
        for (auto& decoders : m_apoAudioDecoders)
            for (auto& decoder : decoders)
                decoder.reset();
        m_poContext.reset();
    }

    XVideoIn& Input(unsigned int index) { return *m_poContext->GetVideoIn(index); }
    SimScriptedDecoder& Decoder(unsigned int index) { return *m_apoDecoders[index]; }
    SimFieldPump& Pump(unsigned int index) { return *m_apoPumps[index]; }

    // The decoder finds a 1920x1080 source; the input detects it (capturable).
    void Detect(unsigned int index)
    {
        tagLVideo_VidParam timing = {};
        timing.uiHActive = 1920;
        timing.uiVActive = 1080;
        timing.uiVRateHz = 60;
        timing.uiHRateKHz = 67;
        timing.uiPixelClockKHz = 148500;
        timing.uiHFrontPorch = 88;
        timing.uiHSync = 44;
        timing.uiHBackPorch = 148;
        timing.uiVFrontPorch = 4;
        timing.uiVSync = 5;
        timing.uiVBackPorch = 36;
        Decoder(index).SetDetected(timing, 1, 1);
        int capturable = 0;
        int detected = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        Input(index).DetectSource(capturable, detected, width, height);
    }

    XAudioIn& AudioInput(unsigned int index) { return *m_poContext->GetAudioIn(index); }
    SimScriptedAudioDecoder& AudioDecoder(unsigned int index, unsigned int decoder)
    {
        return *m_apoAudioDecoders[index][decoder];
    }
    // The first decoder finds a source; the input detects it (capturable).
    void DetectAudio(unsigned int index)
    {
        AudioDecoder(index, 0).SetDetected(1, 1);
        int capturable = 0;
        int detected = 0;
        AudioInput(index).DetectSource(capturable, detected);
    }
    // One buffer filled, as the audio-input engine reports it: the next
    // counter and a time stamp of 1000 per buffer, and the buffer to fill
    // next written into the slot (accepted). That buffer, or null.
    XBuffer* FillAudio(unsigned int index)
    {
        ++m_auiAudioFills[index];
        XBuffer* next = XAudioIn::DecoderCaptureHandler(&AudioInput(index), m_auiAudioFills[index],
                                                        1000 * m_auiAudioFills[index]);
        if (next != nullptr)
            XAudioIn::CaptureAcceptedHandler(&AudioInput(index), next);
        return next;
    }

    // The objects a capture handle (video or audio input) lists, in order.
    template <class HANDLE> std::vector<CLBuffer*> List(HANDLE* handle)
    {
        std::vector<CLBuffer*> objects;
        for (int i = 0; i < handle->m_oBuffers.GetCount(); ++i)
            objects.push_back(handle->m_oBuffers.GetAt(i));
        return objects;
    }

    // Input 1's name is longer than a description holds.
    const std::string m_asNames[sc_uiInputs] = {"HDMI In 0", "HDMI In 1 " + std::string(60, 'x')};
    uint32_t m_uiLiveBuffers = 0;
    OsServices m_oOs{nullptr};
    SimRegFile m_oRegs;
    SimBoardMemory m_oBoard{0x40000000, 0x8000000};
    std::unique_ptr<XContext> m_poContext;
    std::unique_ptr<XServices> m_poServices;
    std::unique_ptr<SimScriptedDecoder> m_apoDecoders[sc_uiInputs];
    std::unique_ptr<SimFieldPump> m_apoPumps[sc_uiInputs];
    std::unique_ptr<SimScriptedAudioDecoder> m_apoAudioDecoders[sc_uiAudioInputs][2];
    uint64_t m_auiAudioFills[sc_uiAudioInputs] = {};
    std::unique_ptr<CAurivoxDevice> m_poDevice;
};
