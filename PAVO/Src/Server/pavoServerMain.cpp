// Entry point of pavoServer: load the device layer, construct the server,
// read the command line, start up and serve until a stop, then shut down.
// The exit status is 0 in every case.
#include <csignal>
#include <initializer_list>
#include <new>

#include "PAVOServer.h"
#include "VlnIgnoredSignals.h"
#include "VlnStandardFiles.h"

namespace
{
// Before any static object of the program is made (VlnStandardFiles.h).
__attribute__((constructor(101))) void GuardStandardFilesAtStart()
{
    Vln_GuardStandardFiles();
}

void OnStopSignal(int)
{
    PAVOServer::RequestStop();
}

// A stop signal ignored when the server starts (a background job of a
// script, `trap ''`, a service started so) stays ignored, as programs keep
// it; the other one still stops the server.
void InstallStopHandlers()
{
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT})
    {
        if (!Vln_IsSignalIgnored(signal))
            sigaction(signal, &action, nullptr);
    }
}
} // namespace

int main(int argc, char** argv)
{
    InstallStopHandlers();
    Aurivox_Load();
    {
        PAVOServer server;
        ParseCommandLine(argc, argv, server.GetDebugFlags());
        if (server.Initialize() == 0)
            server.ProcessSubmission(nullptr);
        server.TerminateAllThreads();
    }
    // After the server: its destructor still gives back capture buffers,
    // video-input handles and buffer objects, which the unload destroys.
    Aurivox_UnLoad();
    return 0;
}
