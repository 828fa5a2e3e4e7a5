// Receive handlers of the board family: not built yet, so its registration
// functions register nothing.
#include "IocMgr.h"

void LBoardRegisterIoc(IocMgr&)
{
}

void LBoardRegisterIocEx(IocMgr&)
{
}
