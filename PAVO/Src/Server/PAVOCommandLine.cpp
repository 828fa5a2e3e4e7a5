// The server's command line: only debug switches ("-d <bits>").
#include <cstdio>
#include <cstring>

#include "PAVOServer.h"

namespace
{
// The switches of "-d": an unsigned decimal of digits only. A sign, a space,
// any other character or a value past 32 bits is unreadable and counts as 0
// (strtoul alone would take "-1" as every bit on).
uint32_t DebugBits(const char* text)
{
    if (text[0] == '\0')
        return 0;
    uint64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    return static_cast<uint32_t>(value);
}
} // namespace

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
        const uint32_t bits = DebugBits(argv[++i]);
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
