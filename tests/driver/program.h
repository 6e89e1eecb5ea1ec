// program.h - starts a program as a desktop would, but private to one test:
// on an X server of its own (so tests can run side by side), in a working
// directory and a home of its own with the sound device the test chooses,
// its output kept in files. Reads back how it ended and, from /proc, the
// processor time and memory it uses. Knows nothing of the game: any program
// can be started this way (the game, or `wine` with a WINEPREFIX).
#ifndef DRIVER_PROGRAM_H
#define DRIVER_PROGRAM_H

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A private Xvfb on a display number it picks itself (-displayfd), so it
// never meets another server on the machine. Stopped on destruction.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // ":N", or empty when the server did not start.
    const std::string &display() const { return display_; }
    pid_t pid() const { return pid_; }
    // Ends the server now, for a test of what a program does when its
    // display goes away.
    void stop();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Xvfb can be found on PATH.
bool have_xvfb();

// What the program finds as its ALSA sound device (through ~/.asoundrc).
enum class SoundDevice {
    capture, // a working device whose mixed output goes to sound_file()
    silent,  // a working device that plays nothing
    none,    // a card no machine has: no device at all
};

using NamedText = std::pair<std::string, std::string>;

struct ProgramSetup {
    // The program and its arguments; a name without a slash is looked up on
    // PATH.
    std::vector<std::string> command;
    // Symbolic links made in the working directory: name there, target.
    std::vector<NamedText> links;
    // Files written into the working directory and into the home: name,
    // content.
    std::vector<NamedText> files;
    std::vector<NamedText> home_files;
    // Runs before the program starts, given its working directory, for what
    // `files` cannot say (a directory in a file's place, a file's mode).
    std::function<void(const std::string &work_dir)> prepare;
    // Set in, and taken out of, the environment the program inherits (HOME
    // and DISPLAY are the driver's).
    std::vector<NamedText> environment;
    std::vector<std::string> unset;
    SoundDevice sound = SoundDevice::silent;
    // An X server of its own; without one DISPLAY is unset.
    bool x_server = true;
    // Runs the program as this user and group id instead of the test's own,
    // so that file modes hold when the tests run as root; -1 for the test's.
    int run_as = -1;
};

// One run of a program. The destructor kills what is left of it (its whole
// process group: message boxes it opened included), stops its X server and
// removes its directories (kept with ZORVANTS_E2E_KEEP=1).
class Program {
public:
    explicit Program(const ProgramSetup &setup);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Why the program could not be started, empty when it was.
    const std::string &start_error() const { return start_error_; }
    pid_t pid() const { return pid_; }
    // The program's X display (":N"), empty without one.
    std::string display() const;
    XServer *x_server() { return x_.get(); }
    const std::string &work_dir() const { return work_; }
    const std::string &home_dir() const { return home_; }
    // Where the capturing sound device writes its raw output.
    std::string sound_file() const;
    std::string stdout_text() const;
    std::string stderr_text() const;

    bool running();
    // Exit status once the program has ended (128 + signal when killed).
    std::optional<int> exit_status();
    // Waits for the end for up to `seconds`; nothing when it still runs.
    std::optional<int> wait_exit(double seconds);
    // Readable once the program has ended, for a poll() beside other waits;
    // -1 when the system gives no such descriptor.
    int exit_fd() const { return exit_fd_; }

    // Processor time used so far by every thread, user and system, and the
    // resident memory; nothing once the process is gone.
    std::optional<double> cpu_seconds() const;
    std::optional<long> resident_kib() const;

    // Sends `signal` to the program alone.
    void signal(int signal);
    // Kills the whole process group at once and reaps it.
    void kill_all();

private:
    bool has_ended() const;
    void reap_group();

    pid_t pid_ = -1;
    int exit_fd_ = -1;
    std::optional<int> status_;
    std::unique_ptr<XServer> x_;
    std::string start_error_, root_, work_, home_;
};

// The bytes of a file, empty when it cannot be read.
std::string read_file_bytes(const std::string &path);

// A process's processor time (every thread), and how long its main thread
// has been runnable: on a core or waiting for one (/proc/PID/schedstat). A
// loop that spins is runnable all the time however busy the machine, when
// the share of a core it gets may be small; one that sleeps between passes
// hardly ever is.
struct CpuReading {
    double cpu_seconds = 0;
    double runnable_seconds = 0;
    double at = 0;
};
std::optional<CpuReading> read_cpu(const Program &program);
// Processor share between two readings, in % of one core.
double cpu_share(const CpuReading &from, const CpuReading &to);
// Share of the time between two readings that the main thread was runnable,
// in %.
double runnable_share(const CpuReading &from, const CpuReading &to);

#endif
