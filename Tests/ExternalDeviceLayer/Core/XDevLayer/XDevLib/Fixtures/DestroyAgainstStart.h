// The orders in which a destroy of a channel's buffers (or a new creation)
// meets a start of its capture on another thread, the row of a table of
// them, the run of one row and the check of its outcome on a channel board.
// For the executables whose spin-lock acquisitions are wrapped
// (SpinLockHold.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "CaptureInvariants.h"
#include "SpinLockHold.h"

enum EDestroyAgainstStart
{
    eStartFirst,
    eDestroyFirst,
    eInsideTheDestroy, // the start runs at the destroying call's hold
    eInsideTheStart,   // the destroying call runs at the start's hold
};

struct SDestroyAgainstStartRow
{
    const char* szName;
    bool bCreate; // a new creation in place of the destroy
    EDestroyAgainstStart eHeld;
    unsigned int uiSkip; // the held call's lock sections before the hold
};

// Runs start and destroy in the row's order: one after the other on this
// thread, or the held one on this thread and the other on a thread of its
// own at the hold, before the held call's acquisition number uiSkip + 1 of
// lock.
inline void RunDestroyAgainstStart(SHSpinLock* lock, const SDestroyAgainstStartRow& row,
                                   const std::function<void()>& start, const std::function<void()>& destroy)
{
    if (row.eHeld == eStartFirst || row.eHeld == eDestroyFirst)
    {
        (row.eHeld == eStartFirst ? start : destroy)();
        (row.eHeld == eStartFirst ? destroy : start)();
        return;
    }
    const bool startHeld = row.eHeld == eInsideTheStart;
    RunAgainstAnotherThread(lock, false, row.uiSkip, startHeld ? destroy : start,
                            [&]
                            {
                                (startHeld ? start : destroy)();
                                return 0;
                            });
}

// The outcome of a row on a board of a channel and its decoder, the channel
// holding liveBefore buffers before the row and liveAfter after it: the one
// DestroyAgainstStartFaults asks for, a started capture can be stopped, and
// the channel's records agree.
template <typename BOARD>
void ExpectDestroyAgainstStartOutcome(BOARD& b, LStatus destroyed, LStatus started, int liveBefore, int liveAfter)
{
    std::vector<const void*> given;
    for (const auto* buffer : b.decoder.GetQueue())
        given.push_back(buffer);
    EXPECT_EQ("", DestroyAgainstStartFaults(destroyed, started, b.decoder.IsStarted(), given, liveBefore, liveAfter,
                                            b.channel.Records()));
    if (b.decoder.IsStarted())
    {
        EXPECT_EQ(LStatus_OK, b.channel.StopCapture());
    }
    EXPECT_EQ("", b.channel.CheckInvariants());
}
