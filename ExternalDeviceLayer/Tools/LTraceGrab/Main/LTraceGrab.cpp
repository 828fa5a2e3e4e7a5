// The trace dump tool: lists the boards, and for the board chosen by its PCI
// location prints the decoded trace ring, saves it to a dump file, prints a
// saved dump file, or clears the ring.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "LApiTypes.h"
#include "LAurivox.h"
#include "LBoard.h"
#include "LTraceGrab.h"
#include "LTraceGrabHelper.h"
#include "VlnStandardFiles.h"

namespace
{
// Before any static object of the program is made (VlnStandardFiles.h).
__attribute__((constructor(101))) void GuardStandardFilesAtStart()
{
    // 101 is the first constructor priority open to programs, as 0 to 100 are reserved for the
    // implementation; constructors without a priority run later.
    Vln_GuardStandardFiles();
}

const uint32_t sc_uiBoardInfoSize = 344;
const int sc_iDriverInstalled = 2;

// Each printed line is two adjacent literals that the compiler joins, so the comma belongs only
// after the second half; one after the first half would split the line in two.
const char* const sc_apszTableHeader[] = {
    "+-------------+----------------+-----------+--------+----------------------+--------------------+-------------------+"
    "-----------------+",
    "|             |                |           |        |                      |      Data #1       |      Data #2      |"
    "                 |",
    "|Event number |   Tick count   | Tick diff | Thread |         Tag          +---------+----------+-------------------+"
    "   Translation   |",
    "|             |      (ns)      |    (ns)   |        |                      | I2C ID  | Bus |  @ |      Data #2      |"
    "                 |",
    "+-------------+----------------+-----------+--------+----------------------+---------+----------+-------------------+"
    "-----------------+",
};

// The defaults describe a run without options: device 0 and no action flag, which RunAction turns
// into a plain display.
struct SSettings
{
    int iDevice = 0;
    bool bList = false;
    bool bDisplayAndSave = false;
    bool bSave = false;
    bool bFile = false;
    const char* pszFile = nullptr;
    bool bInit = false;
    bool bClear = false;
};

// Case is ignored for both spellings, so "-DS" and "--dispsave" are the same option.
bool Is(const char* argument, const char* shortWord, const char* longWord)
{
    return strcasecmp(argument, shortWord) == 0 || strcasecmp(argument, longWord) == 0;
}

bool IsHelp(const char* argument)
{
    return strcasecmp(argument, "?") == 0 || strcasecmp(argument, "-?") == 0 || strcasecmp(argument, "--?") == 0 ||
           strcasecmp(argument, "-h") == 0 || strcasecmp(argument, "--help") == 0;
}

void PrintBanner()
{
    printf("%s %d.%d.%d.%d\n", "Velanor Trace Grab - Version", 1, 5, 0, 129);
}

void PrintTableHeader()
{
    for (const char* line : sc_apszTableHeader)
        printf("%s\n", line);
}

// Exactly one action runs, and the order of the tests decides which when several flags are set:
// with both -s and -c the trace is saved and not cleared. The helper lives for this one action,
// and its destructor runs before the caller unloads the library.
int32_t RunAction(LDEVICE_OBJECT* board, const SSettings& settings)
{
    CTraceGrabHelper helper(board);
    if (settings.bFile)
        return helper.DisplayTraceInfoFromFile(settings.pszFile);
    if (settings.bDisplayAndSave)
        return helper.DisplayAndSaveTraceInfo();
    if (settings.bSave)
        return helper.TraceGrabInfoToFile();
    if (settings.bClear)
        return helper.ClearTraceInfo();
    return helper.DisplayTraceInfo();
}
} // namespace

