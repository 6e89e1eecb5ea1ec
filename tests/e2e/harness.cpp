// harness.cpp - see harness.h.
#include "harness.h"

#include <X11/Xlib.h>

#include "headless.h"
#include "menu.h"
#include "png_writer.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;

// The X server converts the game's 6-bit palette to 8-bit channels; allow
// for rounding either way.
constexpr int COLOUR_TOLERANCE = 4;

std::string read_whole_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                remove_tree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

void make_dirs(const std::string &path)
{
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
}

// Allegro's digital driver reads its rate and sample size from here; 8-bit
// samples at the stream's own rate keep each stream value visible in the
// captured output.
constexpr const char *ALLEGRO_CONFIG = "[sound]\nsound_freq = 11025\nsound_bits = 8\n";

std::string asound_config(SoundDevice sound, const std::string &capture_path)
{
    switch (sound) {
    case SoundDevice::capture:
        return "pcm.!default { type file; slave.pcm \"null\"; file \"" + capture_path +
               "\"; format \"raw\" }\n";
    case SoundDevice::silent:
        return "pcm.!default { type null }\n";
    case SoundDevice::none:
        // A card that no machine has, so the test means the same everywhere.
        return "pcm.!default { type hw; card 99 }\nctl.!default { type hw; card 99 }\n";
    }
    return "";
}

// The game and its message program may be torn down from any test, even one
// whose assertions failed half-way; errors of a window that has just gone
// must not end the test program.
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

int shift_of(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

unsigned char channel(unsigned long pixel, unsigned long mask)
{
    const unsigned long value = (pixel & mask) >> shift_of(mask);
    const unsigned long top = mask >> shift_of(mask);
    return (unsigned char)(top == 255 ? value : value * 255 / (top ? top : 1));
}

std::string env_or(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return (value && *value) ? value : fallback;
}

} // namespace

// ---------------------------------------------------------------------------
// The game process.

std::string read_file_bytes(const std::string &path)
{
    return read_whole_file(path);
}

std::string build_file(const std::string &name)
{
    return std::string(ZORVANTS_GAME_DIR) + "/" + name;
}

GameProcess::GameProcess(const GameSetup &setup)
{
    std::string pattern = env_or("TMPDIR", "/tmp") + "/zorvants-e2e-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return;
    root_ = buffer.data();
    work_ = root_ + "/work";
    home_ = root_ + "/home";
    mkdir(work_.c_str(), 0755);
    mkdir(home_.c_str(), 0755);
    for (const std::string &name : setup.datafiles)
        if (symlink(build_file(name).c_str(), (work_ + "/" + name).c_str()) != 0)
            std::perror("symlink");
    for (const auto &[name, content] : setup.files)
        write_file(work_ + "/" + name, content);
    if (setup.prepare)
        setup.prepare(work_);
    // The other user reaches the home and working directories through here.
    if (setup.run_as >= 0)
        chmod(root_.c_str(), 0755);
    write_file(home_ + "/.asoundrc", asound_config(setup.sound, sound_file()));
    write_file(home_ + "/.allegrorc", ALLEGRO_CONFIG);

    const std::string out_path = root_ + "/stdout";
    const std::string err_path = root_ + "/stderr";
    // ASan's own options are kept; leak reports are filtered only for the
    // X and sound libraries the game does not own (lsan.supp).
    // Full stacks on allocation let leak reports name the library call an
    // unloaded driver module allocated under.
    std::string asan = env_or("ASAN_OPTIONS", "");
    asan += std::string(asan.empty() ? "" : ":") + "fast_unwind_on_malloc=0";
    std::string lsan = env_or("LSAN_OPTIONS", "");
    lsan += std::string(lsan.empty() ? "" : ":") + "suppressions=" + ZORVANTS_LSAN_SUPPRESSIONS +
            ":print_suppressions=0";

    // Another build of the game (an installed or modified one) can be put to
    // the same tests.
    const std::string game = env_or("ZORVANTS_E2E_GAME", ZORVANTS_GAME);

    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        if (chdir(work_.c_str()) != 0)
            _exit(126);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("HOME", home_.c_str(), 1);
        setenv("LSAN_OPTIONS", lsan.c_str(), 1);
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        unsetenv("ALLEGRO");
        unsetenv("ALSA_CONFIG_PATH");
        if (setup.no_display)
            unsetenv("DISPLAY");
        if (setup.run_as >= 0 && (setgroups(0, nullptr) != 0 || setgid(setup.run_as) != 0 ||
                                  setuid(setup.run_as) != 0))
            _exit(125);
        execl(game.c_str(), game.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid_ > 0)
        setpgid(pid_, pid_);
}

