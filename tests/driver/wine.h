// wine.h - a Windows program under Wine, run as the driver runs any
// program: `wine NAME.exe` in a working folder of its own where the files of
// the program's folder are linked (a Windows program reads its data from its
// current folder), in a Wine prefix made beforehand. Wine gives each of the
// program's windows, message boxes included, a top-level X window; a box
// keeps its text to itself, and only Wine's trace of the boxes it opens
// tells it.
#ifndef DRIVER_WINE_H
#define DRIVER_WINE_H

#include "session.h"

#include <string>
#include <vector>

struct WineSetup {
    std::string folder; // the unpacked program's folder
    std::string exe;    // the program in it
    std::vector<std::string> arguments;
    std::string prefix; // WINEPREFIX
    // Files of the folder left out of the working folder.
    std::vector<std::string> missing = {};
    SoundDevice sound = SoundDevice::silent;
    // Set in the program's environment besides Wine's own.
    std::vector<NamedText> environment = {};
};

ProgramSetup wine_program(const WineSetup &setup);

// Wine runs one session per prefix: a wineserver and Wine's own services
// (services.exe, explorer.exe's desktop, ...), which leave the program's
// process group and outlive the program by seconds. A program started
// meanwhile joins that ending session, whose desktop was on the last
// program's X server. So the session is ended (wineserver -k) and waited for
// (wineserver -w) before a program starts and after it has ended.
class WineSessionEnd {
public:
    explicit WineSessionEnd(std::string prefix);
    ~WineSessionEnd();
    WineSessionEnd(const WineSessionEnd &) = delete;
    WineSessionEnd &operator=(const WineSessionEnd &) = delete;

    // Why the session before could not be ended, empty when it was.
    const std::string &error() const { return error_; }

private:
    std::string prefix_, error_;
};

// The program in a Wine session of its own: none of the prefix's is left
// when it starts, and none of its own when the session is destroyed.
class WineSession : private WineSessionEnd, public Session {
public:
    // `windows` finds the program's windows; its main one is `w` x `h`,
    // which tells it from its boxes (smaller) and from the hidden sliver of
    // a window Wine keeps.
    WineSession(const WineSetup &setup, const WindowMatch &windows, int w, int h);

    // Why the program could not be started, empty when it was.
    std::string start_error() const;

    // Waits for the main window, then focuses and watches it.
    bool attach_main(double seconds);

    std::vector<XWindow> message_boxes() override;
    // The text of the box opened last (one is open at a time).
    std::string message_text(XWindow box) override;

private:
    WindowMatch windows_;
    int w_, h_;
};

#endif
