// Shared by the DP501 driver's sources: the step of its sequences and the
// driver-mutex scope lock.
#pragma once

#include "OsServices.h"
#include "VlnAssert.h"
#include "VlnStep.h"

// The driver mutex for the rest of the scope (recursive: nested operations
// of the same thread pass).
#define DP501_LOCK(driver) OsMutexGuard driverLock_(((driver).GetOs()), ((driver).GetDriverMutex()), 0xFFFFFFFFu)
