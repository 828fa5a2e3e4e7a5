// Receive handlers of the audio-input family: not built yet, so its registration
// functions register nothing.
#include "IocMgr.h"

void LAudioInRegisterIoc(IocMgr&)
{
}

void LAudioInRegisterIocEx(IocMgr&)
{
}
