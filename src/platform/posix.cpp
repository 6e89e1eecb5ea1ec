// posix.cpp - the platform verbs on a POSIX system: the C library's memory
// and the requests to leave (the window's close button and the termination
// signals). Reading a file is in posix_file.cpp.
#include "platform.h"

#include "x11.h"

#include <allegro.h>
#include <signal.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <array>
#include <atomic>

namespace {

// What a desktop sends at logout and `kill` by default, Ctrl+C in a
// terminal, and the terminal closing: each asks the game to leave as the
// close button does. Faults (SIGSEGV and the like) and SIGQUIT stay the
// library's.
constexpr std::array<int, 3> quit_signals = {SIGTERM, SIGINT, SIGHUP};

// Set by the signal handler, which may run on any thread and at any moment,
// so it touches nothing but this lock-free atomic: 0, or the first signal.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

std::atomic<int> close_pressed{0};

void note_quit_signal(int signal_number)
{
    int none = 0;
    caught_signal.compare_exchange_strong(none, signal_number);
}

// Runs on the library's input thread: only a flag, read by the game's loops.
void note_close_button()
{
    close_pressed = 1;
}
END_OF_FUNCTION(note_close_button)

void set_signal_action(int signal_number, void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    // A second request while the first is noted waits; interrupted calls of
    // the library and of Xlib carry on where they can.
    sigemptyset(&action.sa_mask);
    for (int other : quit_signals)
        sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

} // namespace

void keep_freed_memory()
{
#if defined(__GLIBC__)
    // Large blocks come from the heap, not from mappings of their own, and
    // the heap is not trimmed below what a match uses.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

// The library's own handlers for SIGTERM and SIGINT shut it down from inside
// the handler, where almost nothing is safe to call: now and then that ended
// in an abort. The game's handlers replace them and only take note; the
// loops then leave and the program shuts down on its normal path.
void watch_quit_requests()
{
    set_close_button_callback(note_close_button);
    for (int signal_number : quit_signals)
        set_signal_action(signal_number, note_quit_signal);
    end_on_lost_display();
}

int quit_requested()
{
    return caught_signal.load() != 0 || close_pressed.load() != 0;
}

// Ends the process by the signal it was asked to leave by, with its default
// action, so that the parent sees it (status 128 + N in a shell). The
// library's shutdown has already put back the handlers it found at start.
void finish_quit()
{
    const int signal_number = caught_signal.load();
    if (signal_number == 0)
        return;
    set_signal_action(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    // Not reached while the default action ends the process.
    _exit(128 + signal_number);
}
