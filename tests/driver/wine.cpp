// wine.cpp - see wine.h.
#include "wine.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace {

std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(d))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(d);
    }
    return names;
}

} // namespace

ProgramSetup wine_program(const WineSetup &setup)
{
    ProgramSetup program;
    program.command = {"wine", setup.exe};
    program.command.insert(program.command.end(), setup.arguments.begin(), setup.arguments.end());
    for (const std::string &name : files_in(setup.folder))
        if (std::find(setup.missing.begin(), setup.missing.end(), name) == setup.missing.end())
            program.links.emplace_back(name, setup.folder + "/" + name);
    // A box's text comes from Wine's trace of the boxes it opens; nothing
    // else of Wine's is traced. No offers to install Mono or Gecko.
    program.environment = {{"WINEPREFIX", setup.prefix},
                           {"WINEDEBUG", "-all,+msgbox"},
                           {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    for (const NamedText &more : setup.environment) {
        const auto same = std::find_if(program.environment.begin(), program.environment.end(),
                                       [&](const NamedText &e) { return e.first == more.first; });
        if (same != program.environment.end())
            same->second = more.second;
        else
            program.environment.push_back(more);
    }
    program.sound = setup.sound;
    return program;
}

namespace {

// Ending a session kills its processes at once; the server then goes.
constexpr double SESSION_END_SECONDS = 30;

// Runs `wineserver ARGUMENT` for the prefix to its end; its exit status.
std::optional<int> run_wineserver(const std::string &prefix, const char *argument)
{
    ProgramSetup setup;
    setup.command = {"wineserver", argument};
    setup.environment = {{"WINEPREFIX", prefix}};
    setup.x_server = false;
    Program server(setup);
    if (!server.start_error().empty())
        return std::nullopt;
    return server.wait_exit(SESSION_END_SECONDS);
}

// Reaps the session's processes: they left this process's session for
// their own and, orphaned, came to this process (adopt_orphans), where they
// would stay as zombies. The driver's own programs stay in this session.
void reap_session_leftovers()
{
    const pid_t self = getpid(), own_session = getsid(0);
    DIR *proc = opendir("/proc");
    if (!proc)
        return;
    while (const dirent *entry = readdir(proc)) {
        const pid_t pid = (pid_t)std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        // "pid (comm) state ppid pgrp session ..."
        const std::string stat = read_file_bytes("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t paren = stat.rfind(')');
        if (paren == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(paren + 2));
        char state = 0;
        pid_t parent = 0, group = 0, session = 0;
        if (fields >> state >> parent >> group >> session && state == 'Z' && parent == self &&
            session != own_session)
            waitpid(pid, nullptr, WNOHANG);
    }
    closedir(proc);
}

} // namespace

WineSessionEnd::WineSessionEnd(std::string prefix) : prefix_(std::move(prefix))
{
    // wineserver -k fails when no server runs; -w says whether one is gone.
    run_wineserver(prefix_, "-k");
    if (run_wineserver(prefix_, "-w") != 0)
        error_ = "the Wine session of " + prefix_ + " did not end within " +
                 std::to_string((int)SESSION_END_SECONDS) + " s";
    reap_session_leftovers();
}

WineSessionEnd::~WineSessionEnd()
{
    run_wineserver(prefix_, "-k");
    run_wineserver(prefix_, "-w");
    reap_session_leftovers();
}

WineSession::WineSession(const WineSetup &setup, const WindowMatch &windows, int w, int h)
    : WineSessionEnd(setup.prefix), Session(wine_program(setup)), windows_(windows), w_(w), h_(h)
{
}

std::string WineSession::start_error() const
{
    return !error().empty() ? error() : process.start_error();
}

bool WineSession::attach_main(double seconds)
{
    XWindow found = 0;
    wait_until(
        [&] {
            for (XWindow w : x.find_windows(windows_)) {
                const Rect r = x.window_size(w);
                if (r.w == w_ && r.h == h_)
                    found = w;
            }
            return found != 0;
        },
        seconds);
    if (!found)
        return false;
    window = found;
    x.focus(window);
    x.watch(window);
    return true;
}

std::vector<XWindow> WineSession::message_boxes()
{
    std::vector<XWindow> boxes;
    for (XWindow w : x.find_windows(windows_)) {
        const Rect r = x.window_size(w);
        if (w != window && r.w >= 100 && r.h >= 40 && r.w < w_ && r.h < h_)
            boxes.push_back(w);
    }
    return boxes;
}

// Wine traces each box it opens, as
//   0024:trace:msgbox:MSGBOX_OnInit L"Error loading datafile"
std::string WineSession::message_text(XWindow)
{
    const std::string errors = process.stderr_text();
    const std::string mark = "MSGBOX_OnInit L\"";
    const std::size_t at = errors.rfind(mark);
    if (at == std::string::npos)
        return "";
    std::string text;
    for (std::size_t i = at + mark.size(); i < errors.size() && errors[i] != '"'; i++) {
        if (errors[i] == '\\' && i + 1 < errors.size())
            text += errors[++i] == 'n' ? '\n' : errors[i];
        else
            text += errors[i];
    }
    return text.substr(0, text.find_last_not_of(" \n") + 1);
}
