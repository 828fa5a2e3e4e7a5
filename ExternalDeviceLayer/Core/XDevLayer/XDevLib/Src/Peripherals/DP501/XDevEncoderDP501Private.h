// Shared by the DP501 driver's sources: the step macro of its sequences and
// the driver-mutex scope lock.
#pragma once

#include "OsServices.h"
#include "VlnAssert.h"

// Runs one step of a sequence: a failure is reported and returned at once.
#define DP501_STEP(expr)                                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        const LStatus stepStatus_ = (expr);                                                                            \
        if (!VLN_ASSERT(stepStatus_ >= 0))                                                                             \
            return stepStatus_;                                                                                        \
    } while (0)

// The driver mutex for the rest of the scope (recursive: nested operations
// of the same thread pass).
#define DP501_LOCK(driver) OsMutexGuard driverLock_(((driver).GetOs()), ((driver).GetDriverMutex()), 0xFFFFFFFFu)
