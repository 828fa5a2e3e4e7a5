// The guard of a program's standard files, shared by every program of the
// tree (the device layer's tools and example, and the streaming server).
//
// A program started with standard input, output or error closed (a daemon,
// a service unit) would give the first file it opens itself descriptor 0, 1
// or 2: a simulated board's memory file made by a static object, the device
// files of the load, a dump file, a socket. Reads of standard input would
// then read that file, and everything printed would land in it. So each
// program runs Vln_GuardStandardFiles before any of its static objects is
// made, from a hook in its main file:
//
//   __attribute__((constructor(101))) void GuardStandardFilesAtStart() { Vln_GuardStandardFiles(); }
//
// (the linker runs the prioritised constructors before the default-priority
// ones of every file of the program). The capture example keeps a copy of
// this guard in its own file: it builds with the installed public headers
// alone, and this header is not one of them.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

// Each of descriptors 0, 1 and 2 that is closed gets "/dev/null": standard
// input for reading (a read sees the end of input), standard output and
// error for writing (what the program prints is discarded). An open one is
// left as it is; a second call changes nothing.
inline void Vln_GuardStandardFiles()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: fd, as the ones below it are open now.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null > fd)
        {
            dup2(null, fd);
            close(null);
        }
    }
}
