// Receive handlers of the video-input family: not built yet, so its registration
// functions register nothing.
#include "IocMgr.h"

void LVideoInRegisterIoc(IocMgr&)
{
}

void LVideoInRegisterIocEx(IocMgr&)
{
}
