// The FPGA in front of a receiver under fuzzing (its name is all the
// receiver uses), with the management controller it is built over: built
// once per target and shared by all inputs.
#pragma once

#include "FuzzBoards.h"

namespace
{

struct SFpga : SFuzzFpgaBoard
{
    SFpga()
    {
        // Shared by every input: no model keeps a log that grows with them.
        regs.SetAccessLogEnabled(false);
        model.SetIdentity(1, 0x10020, 0x020508);
        MakeFpga();
    }
};

} // namespace
