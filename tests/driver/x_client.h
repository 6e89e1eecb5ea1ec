// x_client.h - one connection to an X server, used as a person at its
// screen would: finds windows by their class or title, focuses them, presses
// keys through XTEST, reads windows' pixels, and hears from the server when a
// watched window is redrawn (DAMAGE) or a window comes or goes, so that
// waits sleep until something changed rather than poll.
//
// Xlib's headers stay out of this one: their macros (None, Bool, Status)
// break GoogleTest's and Allegro's. Keys are X keysyms (<X11/keysym.h>).
#ifndef DRIVER_X_CLIENT_H
#define DRIVER_X_CLIENT_H

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;
struct _XImage;
using XWindow = unsigned long;
using XKeySym = unsigned long;

struct Rgb {
    unsigned char r, g, b;
};
bool operator==(const Rgb &a, const Rgb &b);

// A window's pixels, each 0xRRGGBB.
struct Image {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    std::uint32_t pixel(int x, int y) const { return px[std::size_t(y) * w + x]; }
    Rgb at(int x, int y) const
    {
        const std::uint32_t p = pixel(x, y);
        return {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
    }
    bool empty() const { return px.empty(); }
};
bool operator==(const Image &a, const Image &b);

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Which windows: those whose WM_CLASS class or instance is `wm_class`
// (case-insensitive), or whose title is `title`; an empty field matches
// any window.
struct WindowMatch {
    std::string wm_class;
    std::string title;
};

class XClient {
public:
    // Connects to `display` (":N"); connected() says whether it could.
    explicit XClient(const std::string &display);
    ~XClient();
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool connected() const { return dpy_ != nullptr; }
    // Lets go of the keys and closes the connection now, for a test that is
    // about to take the X server away: a connection must not outlive it.
    void disconnect();
    _XDisplay *display() const { return dpy_; }

    // --- Windows ------------------------------------------------------------

    // Mapped windows anywhere below the root that match, top-level first.
    std::vector<XWindow> find_windows(const WindowMatch &match);
    bool window_alive(XWindow w);
    Rect window_size(XWindow w);
    std::string window_title(XWindow w);
    // The command line a client gave its window (WM_COMMAND): xmessage's
    // ends with its message.
    std::vector<std::string> window_command(XWindow w);
    // The window asks to be told of its close button (WM_DELETE_WINDOW)
    // rather than be killed.
    bool takes_close_requests(XWindow w);
    // What a window manager sends when the close button is pressed.
    void send_close_request(XWindow w);

    // Raises `w`, puts the pointer and the keyboard focus on it.
    void focus(XWindow w);

    // --- Keys ---------------------------------------------------------------

    // Presses `key` for window `w`, moving the focus there first when it is
    // elsewhere (a box that came and went takes it with it). Returns once the
    // X server has the press.
    void key_down(XWindow w, XKeySym key);
    // The press alone, to whichever window has the focus: nothing but the
    // request and its round trip, for a probe that times it.
    void key_down(XKeySym key);
    void key_up(XKeySym key);
    // Lets go of every key still down.
    void release_keys();

    // --- Pixels -------------------------------------------------------------

    // The window's pixels (or a part of them); empty when they cannot be
    // read.
    Image capture(XWindow w);
    Image capture(XWindow w, const Rect &part);

    // Reports every redraw of `w` from now on (DAMAGE), and the changes of
    // its properties.
    bool watch(XWindow w);
    // How many times a watched window has been redrawn since it was watched:
    // reports are counted as they are read, and each is taken back at once,
    // so this counts separate redraws (several in quick succession may count
    // as one, never one as several).
    long redraws() const { return redraws_; }
    // Something about the windows changed since the last call: a watched
    // window redrawn or its properties changed, a window mapped, unmapped or
    // gone.
    bool take_news();

    // Reads what the X server has sent, first sleeping until it sends
    // something, `extra_fd` (a process's exit descriptor, or -1) is readable,
    // or `seconds` pass.
    void wait_for_news(double seconds, int extra_fd = -1);

private:
    struct Shared;
    void read_events();
    // The shared image for pictures of this visual (an Xlib Visual *) and size.
    _XImage *shared_image(void *visual, int depth, int w, int h);
    void drop_shared();

    _XDisplay *dpy_ = nullptr;
    int damage_event_ = -1;
    std::vector<std::pair<XWindow, unsigned long>> damages_;
    long redraws_ = 0;
    bool news_ = false;
    XWindow focused_ = 0;
    Shared *shared_ = nullptr;
    bool use_shared_ = false;
    // Keys still down, let go when the connection ends so that a test that
    // failed half-way leaves no key held.
    std::vector<XKeySym> held_;
};

#endif