GameProcess::~GameProcess()
{
    if (pid_ > 0 && !status_) {
        // The whole group: the game and any message box it started.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (!root_.empty() && env_or("ZORVANTS_E2E_KEEP", "").empty())
        remove_tree(root_);
}

std::string GameProcess::sound_file() const
{
    return root_ + "/sound.raw";
}

std::string GameProcess::stderr_text() const
{
    return read_whole_file(root_ + "/stderr");
}

bool GameProcess::running()
{
    if (pid_ <= 0 || status_)
        return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return done == 0;
}

std::optional<int> GameProcess::wait_exit(double seconds)
{
    wait_until([this] { return !running(); }, seconds);
    return status_;
}

std::optional<std::string> GameProcess::message_text()
{
    if (pid_ <= 0)
        return std::nullopt;
    DIR *proc = opendir("/proc");
    if (!proc)
        return std::nullopt;
    std::optional<std::string> text;
    while (dirent *entry = readdir(proc)) {
        const pid_t child = (pid_t)std::atoi(entry->d_name);
        if (child <= 0)
            continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        // stat: pid (comm) state ppid ...
        const std::string stat = read_whole_file(dir + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos)
            continue;
        const std::string comm = stat.substr(stat.find('(') + 1, paren - stat.find('(') - 1);
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &ppid) != 2)
            continue;
        if (ppid != pid_ || comm != "xmessage" || state == 'Z')
            continue;
        // The message is the last argument of the box's command line.
        const std::string cmdline = read_whole_file(dir + "/cmdline");
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t i = 0; i < cmdline.size(); i++)
            if (cmdline[i] == '\0') {
                args.push_back(cmdline.substr(start, i - start));
                start = i + 1;
            }
        // The library ends every message with a newline of its own.
        if (!args.empty())
            text = args.back().substr(0, args.back().find_last_not_of("\n") + 1);
    }
    closedir(proc);
    return text;
}

// ---------------------------------------------------------------------------
// Timing.

void sleep_seconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double now_seconds()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

bool wait_until(const std::function<bool()> &done, double seconds, double step)
{
    const double end = now_seconds() + seconds;
    for (;;) {
        if (done())
            return true;
        if (now_seconds() >= end)
            return false;
        sleep_seconds(step);
    }
}

// ---------------------------------------------------------------------------
// The X server.

bool operator==(const Rgb &a, const Rgb &b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

XSession::XSession()
{
    XSetErrorHandler(ignore_x_error);
    dpy_ = XOpenDisplay(nullptr);
}

XSession::~XSession()
{
    if (!dpy_)
        return;
    for (XKeySym key : std::vector<XKeySym>(held_))
        key_up(key);
    XSync(dpy_, False);
    XCloseDisplay(dpy_);
}

std::vector<Window> XSession::find_windows(const char *wm_class)
{
    std::vector<Window> found;
    Window root_return, parent;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_return, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; i++) {
        XClassHint hint{};
        if (!XGetClassHint(dpy_, children[i], &hint))
            continue;
        const bool match = (hint.res_class && strcasecmp(hint.res_class, wm_class) == 0) ||
                           (hint.res_name && strcasecmp(hint.res_name, wm_class) == 0);
        if (hint.res_class)
            XFree(hint.res_class);
        if (hint.res_name)
            XFree(hint.res_name);
        XWindowAttributes attributes;
        if (match && XGetWindowAttributes(dpy_, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

bool XSession::window_alive(Window w)
{
    XWindowAttributes attributes;
    XSync(dpy_, False);
    return XGetWindowAttributes(dpy_, w, &attributes) && attributes.map_state == IsViewable;
}

void XSession::focus(Window w)
{
    XRaiseWindow(dpy_, w);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(dpy_, w, &attributes))
        XWarpPointer(dpy_, None, w, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
    sleep_seconds(0.05);
}

void XSession::key_down(KeySym key)
{
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, key), True, CurrentTime);
    XFlush(dpy_);
    held_.push_back(key);
}

void XSession::key_up(KeySym key)
{
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, key), False, CurrentTime);
    XFlush(dpy_);
    held_.erase(std::remove(held_.begin(), held_.end(), key), held_.end());
}

