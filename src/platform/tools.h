// tools.h - what the game's tools (the headless runner) need from the
// operating system beyond the C++ library: stop signals they clean up
// after, and running another program. Built into zorvants_tool_platform,
// one file per system beside the game's own platform files; the game does
// not link it.
#ifndef PLATFORM_TOOLS_H
#define PLATFORM_TOOLS_H

#include <string>
#include <vector>

// --- Stop signals ---------------------------------------------------------

// Notes the requests to stop (Ctrl+C, the terminal closing, `kill`) instead
// of ending at once, and lets them interrupt a wait for another program.
void catch_stop_signals();

// The first stop signal noted since catch_stop_signals, or 0.
int caught_stop_signal();

// Ends the process by `signal_number` as if it had never been caught, so
// that its parent sees it.
[[noreturn]] void end_by_signal(int signal_number);

// --- Folders and programs -------------------------------------------------

// True when this process may make files in the folder `dir`; otherwise
// false with the system's reason in `why`.
bool can_write_into(const std::string &dir, std::string *why);

// Makes a new private folder named `prefix` and a unique ending in
// `parent`: its path in `made`, or false with the reason in `why`.
bool make_private_folder(const std::string &parent, const char *prefix, std::string *made,
                         std::string *why);

// True when `program` is found on the PATH and may be run.
bool find_on_path(const char *program);

// Runs `args` (the program, looked up on the PATH, then its arguments) and
// waits for its end; a stop signal noted meanwhile asks it to end too.
// Returns its exit status; PROGRAM_NOT_STARTED, or PROGRAM_NOT_EXITED when it
// ended otherwise (by a signal).
constexpr int PROGRAM_NOT_STARTED = -1;
constexpr int PROGRAM_NOT_EXITED = -2;
int run_program(const std::vector<std::string> &args);

#endif
