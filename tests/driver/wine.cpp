// wine.cpp - see wine.h.
#include "wine.h"

#include <dirent.h>

#include <algorithm>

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

WineSession::WineSession(const WineSetup &setup, const WindowMatch &windows, int w, int h)
    : Session(wine_program(setup)), windows_(windows), w_(w), h_(h)
{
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