void XSession::hold_keys(const std::vector<KeySym> &keys, double seconds)
{
    for (KeySym key : keys)
        key_down(key);
    sleep_seconds(seconds);
    for (KeySym key : keys)
        key_up(key);
    XSync(dpy_, False);
    sleep_seconds(0.1);
}

Image XSession::capture(Window w)
{
    Image img;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy_, w, &attributes))
        return img;
    XImage *ximage =
        XGetImage(dpy_, w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!ximage)
        return img;
    img.w = attributes.width;
    img.h = attributes.height;
    img.px.resize(img.w * img.h);
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            const unsigned long pixel = XGetPixel(ximage, x, y);
            img.px[y * img.w + x] = {channel(pixel, ximage->red_mask),
                                     channel(pixel, ximage->green_mask),
                                     channel(pixel, ximage->blue_mask)};
        }
    XDestroyImage(ximage);
    return img;
}

// ---------------------------------------------------------------------------
// What the game's pictures should be.

const GameArt *game_art()
{
    static GameArt art;
    static bool tried = false;
    if (tried)
        return art.data ? &art : nullptr;
    tried = true;
    start_headless_allegro();
    art.data = load_datafile(build_file("data.dat").c_str());
    if (!art.data)
        return nullptr;
    int count = 0;
    while (art.data[count].type != DAT_END)
        count++;
    if (count < 4 || art.data[0].type != DAT_BITMAP || art.data[1].type != DAT_FONT ||
        art.data[2].type != DAT_BITMAP || art.data[3].type != DAT_PALETTE) {
        unload_datafile(art.data);
        art.data = nullptr;
        return nullptr;
    }
    std::memcpy(art.palette, art.data[3].dat, sizeof(PALETTE));
    art.font = static_cast<FONT *>(art.data[1].dat);
    BITMAP *title = static_cast<BITMAP *>(art.data[2].dat);
    art.title_height = title->h;
    BITMAP *background = static_cast<BITMAP *>(art.data[0].dat);
    art.round_backdrop = create_bitmap_ex(8, SCREEN_WIDTH, SCREEN_HEIGHT);
    stretch_blit(background, art.round_backdrop, 0, 0, background->w, background->h, 0, 0,
                 SCREEN_WIDTH, SCREEN_HEIGHT);
    art.menu_backdrop = create_bitmap_ex(8, SCREEN_WIDTH, SCREEN_HEIGHT);
    clear_to_color(art.menu_backdrop, 33);
    draw_sprite(art.menu_backdrop, title, 50, 50);
    return &art;
}

Rgb palette_rgb(const GameArt &art, int index)
{
    const RGB &c = art.palette[index & 255];
    return {(unsigned char)(c.r * 255 / 63), (unsigned char)(c.g * 255 / 63),
            (unsigned char)(c.b * 255 / 63)};
}

