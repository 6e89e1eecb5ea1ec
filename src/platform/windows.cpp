// windows.cpp - the platform verbs on Windows. The library's Windows drivers
// hand keys over as they come, the C library keeps freed memory and
// DirectSound prints nothing, so several verbs have nothing to do here.
#include "platform.h"

#include <allegro.h>
// The library's way of reaching <windows.h> without clashing names.
#include <winalleg.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace {

// Windows ends a process on Ctrl+C with this status; a game that leaves on
// Ctrl+C ends with it too, so that whoever started it sees why.
constexpr UINT CONTROL_C_EXIT_STATUS = 0xC000013A;
// How long a closing console waits for the game to shut the library down
// before Windows ends it anyway (it allows about five seconds).
constexpr DWORD CLOSE_GRACE_MS = 4000;

std::atomic<int> asked_to_quit{0};
std::atomic<int> asked_by_console{0};
// Set once the game has shut down, for a console handler that must not
// return before then.
HANDLE shut_down = nullptr;

// Runs on the library's window thread: only flags.
void note_close_button()
{
    asked_to_quit = 1;
}
END_OF_FUNCTION(note_close_button)

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI note_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        asked_by_console = 1;
        asked_to_quit = 1;
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the process as soon as this returns: wait for the
        // game to leave as from Exit first.
        asked_by_console = 1;
        asked_to_quit = 1;
        if (shut_down)
            WaitForSingleObject(shut_down, CLOSE_GRACE_MS);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void keep_freed_memory() {}

void quiet_sound_probe() {}

void explain_start_failure()
{
    char text[512];
    std::snprintf(text, sizeof text, "Unable to initialise Allegro: %s",
                  allegro_error[0] ? allegro_error : "no keyboard, timer or window driver");
    // No console for a windowed program to print on: a box says it, and
    // standard error too for whoever started it from one.
    std::fprintf(stderr, "%s\n", text);
    MessageBoxA(nullptr, text, "ZORVANTS", MB_OK | MB_ICONERROR);
}

void watch_quit_requests()
{
    shut_down = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    LOCK_FUNCTION(note_close_button);
    set_close_button_callback(note_close_button);
    SetConsoleCtrlHandler(note_console_event, TRUE);
}

int quit_requested()
{
    return asked_to_quit.load();
}

void finish_quit()
{
    if (shut_down)
        SetEvent(shut_down);
    if (asked_by_console)
        ExitProcess(CONTROL_C_EXIT_STATUS);
}

void take_window_input() {}

// The library's windowed driver copies a frame into the window as soon as it
// reaches the screen, but Wine hands a window's pixels to the X server only
// when a thread of the program goes back to waiting for its messages, and
// the game draws on a thread that never does, while the library's window
// thread sleeps until its next message: a frame could wait there several
// frames. An empty message wakes that thread, which hands the frame over as
// it goes back to sleep. (Looking for messages on the game's own thread
// would save that wake-up, but under Wine the game then stopped taking keys
// after a message box of its own had come and gone.) On Windows it costs one
// wake-up of the window thread a frame.
void push_window_output()
{
    if (HWND window = win_get_window())
        PostMessageA(window, WM_NULL, 0, 0);
}

bool read_whole_file(const char *path, std::size_t limit, std::vector<unsigned char> *bytes)
{
    bytes->clear();
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS, and a
    // device is not a disk file: only regular files get past these checks.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
              size.QuadPart >= 0 && static_cast<std::uint64_t>(size.QuadPart) <= limit &&
              static_cast<std::uint64_t>(size.QuadPart) < MAXDWORD;
    if (ok) {
        // One byte more than the file holds, to see it grow while read; a
        // disk file gives all it has to one read.
        const DWORD wanted = static_cast<DWORD>(size.QuadPart) + 1;
        bytes->resize(wanted);
        DWORD got = 0;
        ok = ReadFile(file, bytes->data(), wanted, &got, nullptr) && got == wanted - 1;
    }
    CloseHandle(file);
    if (ok)
        bytes->pop_back();
    else
        bytes->clear();
    return ok;
}
