// Holds a program still at its very start, for the end-to-end tests that look at it before
// any of its code runs. Named in LD_AUDIT, it is loaded by the dynamic loader before the
// program's libraries are even opened; the process whose pid is in MIRVA_START_HOLD_PID
// stops itself there, and whoever continues it finds it as exec left it.
//
// The held process drops both variables first: this library's C library shares the
// environment's pointer array with the program's, so neither the program nor its children
// see them. Should a child still get them, its pid is not the one named and it goes on.
// Returning 0 tells the loader to unload this library and carry on without auditing, so the
// program then runs as it always does.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" unsigned int la_version(unsigned int) {
    const char* pid = getenv("MIRVA_START_HOLD_PID");
    if (pid != nullptr && atol(pid) == static_cast<long>(getpid())) {
        unsetenv("LD_AUDIT");
        unsetenv("MIRVA_START_HOLD_PID");
        kill(getpid(), SIGSTOP);
    }
    return 0;
}
