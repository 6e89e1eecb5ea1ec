// x_client.cpp - see x_client.h.
#include "x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <strings.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// A program's windows may go at any moment, even while a test reads them;
// the errors that gives must not end the test program.
int ignore_x_error(Display *, XErrorEvent *)
{
    // Xlib's default handler would end the process. With this one a failed request that waits for
    // a reply, such as XGetWindowAttributes, shows up as a failed return value, which the methods
    // below test.
    return 0;
}

// libXext keeps its list of the connections that use the Generic Event
// extension in one record for the whole process, made with the first
// connection and freed with the last, without a lock: connections opened
// and closed on several threads at once lost entries of it (LeakSanitizer:
// 272 bytes in 4 allocations from XextAddDisplay) or crashed in libXext. So
// connections are opened, with their extensions, and closed one at a time.
std::mutex connections;

void prepare_xlib()
{
    // Both settings belong to the process rather than to a connection, so the first client makes
    // them for the clients after it.
    static std::once_flag once;
    std::call_once(once, [] {
        // Tests may drive several programs at once, one connection each.
        XInitThreads();
        XSetErrorHandler(ignore_x_error);
    });
}

// The number of zero bits below the mask: 0xff00 gives 8. A zero mask gives 0, as the loop's first
// test stops it.
int shift_of(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

// Scales one colour of a pixel to 0..255, whatever the width of its mask. With mask 0xf800 the top
// value is 31, so a stored 16 becomes 16 * 255 / 31 = 131. An empty mask gives 0, the divisor 1
// sparing a division by zero.
unsigned channel(unsigned long pixel, unsigned long mask)
{
    const unsigned long value = (pixel & mask) >> shift_of(mask);
    const unsigned long top = mask >> shift_of(mask);
    return unsigned(top == 255 ? value : value * 255 / (top ? top : 1));
}

// Fields that are both given must both match. A window that lacks the property asked for does not
// match; the title is compared whole and with its case.
bool matches(Display *dpy, Window w, const WindowMatch &match)
{
    if (!match.wm_class.empty()) {
        XClassHint hint{};
        if (!XGetClassHint(dpy, w, &hint))
            return false;
        const bool same = (hint.res_class && strcasecmp(hint.res_class, match.wm_class.c_str()) == 0) ||
                          (hint.res_name && strcasecmp(hint.res_name, match.wm_class.c_str()) == 0);
        if (hint.res_class)
            XFree(hint.res_class);
        if (hint.res_name)
            XFree(hint.res_name);
        if (!same)
            return false;
    }
    if (!match.title.empty()) {
        char *name = nullptr;
        const bool named = XFetchName(dpy, w, &name) && name;
        const bool same = named && match.title == name;
        if (name)
            XFree(name);
        if (!same)
            return false;
    }
    return true;
}

} // namespace

bool operator==(const Rgb &a, const Rgb &b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

bool operator==(const Image &a, const Image &b)
{
    // The sizes are compared too, since a 2x3 and a 3x2 picture can hold the same row of pixels.
    return a.w == b.w && a.h == b.h && a.px == b.px;
}

XClient::XClient(const std::string &display)
{
    prepare_xlib();
    if (display.empty())
        return;
    const std::lock_guard<std::mutex> one_at_a_time(connections);
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_)
        return;
    int error_base = 0, major = 0, minor = 0;
    // Without DAMAGE the connection stays usable, but watch() returns false and no event is taken
    // for a redraw.
    if (!XDamageQueryExtension(dpy_, &damage_event_, &error_base))
        damage_event_ = -1;
    int test_event = 0;
    // XTEST is a must, as the key methods press through it; without it the client counts as not
    // connected.
    if (!XTestQueryExtension(dpy_, &test_event, &error_base, &major, &minor)) {
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
        return;
    }
    // Windows that come and go below the root (a program's window, its
    // message boxes) wake a wait.
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    // The server knowing the extension does not mean that it can reach our memory; shared_image()
    // and capture() cope with a refusal later.
    use_shared_ = XShmQueryExtension(dpy_);
    XSync(dpy_, False);
}

XClient::~XClient()
{
    disconnect();
}

