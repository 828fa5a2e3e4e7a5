// Entry of the function interface: library load and unload, and the boards
// found. A program calls Aurivox_Load (or Aurivox_LoadLite, which builds only
// each board's core), enumerates the boards, works on them through the other
// interface families and calls Aurivox_UnLoad before it ends. Board numbers
// and device objects are valid only between a load and the next unload.
//
// The load and the unload must not run beside any other call of the interface.
#pragma once

#include <stdint.h>

#include "LStatus.h"

// The board handle of the function interface (opaque to programs).
#ifdef __cplusplus
class CAurivoxDevice;
typedef CAurivoxDevice LDEVICE_OBJECT;
#else
typedef struct CAurivoxDevice LDEVICE_OBJECT;
#endif

// Access mode of a channel handle.
typedef uint32_t LAccessMode;
enum
{
    LAccessMode_READONLY = 1,
    LAccessMode_READWRITE = 2,
    LAccessMode_READWRITE_EXCLUSIVE = 3,
};

#ifdef __cplusplus
extern "C"
{
#endif

    // 0 after the scan, whatever happened to single boards; -1 when the device
    // access cannot be initialised or the library is already loaded.
    LStatus Aurivox_Load(void);
    // As Aurivox_Load, but every board gets only its core context.
    LStatus Aurivox_LoadLite(void);
    // 1 after every unload, also one without a load: the result of releasing
    // the device-access library, the value of LStatus_NOT_OPTIMAL. It is no
    // failure, and not LStatus_OK: a caller that checks it compares with 1.
    LStatus Aurivox_UnLoad(void);
    // Number of boards recorded; 0 when not loaded.
    uint32_t Aurivox_GetDeviceCount(void);
    // Board n, or null when not loaded or n is not below the count.
    LDEVICE_OBJECT* Aurivox_GetDevice(uint32_t index);
    // 0 no other driver runs the chip, 2 another driver runs it, 0x7FFFFFFF no state.
    int32_t Aurivox_GetDeviceState(LDEVICE_OBJECT* device);

#ifdef __cplusplus
}
#endif
