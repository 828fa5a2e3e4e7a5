// The library family has no command: its registration registers nothing.
#include "IocMgr.h"

void AurivoxRegisterIoc(IocMgr&)
{
}