namespace {

bool near_rgb(const Rgb &a, const Rgb &b)
{
    return std::abs(a.r - b.r) <= COLOUR_TOLERANCE && std::abs(a.g - b.g) <= COLOUR_TOLERANCE &&
           std::abs(a.b - b.b) <= COLOUR_TOLERANCE;
}

// Counts pixels of `img` in the rectangle at (x0, y0) that differ from the
// same pixels of `expected` (an 8-bit bitmap placed at (x0, y0)).
int count_mismatch(const Image &img, const GameArt &art, BITMAP *expected, int x0, int y0)
{
    if (x0 < 0 || y0 < 0 || x0 + expected->w > img.w || y0 + expected->h > img.h)
        return -1;
    int wrong = 0;
    for (int y = 0; y < expected->h; y++)
        for (int x = 0; x < expected->w; x++)
            if (!near_rgb(img.at(x0 + x, y0 + y), palette_rgb(art, expected->line[y][x])))
                wrong++;
    return wrong;
}

} // namespace

bool shows(const GameArt &art, const Rgb &pixel, int index)
{
    return near_rgb(pixel, palette_rgb(art, index));
}

int text_mismatch(const Image &img, const GameArt &art, BITMAP *backdrop, const std::string &text,
                  int x, int y, Align align, int colour)
{
    const int length = text_length(art.font, text.c_str());
    const int height = text_height(art.font);
    if (length <= 0 || height <= 0)
        return -1;
    const int x0 = align == Align::left ? x : align == Align::centre ? x - length / 2 : x - length;
    if (x0 < 0 || y < 0 || x0 + length > backdrop->w || y + height > backdrop->h)
        return -1;
    BITMAP *expected = create_bitmap_ex(8, length, height);
    blit(backdrop, expected, x0, y, 0, 0, length, height);
    textout_ex(expected, art.font, text.c_str(), 0, 0, colour, -1);
    // A text that would not show against its backdrop cannot be told apart
    // from its absence.
    bool visible = false;
    for (int j = 0; j < height && !visible; j++)
        for (int i = 0; i < length && !visible; i++)
            visible = !near_rgb(palette_rgb(art, expected->line[j][i]),
                                palette_rgb(art, getpixel(backdrop, x0 + i, y + j)));
    const int wrong = visible ? count_mismatch(img, art, expected, x0, y) : -1;
    destroy_bitmap(expected);
    return wrong;
}

std::optional<MenuView> read_menu(const Image &img, const GameArt &art)
{
    if (img.w != SCREEN_WIDTH || img.h != SCREEN_HEIGHT)
        return std::nullopt;
    MenuView view;
    static const char *const entries[] = {"[ 2 Players ]",         "[ Player vs Vexia ]",
                                          "[ Player vs Quillane ]", "[ Vexia vs Quillane ]",
                                          nullptr,                  "[ Exit ]"};
    for (int i = 0; i < 6; i++) {
        const int y = art.title_height + 50 + 30 * i;
        bool found = false;
        if (i == 4) {
            for (int volume = 0; volume <= 255 && !found; volume++) {
                const std::string text = "[ Sound: " + std::to_string(volume) + " ]";
                for (int colour : {80, 50}) {
                    if (text_mismatch(img, art, art.menu_backdrop, text, 320, y, Align::centre,
                                      colour) == 0) {
                        found = true;
                        view.volume = volume;
                        if (colour == 80)
                            view.selected = view.selected < 0 ? i : 99;
                        break;
                    }
                }
            }
        } else {
            for (int colour : {80, 50}) {
                if (text_mismatch(img, art, art.menu_backdrop, entries[i], 320, y, Align::centre,
                                  colour) == 0) {
                    found = true;
                    if (colour == 80)
                        view.selected = view.selected < 0 ? i : 99;
                    break;
                }
            }
        }
        if (!found)
            return std::nullopt;
    }
    if (view.selected < 0 || view.selected > 5)
        return std::nullopt;
    return view;
}

std::optional<int> read_clock(const Image &img, const GameArt &art)
{
    if (img.w != SCREEN_WIDTH || img.h != SCREEN_HEIGHT)
        return std::nullopt;
    // Everything between the two bars is compared, so a shorter number cannot
    // match inside a longer one.
    const int x0 = 271, x1 = 369;
    const int height = text_height(art.font);
    BITMAP *expected = create_bitmap_ex(8, x1 - x0 + 1, height);
    std::optional<int> clock;
    for (int value = 60; value >= -10 && !clock; value--) {
        blit(art.round_backdrop, expected, x0, 20, 0, 0, expected->w, expected->h);
        textprintf_centre_ex(expected, art.font, 320 - x0, 0, 58, -1, "%d", value);
        if (count_mismatch(img, art, expected, x0, 20) == 0)
            clock = value;
    }
    destroy_bitmap(expected);
    return clock;
}

