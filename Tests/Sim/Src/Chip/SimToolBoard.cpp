// The board of the tools' simulated builds (LTraceGrabSim): before main runs,
// the profile that VLN_SIM_BOARD names is installed on the simulated PCI bus,
// "DefaultPins" (also when the variable is unset or empty) or "none" (an empty
// bus). The board runs on virtual time, so its waits take no real time; the
// program's own thread is the one that constructs this object.
//
// Linked as an object library (SimToolBoard), never part of Sim itself: a test
// executable installs its boards itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "SimClock.h"
#include "SimKv5Board.h"
#include "SimPci.h"

namespace
{
class CSimToolBoard
{
public:
    CSimToolBoard()
    {
        const char* name = getenv("VLN_SIM_BOARD");
        if (name == nullptr || name[0] == '\0' || strcmp(name, "DefaultPins") == 0)
        {
            m_poClock.reset(new SimClock(SimClock::eVirtualTime));
            m_poBoard.reset(new SimKv5Board(SSimKv5BoardProfile::DefaultPins()));
            // The polling thread reads the interrupt status without pause.
            m_poBoard->m_oRegs.SetAccessLogEnabled(false);
        }
        else if (strcmp(name, "none") != 0)
        {
            fprintf(stderr, "VLN_SIM_BOARD: no board \"%s\" (DefaultPins or none); the bus stays empty\n", name);
        }
    }

    ~CSimToolBoard()
    {
        m_poBoard.reset();
        m_poClock.reset();
    }

private:
    std::unique_ptr<SimClock> m_poClock;
    std::unique_ptr<SimKv5Board> m_poBoard;
};

CSimToolBoard sg_oToolBoard;
} // namespace
