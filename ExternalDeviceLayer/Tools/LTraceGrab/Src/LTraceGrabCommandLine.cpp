// Help text and terminal helpers of the trace dump tool.
#include "LTraceGrab.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Prints the option table and usage examples, reads a single key without waiting for Enter, and
// prints the path of the running executable. Each table row holds the short option, long option,
// argument placeholder and description, in the order the help printer reads them.
const char* const poHelpStr[7][4] = {
    {"-q", "--Quiet", "", "No user intervention is needed to close the application."},
    {"-dev", "--Dev", "", "Specify which device to dump the debug trace info from."},
    {"-l", "--List", "", "Displays a list of detected devcies."},
    {"-ds", "--DispSave", "", "Displays and saves the trace information."},
    {"-f", "--File", "<Filename>", "Displays trace information extracted from a specified file."},
    {"-s", "--Save", "", "Save trace information without displaying it."},
    {"-c", "--Clear", "", "Clears the trace buffer."},
};

void DisplayCommandLineOptions()
{
    printf("LTraceProbe command line options:\n================================\n");
    // Padding shrinks with the option's length to align the columns: "-q" gets 4 blanks after its
    // comma, "-dev" gets 2.
    for (const auto& row : poHelpStr)
        printf("%s%s%-*s%s%-*s%s\n", row[0], ",", 6 - static_cast<int>(strlen(row[0])), "", row[1],
               20 - static_cast<int>(strlen(row[1])), row[2], row[3]);
    printf("\n\n");
    printf("Command line examples :\n=========================================\n");
    printf("LTraceGrab -l \n");
    printf("LTraceGrab -dev 100 -ds \n");
    printf("LTraceGrab -dev 100 -s \n");
    printf("\n\n");
}

int getch()
{
    unsigned char key = 0;
    termios saved = {};
    // This fails when stdin is not a terminal; the zero poll timeout then returns EOF at once if
    // no input is waiting.
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
    {
        pollfd ready = {STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0)
            return EOF;
        return read(STDIN_FILENO, &key, 1) == 1 ? key : EOF;
    }
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    const ssize_t count = read(STDIN_FILENO, &key, 1);
    // The saved mode is restored even after a failed read, or the shell would be left without echo
    // and line editing.
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return count == 1 ? key : EOF;
}

int DisplayCurrentDirectoryPath()
{
    char link[64];
    snprintf(link, sizeof(link), "/proc/%d/exe", static_cast<int>(getpid()));
    char path[1024];
    ssize_t length = readlink(link, path, sizeof(path));
    if (length < 0)
        return -1;
    // readlink adds no terminator, so a completely filled buffer gives up its last character for
    // one.
    if (length >= static_cast<ssize_t>(sizeof(path)))
        length = sizeof(path) - 1;
    path[length] = '\0';
    printf("Cu rent Directory path: %s", path);
    return static_cast<int>(length);
}
