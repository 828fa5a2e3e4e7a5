// The step of a driver's sequence.
//
//   VLN_STEP(call);          // a failure is reported and returned at once
//   VLN_STEP(call, status);  // the same, and the result is kept in status
//
// A failed step (a negative result) is reported as a failed check at the
// step's line and ends the sequence with its result; nothing done before is
// undone. The second form keeps every step's result in the caller's status,
// for a sequence that returns the last step's (possibly positive) result.
#pragma once

#include "LStatus.h"
#include "VlnAssert.h"

inline LStatus VlnStepResult(LStatus result)
{
    return result;
}

inline LStatus VlnStepResult(LStatus result, LStatus& kept)
{
    kept = result;
    return result;
}

#define VLN_STEP(...)                                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        const LStatus vlnStep_ = VlnStepResult(__VA_ARGS__);                                                           \
        if (!VLN_ASSERT(vlnStep_ >= 0))                                                                                \
            return vlnStep_;                                                                                           \
    } while (0)
