// The IOC command table: which receive handler serves each command id of a
// received frame. Made by each library load and freed by each unload; the
// command families register into it.
//
// Not thread-safe: the load and the unload run alone.
#pragma once

#include <cstdint>

#include "CMMap.h"

class IocMgr
{
public:
    typedef CMMap<uint32_t, void*, uint32_t const&, void* const&> CCommandTable;

    // Makes the (empty) command table; a table already there is kept.
    static void Init();
    // Frees the command table.
    static void CleanUp();

    static CCommandTable* GetCommandTable() { return ms_poCommandTable; }

private:
    static CCommandTable* ms_poCommandTable;
};
