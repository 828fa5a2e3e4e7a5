// The server's command line: only debug switches ("-d <bits>").
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PAVOServer.h"

void ParseCommandLine(int argc, char** argv, PAVOServer::DebugFlags* flags)
{
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "-d") != 0)
        {
            fprintf(stderr, "invalid command-line option\n");
            continue;
        }
        if (i + 1 >= argc)
            return;
        // A missing or unreadable number counts as 0.
        const unsigned long bits = strtoul(argv[++i], nullptr, 10);
        if ((bits & 1u) != 0)
        {
            flags->uiPerformanceLogging = 1;
            fprintf(stderr, "enabling performance logging\n");
        }
        if ((bits & 2u) != 0)
        {
            flags->uiThreadProfiling = 1;
            fprintf(stderr, "enabling thread profiling\n");
        }
        if ((bits & 4u) != 0)
        {
            flags->uiNonSteadyStateLogging = 1;
            fprintf(stderr, "enabling logging of non-steady-state entrypoint calls\n");
        }
        if ((bits & 8u) != 0)
        {
            flags->uiSteadyStateLogging = 1;
            fprintf(stderr, "enabling logging of steady-state entrypoint calls\n");
        }
    }
}
