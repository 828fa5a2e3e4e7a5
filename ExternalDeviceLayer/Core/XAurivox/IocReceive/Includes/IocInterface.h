// The functions of the interface that the IOC layer reaches. The releasing
// functions of the families the library does not offer yet are declared weak
// here: until a family is in the library its handles cannot be recorded,
// and a release of their kind answers -10 (the recording fake of the tests
// defines them all).
#pragma once

#include "LAudioIn.h"
#include "LBuffer.h"
#include "LBufferInternal.h"
#include "LDebug.h"
#include "LDevices.h"
#include "LManageHandle.h"
#include "LStatus.h"
#include "LVideoIn.h"

class LHandleI2c;
class LHandleIo;

extern "C"
{
    LStatus LVideoOut_ReleaseHandle(LHandleVideoOut* handle) __attribute__((weak));
    LStatus LAudioOut_ReleaseHandle(LHandleAudioOut* handle) __attribute__((weak));
    LStatus LBoard_CloseI2c(LHandleI2c* handle) __attribute__((weak));
    LStatus LBoard_CloseIo(LHandleIo* handle) __attribute__((weak));
    LStatus LBoard_DestroyHotPlugEventQueue(LHandleHotPlug* queue) __attribute__((weak));
}
