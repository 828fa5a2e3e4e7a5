// The unload tests' board: a BrisaIn with its core running, loaded afresh
// for each row of a table and dropped after it, so that each row's unload
// meets a board of its own.
//
//   struct LBufferUnloadTest : BrisaInUnloadFixture {};
//   ForEachRowOnABrisaIn(sc_aoKinds, false, CLBuffer_GetLiveCount,
//                        [&](const SKind& kind, LDEVICE_OBJECT* device, uint32_t before) { ... UnLoad() ... });
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "AurivoxBoardFixture.h"
#include "LBoard.h"

struct BrisaInUnloadFixture : AurivoxBoardFixture
{
    // The BrisaIn added and loaded (and its board initialised when asked),
    // its messages held back; its device, or null.
    LDEVICE_OBJECT* LoadBrisaIn(bool initialise)
    {
        AddBoard(SSimKv5BoardProfile::BrisaIn().WithCoreInitialisation());
        testing::internal::CaptureStdout();
        const LStatus load = Load();
        LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
        LStatus init = LStatus_OK;
        if (initialise)
            init = device != nullptr ? LBoard_Initialize(device) : LStatus_FAIL;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(LStatus_OK, load) << out;
        EXPECT_LE(LStatus_OK, init) << out;
        return device;
    }

    // run(row, device, before) for each row (named by its m_szName) on a
    // BrisaIn of its own, before the count liveCount gave ahead of the load.
    // A fatal failure in a row ends the table.
    template <class ROWS, class RUN>
    void ForEachRowOnABrisaIn(const ROWS& rows, bool initialise, uint32_t (*liveCount)(), RUN run)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.m_szName);
            const uint32_t before = liveCount();
            LDEVICE_OBJECT* device = LoadBrisaIn(initialise);
            ASSERT_NE(nullptr, device);
            run(row, device, before);
            if (HasFatalFailure())
                return;
            m_apoBoards.clear();
            SimPci_Reset();
        }
    }
};
