// program.cpp - see program.h.
#include "program.h"

#include "deadline.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

std::string env_or(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return (value && *value) ? value : fallback;
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void remove_tree(const std::string &path)
{
    DIR *dir = opendir(path.c_str());
    if (dir) {
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string child = path + "/" + name;
            struct stat info;
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                chmod(child.c_str(), 0700);
                remove_tree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// A path that still means the same from the program's working directory.
std::string absolute(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char here[4096];
    return getcwd(here, sizeof here) ? std::string(here) + "/" + path : path;
}

// The full path of a program named without a slash, from PATH; empty when
// none is found.
std::string find_on_path(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return absolute(name);
    std::istringstream dirs(env_or("PATH", "/usr/bin:/bin"));
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string path = (dir.empty() ? "." : dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

// Orphans of a program (a message box whose program was killed) come to
// the test process rather than to init, so that they are reaped with it.
void adopt_orphans()
{
    static const bool adopted = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)adopted;
}

int status_of(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Everything a child needs, made before fork: between fork and exec a
// process with other threads may only make system calls.
struct Launch {
    std::string path;
    std::vector<std::string> argv, env;
    std::string dir = "/", out = "/dev/null", err = "/dev/null";
    int pass_fd = -1; // becomes fd 3 of the child
    int run_as = -1;
};

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> list;
    for (std::string &s : strings)
        list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

pid_t launch(Launch plan)
{
    std::vector<char *> argv = pointers(plan.argv);
    std::vector<char *> envp = pointers(plan.env);
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0)
            setpgid(pid, pid);
        return pid;
    }
    // Its own process group, which takes its children (message boxes) with it.
    setpgid(0, 0);
    if (plan.pass_fd >= 0 && dup2(plan.pass_fd, 3) != 3)
        _exit(126);
    close_range(plan.pass_fd >= 0 ? 4 : 3, ~0U, 0);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(plan.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(plan.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(126);
    if (chdir(plan.dir.c_str()) != 0)
        _exit(126);
    if (plan.run_as >= 0 &&
        (setgroups(0, nullptr) != 0 || setgid(plan.run_as) != 0 || setuid(plan.run_as) != 0))
        _exit(125);
    execve(plan.path.c_str(), argv.data(), envp.data());
    _exit(127);
}

// Waits for `pid`, a child of this process, to end for up to `seconds`.
bool wait_child(pid_t pid, double seconds)
{
    const Deadline deadline(seconds);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (deadline.passed())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The environment this process has, with `changes` set and `removed` taken
// out.
std::vector<std::string> environment_with(const std::vector<NamedText> &changes,
                                          const std::vector<std::string> &removed)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const NamedText &change : changes)
            replaced = replaced || change.first == name;
        for (const std::string &gone : removed)
            replaced = replaced || gone == name;
        if (!replaced)
            env.push_back(entry);
    }
    for (const NamedText &change : changes)
        env.push_back(change.first + "=" + change.second);
    return env;
}

std::string asound_config(SoundDevice sound, const std::string &capture_path)
{
    switch (sound) {
    case SoundDevice::capture:
        return "pcm.!default { type file; slave.pcm \"null\"; file \"" + capture_path +
               "\"; format \"raw\" }\n";
    case SoundDevice::silent:
        return "pcm.!default { type null }\n";
    case SoundDevice::none:
        // A card that no machine has, so a test means the same everywhere.
        return "pcm.!default { type hw; card 99 }\nctl.!default { type hw; card 99 }\n";
    }
    return "";
}

} // namespace

// ---------------------------------------------------------------------------
// The X server.

bool have_xvfb()
{
    return !find_on_path("Xvfb").empty();
}

XServer::XServer()
{
    adopt_orphans();
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return;
    Launch plan;
    plan.path = find_on_path("Xvfb");
    // -noreset: the server stays as it is when its last client leaves.
    plan.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp",
                 "-noreset"};
    plan.env = environment_with({}, {});
    plan.pass_fd = ready[1];
    if (!plan.path.empty())
        pid_ = launch(plan);
    close(ready[1]);
    // It writes its display number once it takes connections; a busy machine
    // may take a few seconds to start it.
    std::string number;
    const Deadline deadline(30);
    while (pid_ > 0 && !deadline.passed()) {
        pollfd fd = {ready[0], POLLIN, 0};
        if (poll(&fd, 1, (int)(deadline.left() * 1000) + 1) <= 0)
            break;
        char c;
        const ssize_t got = read(ready[0], &c, 1);
        if (got <= 0 || c == '\n')
            break;
        number += c;
    }
    close(ready[0]);
    if (!number.empty())
        display_ = ":" + number;
    else
        stop();
}

XServer::~XServer()
{
    stop();
}

void XServer::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    if (!wait_child(pid_, 5)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

// ---------------------------------------------------------------------------
// The program.

std::string read_file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Program::Program(const ProgramSetup &setup)
{
    adopt_orphans();
    std::string pattern = env_or("TMPDIR", "/tmp") + "/zorvants-run-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        start_error_ = "cannot make a folder for the program";
        return;
    }
    root_ = pattern;
    work_ = root_ + "/work";
    home_ = root_ + "/home";
    mkdir(work_.c_str(), 0755);
    mkdir(home_.c_str(), 0755);
    for (const auto &[name, target] : setup.links)
        if (symlink(absolute(target).c_str(), (work_ + "/" + name).c_str()) != 0)
            start_error_ = "cannot link " + name + " to " + target;
    for (const auto &[name, content] : setup.files)
        write_file(work_ + "/" + name, content);
    if (setup.prepare)
        setup.prepare(work_);
    write_file(home_ + "/.asoundrc", asound_config(setup.sound, sound_file()));
    for (const auto &[name, content] : setup.home_files)
        write_file(home_ + "/" + name, content);
    // The other user reaches the home and working directories through here.
    if (setup.run_as >= 0)
        chmod(root_.c_str(), 0755);

    std::vector<NamedText> changes = {{"HOME", home_}};
    std::vector<std::string> removed = setup.unset;
    removed.push_back("DISPLAY");
    if (setup.x_server) {
        x_ = std::make_unique<XServer>();
        if (x_->display().empty())
            start_error_ = "the X server (Xvfb) did not start";
        changes.emplace_back("DISPLAY", x_->display());
    }
    changes.insert(changes.end(), setup.environment.begin(), setup.environment.end());

    Launch plan;
    plan.path = setup.command.empty() ? "" : find_on_path(setup.command[0]);
    if (plan.path.empty() || access(plan.path.c_str(), X_OK) != 0)
        start_error_ = "no program to start at \"" +
                       (setup.command.empty() ? std::string() : setup.command[0]) + "\"";
    if (!start_error_.empty())
        return;
    plan.argv = setup.command;
    plan.env = environment_with(changes, removed);
    plan.dir = work_;
    plan.out = root_ + "/stdout";
    plan.err = root_ + "/stderr";
    plan.run_as = setup.run_as;
    pid_ = launch(plan);
    if (pid_ < 0) {
        start_error_ = std::string("cannot start the program: ") + std::strerror(errno);
        return;
    }
    // glibc 2.36 declares pidfd_open without C linkage for C++.
    exit_fd_ = (int)syscall(SYS_pidfd_open, pid_, 0);
}

Program::~Program()
{
    if (pid_ > 0 && !status_)
        kill_all();
    if (exit_fd_ >= 0)
        close(exit_fd_);
    x_.reset();
    if (!root_.empty() && env_or("ZORVANTS_E2E_KEEP", "").empty())
        remove_tree(root_);
}

std::string Program::display() const
{
    return x_ ? x_->display() : "";
}

std::string Program::sound_file() const
{
    return root_ + "/sound.raw";
}

std::string Program::stdout_text() const
{
    return read_file_bytes(root_ + "/stdout");
}

std::string Program::stderr_text() const
{
    return read_file_bytes(root_ + "/stderr");
}

bool Program::has_ended() const
{
    // WNOWAIT leaves the ended program a zombie: its pid and process group
    // stay its own until reap_group.
    siginfo_t info = {};
    return waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

void Program::reap_group()
{
    // What is left of the group (a message box outliving its program) goes
    // with it; the members that were its children are ours (adopt_orphans).
    kill(-pid_, SIGKILL);
    int wait_status = 0;
    if (waitpid(pid_, &wait_status, 0) == pid_)
        status_ = status_of(wait_status);
    while (waitpid(-pid_, nullptr, 0) > 0) {
    }
}

bool Program::running()
{
    if (pid_ <= 0 || status_)
        return false;
    if (!has_ended())
        return true;
    reap_group();
    return false;
}

std::optional<int> Program::exit_status()
{
    running();
    return status_;
}

std::optional<int> Program::wait_exit(double seconds)
{
    const Deadline deadline(seconds);
    while (running() && !deadline.passed()) {
        if (exit_fd_ >= 0) {
            pollfd fd = {exit_fd_, POLLIN, 0};
            poll(&fd, 1, std::max(1, (int)(deadline.left() * 1000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return exit_status();
}

void Program::signal(int signal)
{
    if (running())
        kill(pid_, signal);
}

void Program::kill_all()
{
    if (pid_ > 0 && !status_)
        reap_group();
}

namespace {

// /proc/PID/stat: after "pid (comm)", field 3 is the state; 14 and 15 the
// user and system time of every thread, in clock ticks.
std::optional<double> stat_cpu_seconds(pid_t pid)
{
    const std::string stat = read_file_bytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    int i = 3;
    for (; i <= 15 && fields >> field; i++) {
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    if (i <= 15)
        return std::nullopt;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

std::optional<double> Program::cpu_seconds() const
{
    if (pid_ <= 0 || status_)
        return std::nullopt;
    return stat_cpu_seconds(pid_);
}

std::optional<long> Program::resident_kib() const
{
    if (pid_ <= 0 || status_)
        return std::nullopt;
    std::istringstream status(read_file_bytes("/proc/" + std::to_string(pid_) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return std::nullopt;
}

std::optional<CpuReading> read_cpu(const Program &program)
{
    const std::optional<double> cpu = program.cpu_seconds();
    // The main thread's time on a core and waiting for one, in nanoseconds.
    std::istringstream schedstat(
        read_file_bytes("/proc/" + std::to_string(program.pid()) + "/schedstat"));
    unsigned long long running = 0, waiting = 0;
    if (!cpu || !(schedstat >> running >> waiting))
        return std::nullopt;
    return CpuReading{*cpu, double(running + waiting) / 1e9, now_seconds()};
}

double cpu_share(const CpuReading &from, const CpuReading &to)
{
    const double wall = to.at - from.at;
    return wall > 0 ? 100.0 * (to.cpu_seconds - from.cpu_seconds) / wall : 0;
}

double runnable_share(const CpuReading &from, const CpuReading &to)
{
    const double wall = to.at - from.at;
    return wall > 0 ? 100.0 * (to.runnable_seconds - from.runnable_seconds) / wall : 0;
}