// Releasing the keys and detaching the shared memory are requests to the server, so both come
// before the close. The null pointer left behind makes a second call, such as the destructor's
// after an explicit one, do nothing.
void XClient::disconnect()
{
    if (!dpy_)
        return;
    release_keys();
    drop_shared();
    const std::lock_guard<std::mutex> one_at_a_time(connections);
    XCloseDisplay(dpy_);
    dpy_ = nullptr;
}

// ---------------------------------------------------------------------------
// Windows.

std::vector<XWindow> XClient::find_windows(const WindowMatch &match)
{
    std::vector<XWindow> found;
    if (!dpy_)
        return found;
    // A queue makes the search go level by level, which puts top-level windows ahead of those
    // inside them.
    std::deque<Window> todo = {DefaultRootWindow(dpy_)};
    while (!todo.empty()) {
        const Window parent = todo.front();
        todo.pop_front();
        Window root, up, *children = nullptr;
        unsigned int count = 0;
        // A window can go between being queued and being asked for its children; it is then passed
        // over.
        if (!XQueryTree(dpy_, parent, &root, &up, &children, &count))
            continue;
        for (unsigned int i = 0; i < count; i++) {
            XWindowAttributes attributes;
            // Below an unmapped window nothing is viewable, so its whole subtree is skipped.
            if (!XGetWindowAttributes(dpy_, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            if (matches(dpy_, children[i], match))
                found.push_back(children[i]);
            // Children are searched whether or not the parent matched, so a program's window is
            // found inside a window manager's frame too.
            todo.push_back(children[i]);
        }
        if (children)
            XFree(children);
    }
    return found;
}

// Alive means shown: a window that still exists but is unmapped, or lies in an unmapped one, gives
// false.
bool XClient::window_alive(XWindow w)
{
    XWindowAttributes attributes;
    return dpy_ && XGetWindowAttributes(dpy_, w, &attributes) &&
           attributes.map_state == IsViewable;
}

Rect XClient::window_size(XWindow w)
{
    XWindowAttributes attributes;
    if (!dpy_ || !XGetWindowAttributes(dpy_, w, &attributes))
        return {};
    // The origin is the window's own corner, not its place on the screen, so capture() can take
    // this as the part to read. A window that has gone gives 0 x 0, which capture() turns into an
    // empty picture.
    return {0, 0, attributes.width, attributes.height};
}

std::string XClient::window_title(XWindow w)
{
    char *name = nullptr;
    std::string title;
    if (dpy_ && XFetchName(dpy_, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

std::vector<std::string> XClient::window_command(XWindow w)
{
    std::vector<std::string> command;
    char **argv = nullptr;
    int argc = 0;
    if (dpy_ && XGetCommand(dpy_, w, &argv, &argc) && argv) {
        command.assign(argv, argv + argc);
        XFreeStringList(argv);
    }
    return command;
}

bool XClient::takes_close_requests(XWindow w)
{
    Atom *protocols = nullptr;
    int count = 0;
    bool found = false;
    if (!dpy_)
        return false;
    const Atom wanted = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    if (XGetWMProtocols(dpy_, w, &protocols, &count)) {
        for (int i = 0; i < count; i++)
            found = found || protocols[i] == wanted;
        XFree(protocols);
    }
    return found;
}

void XClient::send_close_request(XWindow w)
{
    if (!dpy_)
        return;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server hands the event to the client that created the window.
    XSendEvent(dpy_, w, False, NoEventMask, &event);
    XSync(dpy_, False);
}

void XClient::focus(XWindow w)
{
    if (!dpy_)
        return;
    XRaiseWindow(dpy_, w);
    XWindowAttributes attributes;
    // The pointer goes to the middle of the window, the coordinates being relative to `w`; a
    // window already gone leaves it where it was.
    if (XGetWindowAttributes(dpy_, w, &attributes))
        XWarpPointer(dpy_, None, w, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    // Requests are taken in order: a key sent after this goes to `w`.
    XSync(dpy_, False);
    // This is the window asked for; the server may have refused the focus, which is why key_down()
    // also asks the server who has it.
    focused_ = w;
}

// ---------------------------------------------------------------------------
// Keys.

void XClient::key_down(XWindow w, XKeySym key)
{
    if (!dpy_)
        return;
    Window has = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &has, &revert);
    // The second test makes the first key for a window go through focus() even when the server
    // already gave it the focus, so that it is also raised and under the pointer.
    if (has != w || focused_ != w)
        focus(w);
    key_down(key);
}

void XClient::key_down(XKeySym key)
{
    if (!dpy_)
        return;
    // A key code stands for a key of the keyboard and no modifier is added: a keysym that needs
    // Shift requires the caller to hold Shift down.
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, key), True, CurrentTime);
    XSync(dpy_, False);
    held_.push_back(key);
}

void XClient::key_up(XKeySym key)
{
    if (!dpy_)
        return;
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, key), False, CurrentTime);
    XSync(dpy_, False);
    // Drops every entry of the key, so one release settles several presses of it.
    held_.erase(std::remove(held_.begin(), held_.end(), key), held_.end());
}

void XClient::release_keys()
{
    // Goes through a copy, because key_up() erases from held_ during the loop.
    for (XKeySym key : std::vector<XKeySym>(held_))
        key_up(key);
}

// ---------------------------------------------------------------------------
// Pixels.

Image XClient::capture(XWindow w)
{
    return capture(w, window_size(w));
}

namespace {

// Copies an X image of 24-bit colour into `img`, each pixel 0xRRGGBB.
void copy_pixels(const XImage *ximage, Image *img)
{
    // Only this layout has the bytes of a 0xRRGGBB number on a little-endian machine and can be
    // copied whole; others go pixel by pixel through their masks.
    const bool packed = ximage->bits_per_pixel == 32 && ximage->red_mask == 0xff0000 &&
                        ximage->green_mask == 0xff00 && ximage->blue_mask == 0xff &&
                        ximage->byte_order == LSBFirst;
    img->px.resize(std::size_t(img->w) * img->h);
    for (int y = 0; y < img->h; y++) {
        std::uint32_t *row = &img->px[std::size_t(y) * img->w];
        if (packed) {
            // Row by row, since a row of the X image may be padded beyond its w * 4 bytes.
            std::memcpy(row, ximage->data + std::size_t(y) * ximage->bytes_per_line,
                        std::size_t(img->w) * 4);
            // The fourth byte carries no colour and may hold anything; cleared, it cannot make
            // equal pictures compare as different.
            for (int x = 0; x < img->w; x++)
                row[x] &= 0xffffff;
        } else {
            for (int x = 0; x < img->w; x++) {
                const unsigned long p = XGetPixel(const_cast<XImage *>(ximage), x, y);
                row[x] = (channel(p, ximage->red_mask) << 16) |
                         (channel(p, ximage->green_mask) << 8) | channel(p, ximage->blue_mask);
            }
        }
    }
}

} // namespace

// Pixels are read into memory shared with the X server (MIT-SHM) where it
// allows, which spares copying every picture through the socket: a reading
// per redraw then costs a fraction of a millisecond.
struct XClient::Shared {
    XShmSegmentInfo info{};
    // Set only once the segment is attached, so drop_shared() takes null to mean that there is
    // nothing to detach.
    XImage *image = nullptr;
    Visual *visual = nullptr;
    int depth = 0;
};

void XClient::drop_shared()
{
    if (!shared_)
        return;
    if (shared_->image) {
        // The server lets go first, and the sync waits until it has; only then is our own mapping
        // removed.
        XShmDetach(dpy_, &shared_->info);
        XSync(dpy_, False);
        XDestroyImage(shared_->image);
        shmdt(shared_->info.shmaddr);
    }
    delete shared_;
    shared_ = nullptr;
}

// Keeps one image and reuses it while visual, depth and size stay the same; another size means a
// new segment. The image remains owned by shared_, so callers must not destroy it. A failure here
// switches sharing off for the rest of the connection, and capture() reads through the socket.
XImage *XClient::shared_image(void *visual_pointer, int depth, int w, int h)
{
    if (!use_shared_)
        return nullptr;
    Visual *visual = static_cast<Visual *>(visual_pointer);
    if (shared_ && shared_->image && shared_->visual == visual && shared_->depth == depth &&
        shared_->image->width == w && shared_->image->height == h)
        return shared_->image;
    drop_shared();
    shared_ = new Shared;
    shared_->visual = visual;
    shared_->depth = depth;
    XImage *image = XShmCreateImage(dpy_, visual, depth, ZPixmap, nullptr, &shared_->info, w, h);
    if (!image) {
        use_shared_ = false;
        return nullptr;
    }
    shared_->info.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * h, IPC_CREAT | 0600);
    if (shared_->info.shmid < 0) {
        XDestroyImage(image);
        use_shared_ = false;
        return nullptr;
    }
    shared_->info.shmaddr = image->data = static_cast<char *>(shmat(shared_->info.shmid, nullptr, 0));
    // The server writes the pixels into the segment, so it needs more than read access.
    shared_->info.readOnly = False;
    const bool attached = image->data != reinterpret_cast<char *>(-1) && XShmAttach(dpy_, &shared_->info);
    // The server must have handled the attach before the segment is marked for removal below.
    XSync(dpy_, False);
    // Removed now, the segment goes when both sides have let go of it.
    shmctl(shared_->info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (image->data != reinterpret_cast<char *>(-1))
            shmdt(image->data);
        image->data = nullptr;
        XDestroyImage(image);
        use_shared_ = false;
        return nullptr;
    }
    shared_->image = image;
    return image;
}

