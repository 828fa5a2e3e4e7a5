#include "IocMgr.h"

IocMgr::CCommandTable* IocMgr::ms_poCommandTable = nullptr;

void IocMgr::Init()
{
    if (ms_poCommandTable == nullptr)
        ms_poCommandTable = new CCommandTable;
}

void IocMgr::CleanUp()
{
    delete ms_poCommandTable;
    ms_poCommandTable = nullptr;
}
