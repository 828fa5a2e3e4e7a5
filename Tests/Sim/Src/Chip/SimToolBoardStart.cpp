// The board initialisation of a simulated build that plays a source script
// (LSignalWatchSim, CaptureFramesSim, linked with --wrap=LBoard_Initialize):
// the program's LBoard_Initialize, then the source script of the simulated
// board starts, so that its times count from when the receivers' and
// connectors' events reach the program.
#include "LBoard.h"
#include "SimToolBoard.h"

extern "C" LStatus __real_LBoard_Initialize(LDEVICE_OBJECT* device);

extern "C" LStatus __wrap_LBoard_Initialize(LDEVICE_OBJECT* device)
{
    const LStatus status = __real_LBoard_Initialize(device);
    SimToolBoard_StartSourceScript();
    return status;
}
