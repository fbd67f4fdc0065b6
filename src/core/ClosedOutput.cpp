#include "core/ClosedOutput.h"

#include <csignal>

namespace {
void ignorePipeSignal(int) {}
} // namespace

void SurviveClosedOutput()
{
    // A handler rather than ignoring the signal: an ignored signal stays
    // ignored in the programs started from here (a browser, a user's
    // command), a handled one goes back to the default when they start.
    struct sigaction action = {};
    action.sa_handler = ignorePipeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}