std::optional<int> read_health(const Image &img, const GameArt &art, int side)
{
    if (img.w != SCREEN_WIDTH || img.h != SCREEN_HEIGHT)
        return std::nullopt;
    const int left = side == 0 ? 20 : SCREEN_WIDTH - 270;
    const int right = side == 0 ? 270 : SCREEN_WIDTH - 20;
    BITMAP *expected = create_bitmap_ex(8, right - left + 1, 21);
    std::optional<int> health;
    for (int h = 100; h >= 0 && !health; h--) {
        // Drawn as the game draws it, in bar-local coordinates.
        rectfill(expected, 0, 0, right - left, 20, 58);
        if (side == 0)
            rectfill(expected, 0, 0, (int)(20 + 2.5 * h) - left, 20, 78);
        else
            rectfill(expected, right - left, 0, (int)((SCREEN_WIDTH - 20) - 2.5 * h) - left, 20,
                     78);
        rect(expected, 0, 0, right - left, 20, 0);
        if (count_mismatch(img, art, expected, left, 20) == 0)
            health = h;
    }
    destroy_bitmap(expected);
    return health;
}

int changed_pixels(const Image &img, const GameArt &art, int x0, int y0, int x1, int y1)
{
    int changed = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (!shows(art, img.at(x, y), getpixel(art.round_backdrop, x, y)))
                changed++;
    return changed;
}

bool save_screenshot(const Image &img, const GameArt &art, const std::string &name)
{
    if (img.w <= 0 || img.h <= 0)
        return false;
    BITMAP *bmp = create_bitmap_ex(8, img.w, img.h);
    std::map<unsigned, int> nearest;
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            const Rgb &p = img.at(x, y);
            const unsigned key = (p.r << 16) | (p.g << 8) | p.b;
            auto found = nearest.find(key);
            if (found == nearest.end()) {
                int best = 0, best_distance = 1 << 30;
                for (int i = 0; i < PAL_SIZE; i++) {
                    const Rgb c = palette_rgb(art, i);
                    const int distance = (c.r - p.r) * (c.r - p.r) + (c.g - p.g) * (c.g - p.g) +
                                         (c.b - p.b) * (c.b - p.b);
                    if (distance < best_distance) {
                        best = i;
                        best_distance = distance;
                    }
                }
                found = nearest.emplace(key, best).first;
            }
            bmp->line[y][x] = (unsigned char)found->second;
        }
    make_dirs(ZORVANTS_E2E_OUTPUT_DIR);
    bool ok = save_png((std::string(ZORVANTS_E2E_OUTPUT_DIR) + "/" + name).c_str(), bmp,
                       art.palette) == 1;
    if (env_or("ZORVANTS_WRITE_SCREENSHOTS", "") == "1") {
        const std::string docs = std::string(ZORVANTS_SOURCE_DIR) + "/docs/images";
        make_dirs(docs);
        ok = save_png((docs + "/" + name).c_str(), bmp, art.palette) == 1 && ok;
    }
    destroy_bitmap(bmp);
    return ok;
}

// ---------------------------------------------------------------------------
// Playing.

bool attach(Player &p, double seconds)
{
    size_t count = 0;
    const bool found = wait_until(
        [&] {
            const std::vector<Window> windows = p.x.find_windows("allegro");
            count = windows.size();
            if (count == 1)
                p.window = windows[0];
            return count == 1 || !p.game.running();
        },
        seconds);
    if (count > 1)
        ADD_FAILURE() << count << " game windows on the display: another game is running on it";
    if (!found || !p.window)
        return false;
    p.x.focus(p.window);
    return true;
}