int main(int argc, char* argv[])
{
    // Must come before the first output on the stream. Without buffering, each text appears at
    // once, even when the output is redirected.
    setvbuf(stdout, nullptr, _IONBF, 0);
    printf("\n\n");

    SSettings settings;
    if (argc <= 1)
    {
        PrintBanner();
        Aurivox_Load();
        printf("\n\n");
        PrintTableHeader();
    }
    else
    {
        // A word that matches no option is passed over without a message.
        for (int i = 1; i < argc; ++i)
        {
            const char* argument = argv[i];
            if (IsHelp(argument))
            {
                // Help wins over options already read and leaves before Aurivox_Load, so there is
                // nothing to unload on this path.
                DisplayCommandLineOptions();
                printf("\n\n");
                return -1;
            }
            if (Is(argument, "-q", "--Quiet"))
                continue;
            if (Is(argument, "-dev", "--Dev"))
            {
                // A -dev without a number ends the parsing and leaves the device as it was, 0 by
                // default.
                if (i + 1 >= argc)
                    break;
                // The increment consumes the number so that the loop does not read it as an
                // option. Text that does not start with a decimal number gives 0.
                settings.iDevice = static_cast<int>(strtol(argv[++i], nullptr, 10));
            }
            else if (Is(argument, "-l", "--List"))
                settings.bList = true;
            else if (Is(argument, "-ds", "--DispSave"))
                settings.bDisplayAndSave = true;
            else if (Is(argument, "-s", "--Save"))
                settings.bSave = true;
            else if (Is(argument, "-f", "--File"))
            {
                if (i + 1 >= argc)
                    break;
                settings.pszFile = argv[++i];
                // Set only together with pszFile, so RunAction has a path whenever this flag is
                // true.
                settings.bFile = true;
            }
            else if (Is(argument, "-i", "--Init"))
                settings.bInit = true;
            else if (Is(argument, "-c", "--Clear"))
                settings.bClear = true;
        }
        PrintBanner();
        Aurivox_Load();
        printf("\n\n");
        if (settings.bClear)
            printf("Clearing trace ...\n");
        else
            PrintTableHeader();
    }

    // From here on the library is loaded, so every return below calls Aurivox_UnLoad first.
    const uint32_t count = Aurivox_GetDeviceCount();
    if (count == 0)
    {
        printf("No Velanor device found.\n");
        Aurivox_UnLoad();
        printf("\n\n");
        return -1;
    }

    int32_t result = -1;
    bool found = false;
    for (uint32_t index = 0; index < count; ++index)
    {
        LDEVICE_OBJECT* board = Aurivox_GetDevice(index);
        if (board == nullptr)
        {
            printf("Error: Unable to get a Aurivox device handle.\n");
            continue;
        }
        // Runs before the board is matched against -dev, so -i initializes each board that gives a
        // handle, and the memory flag is read only afterwards.
        if (settings.bInit)
            LBoard_Initialize(board);
        tagLBoard_Info info = {};
        info.uiSize = sc_uiBoardInfoSize;
        if (LBoard_GetBoardInformation(board, &info) != 0)
            continue;
        // Forces an end on the name, since it is printed with %s below.
        info.szProductName[sizeof(info.szProductName) - 1] = '\0';
        if ((info.ucFlags & LBoard_InfoFlag_MEMORY_INITIALIZED) == 0)
        {
            printf("No trace information because the device is not initialized, \n");
            continue;
        }
        // Packs the PCI location into the number that -l prints and -dev expects: bus 1, device 2,
        // function 1 gives 256 + 16 + 1 = 273.
        const int device =
            static_cast<int>(info.uiPciBusNumber * 256 + info.uiPciDeviceNumber * 8 + info.uiPciFunctionNumber);
        if (settings.bList)
        {
            printf("Dev: %d \t - %s\n", device, info.szProductName);
            continue;
        }
        // With a single board the number is not compared, so the tool works there without -dev.
        if (device != settings.iDevice && count != 1)
            continue;
        // Ends the whole run rather than skipping the board; the result is still -1 unless an
        // earlier board's action has set it.
        if (Aurivox_GetDeviceState(board) == sc_iDriverInstalled)
        {
            printf("Aurivox driver installed. Please use LTraceGrab.\n");
            Aurivox_UnLoad();
            printf("\n\n");
            return result;
        }
        result = RunAction(board, settings);
        found = true;
    }
    if (!found)
        printf("No device found for %d.\n", settings.iDevice);
    Aurivox_UnLoad();
    printf("\n\n");
    return result;
}
