// A clean simulated PCI bus for tests of the function interface; whatever a
// test leaves loaded is unloaded, and every board it installed goes with it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LAurivox.h"
#include "LDevices.h"
#include "OsServices.h"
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

    bool m_bLoaded = false;
    std::vector<std::unique_ptr<SimKv5Board>> m_apoBoards;
};
