// A device object over a context with two video inputs and outputs and one
// audio input and output, on a plain simulated register file (no PCI).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "AurivoxDevice.h"
#include "OsServices.h"
#include "SimHwAccess.h"
#include "SimRegFile.h"
#include "XAudioIn.h"
#include "XAudioOut.h"
#include "XContext.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVideoIn.h"
#include "XVideoOut.h"

struct ContextDeviceFixture : testing::Test
{
    void SetUp() override { Rebuild(); }
    void TearDown() override
    {
        m_poDevice.reset();
        m_poContext.reset();
    }

    void Rebuild()
    {
        m_poDevice.reset();
        m_poContext.reset(new XContext(&m_oOs, new SimHwAccess(&m_oRegs)));
        for (unsigned int i = 0; i < 2; ++i)
        {
            m_poContext->RegisterVideoIn(new XVideoIn(m_oServices, i, ""));
            m_poContext->RegisterVideoOut(new XVideoOut(m_oServices, i, ""));
        }
        m_poContext->RegisterAudioIn(new XAudioIn(0, m_oServices, ""));
        m_poContext->RegisterAudioOut(new XAudioOut(m_oServices, 0, ""));
        m_poDevice.reset(new CAurivoxDevice(m_poContext.get()));
        ASSERT_TRUE(m_poDevice->IsValid());
    }

    OsServices m_oOs{nullptr};
    // The channels' own services: only the OS services, no managers.
    XServicesCore m_oCore{nullptr, &m_oOs, nullptr, nullptr, nullptr, nullptr};
    XServices m_oServices{&m_oCore, nullptr, nullptr, nullptr};
    SimRegFile m_oRegs;
    std::unique_ptr<XContext> m_poContext;
    std::unique_ptr<CAurivoxDevice> m_poDevice;
};
