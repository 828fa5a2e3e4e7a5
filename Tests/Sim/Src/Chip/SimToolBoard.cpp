// The board of the tools' simulated builds (LTraceGrabSim, LSignalWatchSim):
// before main runs, the whole board that VLN_SIM_BOARD names is installed on
// the simulated PCI bus as SSimKv5BoardProfile::Named gives it (chips that
// pass the core initialisation, management controllers with their firmware):
// "DefaultPins" (also when the variable is unset or empty), "BrisaIn" or
// "Carrier", or "none" (an empty bus). On BrisaIn, VLN_SIM_SOURCE_SCRIPT names a source script
// (SimSourceScript; on another board it is ignored, and the error channel
// says so), read and checked here (its lines that do not parse are
// reported on the error channel and skipped); its events run on their own
// thread from SimToolBoard_StartSourceScript. The board runs on paced
// virtual time: the clock never runs ahead of the real one, so the program's
// sleeps and the board's waits take the time they name (an idle program
// idles, the script's events come at their times), and the capture path
// produces the fields of a plugged source on that clock; the program's own
// thread is the one that constructs this object.
//
// Linked as an object library (SimToolBoard), never part of Sim itself: a test
// executable installs its boards itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "SimClock.h"
#include "SimKv5Board.h"
#include "SimPci.h"
#include "SimSourceScript.h"
#include "SimToolBoard.h"

namespace
{
class CSimToolBoard
{
public:
    CSimToolBoard()
    {
        const char* name = getenv("VLN_SIM_BOARD");
        if (name == nullptr || name[0] == '\0')
            name = "DefaultPins";
        if (strcmp(name, "none") == 0)
            return;
        SSimKv5BoardProfile profile;
        if (!SSimKv5BoardProfile::Named(name, profile))
        {
            fprintf(stderr,
                    "VLN_SIM_BOARD: no board \"%s\" (DefaultPins, BrisaIn, Carrier or none); the bus stays empty\n",
                    name);
            return;
        }
        m_poClock.reset(new SimClock(SimClock::ePacedVirtualTime));
        m_poBoard.reset(new SimKv5Board(profile));
        // The polling thread reads the interrupt status without pause.
        m_poBoard->m_oRegs.SetAccessLogEnabled(false);
        const char* script = getenv("VLN_SIM_SOURCE_SCRIPT");
        if (strcmp(name, "BrisaIn") == 0)
            ReadScript(script);
        else if (script != nullptr && script[0] != '\0')
            fprintf(stderr, "VLN_SIM_SOURCE_SCRIPT: ignored, the %s board has no HDMI input (only BrisaIn has)\n",
                    name);
    }

    ~CSimToolBoard()
    {
        m_poScript.reset();
        m_poBoard.reset();
        m_poClock.reset();
    }

    void StartScript()
    {
        if (m_poScript)
            m_poScript->Start();
    }

private:
    void ReadScript(const char* path)
    {
        if (path == nullptr || path[0] == '\0')
            return;
        // A folder opens as a stream that reads nothing: named like a file that cannot be read.
        struct stat status = {};
        std::ifstream file(path, std::ios::binary);
        if (!file || (stat(path, &status) == 0 && S_ISDIR(status.st_mode)))
        {
            fprintf(stderr, "VLN_SIM_SOURCE_SCRIPT: cannot read \"%s\"\n", path);
            return;
        }
        std::ostringstream text;
        text << file.rdbuf();
        std::vector<std::string> errors;
        const std::vector<SSimSourceEvent> events = SimSourceScript::Parse(text.str(), errors);
        for (const std::string& error : errors)
            fprintf(stderr, "VLN_SIM_SOURCE_SCRIPT: %s (skipped)\n", error.c_str());
        m_poScript.reset(new SimSourceScript(*m_poBoard, events));
    }

    std::unique_ptr<SimClock> m_poClock;
    std::unique_ptr<SimKv5Board> m_poBoard;
    std::unique_ptr<SimSourceScript> m_poScript;
};

CSimToolBoard sg_oToolBoard;
} // namespace

void SimToolBoard_StartSourceScript()
{
    sg_oToolBoard.StartScript();
}
