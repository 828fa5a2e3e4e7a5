// The signal watch tool: prints every video, audio and hot-plug event of one
// board as it happens, until q or s is pressed.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "LSignalWatch.h"
#include "VlnStandardFiles.h"

namespace
{
// Before any static object of the program is made (VlnStandardFiles.h).
__attribute__((constructor(101))) void GuardStandardFilesAtStart()
{
    Vln_GuardStandardFiles();
}
} // namespace

int main(int argc, char* argv[])
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    uint32_t chipIndex = 0;
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (strcasecmp(argument, "-h") == 0 || strcasecmp(argument, "--Help") == 0)
        {
            printf("\nArguments:\n\n");
            printf("  [%s]  \tSelect the chip index\n", "-g");
            printf("  [%s]  \tSelect the chip index\n", "--GpuIdx");
            return -1;
        }
        if (strcasecmp(argument, "-g") == 0 || strcasecmp(argument, "--GpuIdx") == 0)
        {
            if (i + 1 >= argc)
            {
                printf("-g is specified but no chip index is given\n");
                break;
            }
            chipIndex = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        }
    }
    return RunTest(chipIndex);
}
