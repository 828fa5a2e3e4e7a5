// The refused-allocation rows of an audio engine's or requester's
// construction on the audio DMA board:
//
//   MakeAin(extended, ...); DropAin(); // the manager's lists grown first
//   ASSERT_NO_FATAL_FAILURE(ExpectRefusedConstructionsLeaveNoHandler<XDevAin>(
//       irqMgr, extended, [&] { return new ...; }, [&](XDevAin& made) { ... }, {"XDevAin.cpp", ...}));
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MFCTypesTestSupport.h"
#include "XInterruptMgr.h"

// Constructs with `make` (the manager off) once refusing no allocation, then
// once for each allocation that made, refusing it. A refused one leaves the
// object invalid, none of its handlers listed and a report from one of
// `reporters`; the whole one lists its two handlers and passes `whole`.
// Deleting any leaves the manager's list as it was.
template <class T, class Make, class Whole>
void ExpectRefusedConstructionsLeaveNoHandler(XInterruptMgr& irqMgr, bool extended, Make make, Whole whole,
                                              const std::vector<std::string>& reporters)
{
    const int listed = irqMgr.GetHandlers().GetCount();
    int allocations = 0;
    for (int refused = 0; refused == 0 || refused <= allocations; ++refused)
    {
        SCOPED_TRACE(std::string(extended ? "extended" : "basic") + ", allocation refused: " + std::to_string(refused));
        irqMgr.Disable();
        std::unique_ptr<T> made;
        std::string out;
        {
            CCountingAllocator allocator;
            allocator.FailIn(refused);
            out = CaptureStdout([&] { made.reset(make()); });
            if (refused == 0)
                allocations = allocator.m_iAllocs;
        }
        irqMgr.Enable();
        if (refused == 0)
        {
            ASSERT_TRUE(made->IsValid());
            EXPECT_EQ(listed + 2, irqMgr.GetHandlers().GetCount());
            whole(*made);
        }
        else
        {
            EXPECT_FALSE(made->IsValid());
            EXPECT_EQ(listed, irqMgr.GetHandlers().GetCount());
            EXPECT_EQ(nullptr, made->GetHandler(0));
            EXPECT_GE(CountReportsAmong(out, reporters), 1) << out;
        }
        irqMgr.Disable();
        made.reset();
        irqMgr.Enable();
        EXPECT_EQ(listed, irqMgr.GetHandlers().GetCount());
    }
    EXPECT_GE(allocations, 2);
}
