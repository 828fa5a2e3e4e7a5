// A clean simulated PCI bus for tests of the function interface; whatever a
// test leaves loaded is unloaded, and every board it installed goes with it.
//
// The boards run on virtual time: their polling, deferred-call and counter
// threads sleep and wait without real delays, and the clock moves only while
// all of them and the test's thread wait. A test hands off to a board's
// threads through the layer's waits (Pass), never by spinning on a flag,
// which would hold the clock still.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LAurivox.h"
#include "LDevices.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimKv5Board.h"
#include "SimPci.h"

struct AurivoxBoardFixture : testing::Test
{
    void SetUp() override { SimPci_Reset(); }
    void TearDown() override
    {
        if (Aurivox_GetDeviceCount() != 0 || m_bLoaded)
            Aurivox_UnLoad();
        m_apoBoards.clear();
        SimPci_Reset();
    }

    SimKv5Board& AddBoard(const SSimKv5BoardProfile& profile)
    {
        m_apoBoards.emplace_back(new SimKv5Board(profile));
        // The polling thread reads the interrupt status without pause.
        m_apoBoards.back()->m_oRegs.SetAccessLogEnabled(false);
        return *m_apoBoards.back();
    }

    LStatus Load(bool lite = false)
    {
        m_bLoaded = true;
        return lite ? Aurivox_LoadLite() : Aurivox_Load();
    }

    LStatus UnLoad()
    {
        m_bLoaded = false;
        return Aurivox_UnLoad();
    }

    // Lets the boards' threads run for ms virtual milliseconds.
    void Pass(unsigned ms = 1) { m_oOs.SleepMilliSeconds(ms); }

    // First, so that it outlives every board and the unload of TearDown.
    SimClock m_oClock{SimClock::eVirtualTime};
    OsServices m_oOs{nullptr};
    bool m_bLoaded = false;
    std::vector<std::unique_ptr<SimKv5Board>> m_apoBoards;
};