Image XClient::capture(XWindow w, const Rect &part)
{
    Image img;
    XWindowAttributes attributes;
    if (!dpy_ || part.w <= 0 || part.h <= 0 || !XGetWindowAttributes(dpy_, w, &attributes))
        return img;
    img.w = part.w;
    img.h = part.h;
    if (XImage *image = shared_image(attributes.visual, attributes.depth, part.w, part.h)) {
        // This waits for the server's answer. If it fails, the plain XGetImage below is tried for
        // the same part.
        if (XShmGetImage(dpy_, w, image, part.x, part.y, AllPlanes)) {
            copy_pixels(image, &img);
            return img;
        }
    }
    XImage *ximage = XGetImage(dpy_, w, part.x, part.y, part.w, part.h, AllPlanes, ZPixmap);
    // Not `img`, which already has its width and height: a size without pixels would mislead
    // pixel().
    if (!ximage)
        return {};
    copy_pixels(ximage, &img);
    XDestroyImage(ximage);
    return img;
}

bool XClient::watch(XWindow w)
{
    if (!dpy_ || damage_event_ < 0)
        return false;
    // A second damage object on the same window would count each redraw twice.
    for (const auto &[window, damage] : damages_)
        if (window == w)
            return true;
    // Its title and other properties changing wake a wait too.
    XSelectInput(dpy_, w, StructureNotifyMask | PropertyChangeMask);
    // Reports once when the damaged area stops being empty, then keeps quiet until read_events()
    // subtracts it.
    const Damage damage = XDamageCreate(dpy_, w, XDamageReportNonEmpty);
    damages_.emplace_back(w, damage);
    XSync(dpy_, False);
    return true;
}

