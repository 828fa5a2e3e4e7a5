// One set at a time, on a capture channel (video or audio input): a
// creation or a destroy made on another thread while a creation is under
// way (held before the section that joins its new set to the channel) is
// refused, and the channel holds the one set of the held creation. The
// table (a second creation, a destroy) is run once per channel over a
// channel board that says how its channel makes a set:
//
//   SetChangeAgainstCreation<CaptureChannelBoard> run;
//   run.uiSkip = 1; run.oPrepare = ...; run.oCreateOther = ...; run.oCreateHeld = ...;
//   CheckSetChangeMeetingACreation(run);
//
// For the executables whose spin-lock acquisitions are wrapped
// (SpinLockHold.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "LStatus.h"
#include "SpinLockHold.h"

template <class BOARD> struct SetChangeAgainstCreation
{
    unsigned int uiSkip = 0; // the held creation's lock sections before its join
    std::function<LStatus(BOARD&)> oPrepare;      // the first set, on a fresh board
    std::function<LStatus(BOARD&)> oCreateOther;  // the second creation, refused
    std::function<LStatus(BOARD&)> oCreateHeld;   // the creation held at its join
    std::function<void(BOARD&)> oCheckHeldSet;    // the channel holds the held creation's set
    std::function<int(BOARD&)> oLive;             // the channel's buffers alive
};

template <class BOARD> void CheckSetChangeMeetingACreation(const SetChangeAgainstCreation<BOARD>& run)
{
    struct SRow
    {
        const char* szName;
        bool bCreate; // the other thread creates, else it destroys
    };
    const SRow rows[] = {
        {"a second creation", true},
        {"a destroy", false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        BOARD b;
        ASSERT_EQ(LStatus_OK, run.oPrepare(b));
        LStatus other = LStatus_OK;
        testing::internal::CaptureStdout();
        const LStatus created = RunAgainstAnotherThread(
            b.channel.GetSpinLock(), false, run.uiSkip,
            [&] { other = row.bCreate ? run.oCreateOther(b) : b.channel.DestroyBuffers(); },
            [&] { return run.oCreateHeld(b); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(LStatus_OK, created);
        EXPECT_EQ(LStatus_FAIL, other);
        run.oCheckHeldSet(b);
        EXPECT_EQ("", b.channel.CheckInvariants());
        // Once the creation is over, the next change goes through.
        EXPECT_EQ(LStatus_OK, b.channel.DestroyBuffers());
        EXPECT_EQ(0, run.oLive(b));
    }
}
