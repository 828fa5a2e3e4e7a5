// Receive handlers of the audio-output family: not built yet, so its registration
// functions register nothing.
#include "IocMgr.h"

void LAudioOutRegisterIoc(IocMgr&)
{
}

void LAudioOutRegisterIocEx(IocMgr&)
{
}
