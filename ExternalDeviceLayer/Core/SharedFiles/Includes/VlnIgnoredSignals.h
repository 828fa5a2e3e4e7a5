// Whether a signal is ignored as the program found it, shared by the programs
// that install stop handlers: a stop signal a program was started with
// ignored (a background job of a script, trap '', a service started so)
// stays ignored, as programs keep it.
#pragma once

#include <csignal>

// True when the signal's disposition is now SIG_IGN.
inline bool Vln_IsSignalIgnored(int signal)
{
    struct sigaction current = {};
    return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_IGN;
}
