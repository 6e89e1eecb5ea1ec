// tools_windows.cpp - the tools' platform verbs on Windows, where the runner
// plays and traces rounds but writes no pictures: the stop signals the C
// library knows, and no folders or programs of its own to manage.
#include "tools.h"

#include <csignal>
#include <cstdlib>

namespace {

volatile std::sig_atomic_t stop_signal = 0;

void note_stop_signal(int signal_number)
{
    stop_signal = signal_number;
}

} // namespace

void catch_stop_signals()
{
    for (int signal_number : {SIGINT, SIGTERM})
        std::signal(signal_number, note_stop_signal);
}

int caught_stop_signal()
{
    return stop_signal;
}

void end_by_signal(int signal_number)
{
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);
}

bool can_write_into(const std::string &, std::string *why)
{
    *why = "not in the Windows build";
    return false;
}

bool make_private_folder(const std::string &, const char *, std::string *, std::string *why)
{
    *why = "not in the Windows build";
    return false;
}

bool find_on_path(const char *)
{
    return false;
}

int run_program(const std::vector<std::string> &)
{
    return PROGRAM_NOT_STARTED;
}