void XClient::read_events()
{
    // Drains the queue without blocking. XPending returns 0 only after flushing our requests, so
    // the subtractions made in the loop have been sent before wait_for_news() sleeps.
    while (XPending(dpy_)) {
        XEvent event;
        XNextEvent(dpy_, &event);
        // Any event counts as news; only damage reports count as redraws.
        news_ = true;
        if (event.type != damage_event_ + XDamageNotify)
            continue;
        const auto *notify = reinterpret_cast<const XDamageNotifyEvent *>(&event);
        // Taken back at once, so the next redraw reports again.
        XDamageSubtract(dpy_, notify->damage, None, None);
        redraws_++;
    }
}

bool XClient::take_news()
{
    if (dpy_)
        read_events();
    const bool news = news_;
    news_ = false;
    return news;
}

void XClient::wait_for_news(double seconds, int extra_fd)
{
    if (!dpy_)
        return;
    // Xlib may already have moved events from the socket into its own queue, where poll() would
    // not see them.
    read_events();
    // News stays until take_news() collects it, so a loop that waits without taking it never
    // sleeps.
    if (news_)
        return;
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {extra_fd, POLLIN, 0}};
    // Rounded up, so 0.0004 s waits 1 ms instead of spinning at 0; a negative time becomes 0, as
    // poll() would take it to mean for ever. Without an `extra_fd` only the first entry is polled.
    poll(fds, extra_fd >= 0 ? 2 : 1, std::max(0, (int)std::ceil(seconds * 1000)));
    read_events();
}
