// Receive handlers of the video-output family: not built yet, so its registration
// functions register nothing.
#include "IocMgr.h"

void LVideoOutRegisterIoc(IocMgr&)
{
}

void LVideoOutRegisterIocEx(IocMgr&)
{
}