bool wait_for_screen(Player &p, const std::function<bool(const Image &)> &check, double seconds,
                     Image *last)
{
    Image img;
    const bool seen = wait_until(
        [&] {
            img = p.x.capture(p.window);
            return check(img) || !p.game.running();
        },
        seconds);
    const bool ok = seen && check(img);
    if (last)
        *last = img;
    return ok;
}

std::optional<MenuView> wait_for_menu(Player &p, double seconds, Image *last)
{
    const GameArt *art = game_art();
    std::optional<MenuView> view;
    wait_for_screen(
        p,
        [&](const Image &img) {
            view = read_menu(img, *art);
            return view.has_value();
        },
        seconds, last);
    return view;
}

std::optional<int> wait_for_round(Player &p, double seconds, Image *first)
{
    const GameArt *art = game_art();
    std::optional<int> clock;
    wait_for_screen(
        p, [&](const Image &img) { return (clock = read_clock(img, *art)).has_value(); }, seconds,
        first);
    return clock;
}

bool select_entry(Player &p, int entry)
{
    for (int step = 0; step < 12; step++) {
        const std::optional<MenuView> view = wait_for_menu(p, 5);
        if (!view)
            return false;
        if (view->selected == entry)
            return true;
        const int down = (entry - view->selected + 6) % 6;
        const bool go_down = down <= 3;
        const int expect = (view->selected + (go_down ? 1 : 5)) % 6;
        p.x.tap(go_down ? XK_Down : XK_Up);
        const GameArt *art = game_art();
        if (!wait_for_screen(
                p,
                [&](const Image &img) {
                    const std::optional<MenuView> now = read_menu(img, *art);
                    return now && now->selected == expect;
                },
                3))
            return false;
    }
    return false;
}

std::optional<std::string> dismiss_message(Player &p, double seconds)
{
    std::optional<std::string> text;
    Window box = 0;
    wait_until(
        [&] {
            text = p.game.message_text();
            const std::vector<Window> boxes = p.x.find_windows("xmessage");
            box = boxes.empty() ? 0 : boxes[0];
            return (text && box) || !p.game.running();
        },
        seconds);
    if (!text || !box)
        return std::nullopt;
    p.x.focus(box);
    p.x.tap(XK_Return);
    if (!wait_until([&] { return !p.x.window_alive(box); }, 5)) {
        // The press may have come before the box took the focus; once more.
        p.x.focus(box);
        p.x.tap(XK_Return);
        if (!wait_until([&] { return !p.x.window_alive(box); }, 5))
            return std::nullopt;
    }
    return text;
}

void leave_through_exit(Player &p, double seconds)
{
    p.x.focus(p.window);
    ASSERT_TRUE(select_entry(p, MENU_EXIT));
    p.x.tap(XK_Return);
    const std::optional<int> status = p.game.wait_exit(seconds);
    ASSERT_TRUE(status) << "the game did not end after Exit";
    EXPECT_EQ(*status, 0) << p.game.stderr_text();
    expect_no_sanitizer_report(p.game);
}

void expect_fatal_box(Player &p, const std::string &text, double seconds)
{
    const std::optional<std::string> shown = dismiss_message(p, seconds);
    ASSERT_TRUE(shown) << "no message box; stderr: " << p.game.stderr_text();
    EXPECT_EQ(*shown, text);
    const std::optional<int> status = p.game.wait_exit(15);
    ASSERT_TRUE(status) << "the game did not end after the box";
    EXPECT_EQ(*status, 1);
    expect_no_sanitizer_report(p.game);
}

// ---------------------------------------------------------------------------

void GameTest::SetUp()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "DISPLAY is not set: the game needs an X server (scripts/test.sh starts one)";
    for (const char *name : {"data.dat", "vexia.dat", "quillane.dat"})
        ASSERT_EQ(access(build_file(name).c_str(), R_OK), 0)
            << build_file(name) << " is missing: build the art generator first";
    art = game_art();
    ASSERT_NE(art, nullptr) << "data.dat of the build cannot be read";
}

void expect_no_sanitizer_report(const GameProcess &game)
{
    const std::string errors = game.stderr_text();
    for (const char *report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(errors.find(report), std::string::npos) << errors;
}
