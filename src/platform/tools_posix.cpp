// tools_posix.cpp - the tools' platform verbs on a POSIX system.
#include "tools.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

// POSIX leaves this declaration to the program; run_program hands the environment on unchanged.
extern char **environ;

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The type a handler may safely write; volatile makes the wait loop read it afresh.
volatile std::sig_atomic_t stop_signal = 0;

void note_stop_signal(int signal_number)
{
    stop_signal = signal_number;
}

} // namespace

void catch_stop_signals()
{
    struct sigaction action = {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for another program returns to look at the signal.
    for (int signal_number : stop_signals)
        sigaction(signal_number, &action, nullptr);
}

int caught_stop_signal()
{
    return stop_signal;
}

void end_by_signal(int signal_number)
{
    // The default action must be back before the raise, or the handler would just note the signal
    // again. Should the process survive, _exit gives the shell's status for it, 130 for SIGINT
    // (2).
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    _exit(128 + signal_number);
}

bool can_write_into(const std::string &dir, std::string *why)
{
    // Making an entry in a folder takes both write and search permission.
    if (access(dir.c_str(), W_OK | X_OK) == 0)
        return true;
    *why = std::strerror(errno);
    return false;
}

bool make_private_folder(const std::string &parent, const char *prefix, std::string *made,
                         std::string *why)
{
    // mkdtemp overwrites the six X's in place, so it needs this writable copy, which then holds
    // the final path.
    std::string name = parent + "/" + prefix + "XXXXXX";
    if (!mkdtemp(name.data())) {
        *why = std::strerror(errno);
        return false;
    }
    *made = name;
    return true;
}

bool find_on_path(const char *program)
{
    const char *path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        // At the last entry colon is npos, and substr cuts the huge count down to the rest of the
        // string.
        const std::size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon - start);
        // An empty PATH entry means the current folder.
        if (dir.empty())
            dir = ".";
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (colon == std::string::npos)
            return false;
        start = colon + 1;
    }
}

int run_program(const std::vector<std::string> &args)
{
    // These pointers borrow the strings of args, which must hold at least the program's name.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // The stop signals and the child's end stay blocked but between the
    // checks, so a signal cannot slip in after the check and leave the wait
    // sleeping; the program itself starts with none blocked.
    sigset_t blocked, before, none;
    sigemptyset(&blocked);
    sigemptyset(&none);
    sigaddset(&blocked, SIGCHLD);
    for (int signal_number : stop_signals)
        sigaddset(&blocked, signal_number);
    struct sigaction on_child = {};
    // SIGCHLD is ignored by default and would not wake sigsuspend; an empty handler does.
    on_child.sa_handler = [](int) {};
    sigemptyset(&on_child.sa_mask);
    sigaction(SIGCHLD, &on_child, nullptr);
    sigprocmask(SIG_BLOCK, &blocked, &before);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    int status = 0;
    pid_t waited = -1;
    bool stopping = false;
    while (spawned == 0) {
        // 0 means the program still runs; any other result but an interrupted call ends the loop.
        waited = waitpid(pid, &status, WNOHANG);
        if (waited != 0 && !(waited < 0 && errno == EINTR))
            break;
        // SIGTERM is sent once, and the loop goes on until the program has ended. A stop signal
        // noted before this call counts as well.
        if (stop_signal && !stopping) {
            kill(pid, SIGTERM);
            stopping = true;
        }
        sigset_t waiting = before;
        sigdelset(&waiting, SIGCHLD);
        for (int signal_number : stop_signals)
            sigdelset(&waiting, signal_number);
        // Swaps the mask and sleeps in one step, so a signal already pending wakes it at once; the
        // blocking mask is back on return.
        sigsuspend(&waiting);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (spawned != 0)
        return PROGRAM_NOT_STARTED;
    // status means something only if waitpid succeeded, so waited is tested first. An exit with 3
    // returns 3; death by SIGTERM returns PROGRAM_NOT_EXITED.
    return waited < 0 || !WIFEXITED(status) ? PROGRAM_NOT_EXITED : WEXITSTATUS(status);
}
