// Result code of every operation of the device layer and its function interface.
#pragma once

#include "LApiDefs.h"

// The sign of a code carries the verdict: negative values are failures, zero and positive ones
// successes, and both helpers test nothing else.
LAPI_ENUM(LStatus, int32_t)
{
    LStatus_OK = 0,
    LStatus_NOT_OPTIMAL = 1,
    LStatus_FAIL = -1,
    LStatus_INVALID_PARAM = -2,
    LStatus_TIMEOUT = -3,
    LStatus_NO_MORE_DATA = -4,
    LStatus_OUT_OF_MEMORY = -6,
    LStatus_OUT_OF_RESOURCES = -7,
    LStatus_RESOURCES_BUSY = -8,
    LStatus_ACCESS_DENIED = -9,
    LStatus_UNSUPPORTED = -10,
    LStatus_CANCELED = -12,
    LStatus_HARDWARE_MALFUNCTION = -15,
};

#ifdef __cplusplus
// LStatus_NOT_OPTIMAL (1) passes here, yet would fail a comparison with LStatus_OK.
inline bool LSUCCESS(LStatus status)
{
    return status >= 0;
}
inline bool LFAILED(LStatus status)
{
    return status < 0;
}
#else
// In C, static gives each including source its own copy, so no external definition is needed.
static inline int LSUCCESS(LStatus status)
{
    return status >= 0;
}
static inline int LFAILED(LStatus status)
{
    return status < 0;
}
#endif
