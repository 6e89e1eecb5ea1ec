// main.cpp - the headless match runner: plays rounds with the game's own
// logic and drawing but no window and no timers, and prints one line per
// round. Same arguments, same output, byte for byte.
#include "datafile.h"
#include "headless_match.h"
#include "match.h"
#include "platform/platform.h"
#include "round.h"
#include "startup.h"
#include "timers.h"

#include "platform/tools.h"

#include <allegro.h>

// Pictures (--frames, --gif) need libpng and ImageMagick: the build defines
// ZORVANTS_RUNNER_PICTURES where it has them. Without, the runner plays,
// traces and shows rounds.
#if defined(ZORVANTS_RUNNER_PICTURES)
#include "png_writer.h"
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char usage_text[] = R"(Usage: zorvants-runner [option]...
Plays rounds of ZORVANTS with the game's own logic and drawing, one logic
tick at a time, with no window and no timers, and prints one line per round:
  round N: winner NAME, health FIRST SECOND, ticks T, clock C, trace HASH
(NAME is "none" for equal health; the trace is a hash of every tick's state.)
The datafiles are read from the working directory, as the game reads them.

  --mode MODE      who drives Vexia (first) and Quillane (second):
                   cpu-cpu (the default), keys-cpu, cpu-keys, keys-keys
  --rounds N       rounds to play (1); each is set up as the menu sets up a
                   match, so it starts from what the round before left
  --keys FILE      key script for the keyboard-driven sides ("-": standard input)
  --data DIR       read data.dat, vexia.dat and quillane.dat from DIR
  --frames DIR     write frames as PNG files DIR/roundR-tickTTTTT.png
  --gif FILE       write an animated GIF of the first round (ImageMagick),
                   each frame shown for exactly as long as the ticks it
                   stands for (viewers slow down the 1/60 s frames of
                   --every 1: keep --every 2 or more for a GIF)
  --every N        keep every Nth frame for --frames and --gif (1)
  --gif-seconds S  only the first S seconds of the round in the GIF (all)
  --gif-scale PCT  size of the GIF against the screen, in percent (50)
  --trace FILE     write every tick's state as text, one line a tick
  --literal        draw every frame the long way (each stretch redone)
  --window         draw into a real 640x480 window (an X display is needed)
                   and report the frames per second of drawing and showing
  --help           show this text

With pictures asked for, a frame is drawn after every tick, as a game that
draws once per tick would; the aura turns one step per drawn frame.

Key script: one line per change, "TICK SIDE KEY...". From logic tick TICK
of a round on (the first tick of every round is 0; ticks never go down),
SIDE holds exactly the KEYs named and nothing else, until its next line.
  SIDE  1 (Vexia's keys) or 2 (Quillane's keys); a side driven by the
        computer reads no keys, so a script that gives it keys is refused
  KEY   up down left right punch1 punch2 kick1 kick2 block, or none;
        left and right are screen directions, punch1 and kick1 the hard ones
"TICK esc" holds Escape, which ends the round after that tick ("esc none"
lets it go). "#" starts a comment. Example, Vexia's special move:
  0 1 right         # walk towards Quillane
  40 1 down right   # arm the special move
  41 1 right punch1 # forward and hard punch on the very next tick
  42 1 none
)";

struct OPTIONS {
    int mode = MODE_VEXIA_VS_QUILLANE;
    int rounds = 1;
    const char *keys = nullptr;
    const char *data_dir = nullptr;
    std::string frames_dir; // made absolute before --data changes directory
    std::string gif;
    int every = 1;
    int gif_seconds = 0;
    int gif_scale = 50;
    const char *trace = nullptr;
    int literal = 0;
    int window = 0;
};

[[noreturn]] void fail_usage(const char *message)
{
    std::fprintf(stderr, "zorvants-runner: %s\nTry 'zorvants-runner --help'.\n", message);
    std::exit(2);
}

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "zorvants-runner: %s\n", message.c_str());
    std::exit(1);
}

// Where the frames of one round go, and how long drawing them took.
struct FRAME_SINK {
    const OPTIONS *options;
    const RGB *palette;
    int round_number;
    std::vector<std::string> gif_frames;
    long frames_drawn;
    double seconds_drawing;
};

#if defined(ZORVANTS_RUNNER_PICTURES)
// The GIF's frames wait in a directory of their own until ImageMagick joins
// them; nothing of them may outlive the run, however it ends (about 260 MB
// for a whole round). A stop signal is noted and acted on between ticks and
// while ImageMagick runs, where the frames can be removed safely.
std::string gif_frames_dir;

void remove_gif_frames()
{
    if (gif_frames_dir.empty())
        return;
    std::error_code ec;
    fs::remove_all(gif_frames_dir, ec);
    gif_frames_dir.clear();
}
#endif

// Ends the run as a stop signal would have, its frames removed first. The
// signals are caught only while frames wait: otherwise one ends the run as
// it comes.
void stop_if_signalled()
{
    const int signal_number = caught_stop_signal();
    if (!signal_number)
        return;
#if defined(ZORVANTS_RUNNER_PICTURES)
    remove_gif_frames();
#endif
    std::fflush(stdout);
    end_by_signal(signal_number);
}

int parse_count(const char *text, int lowest, const char *option)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || !*text || *end || value < lowest || value > 1000000)
        fail_usage((std::string(option) + " needs a whole number from " +
                    std::to_string(lowest))
                       .c_str());
    return static_cast<int>(value);
}

int parse_mode(const char *name)
{
    const int mode = find_fight_mode(name);
    if (mode < 0) {
        std::string names;
        for (const FIGHT_MODE &m : fight_modes)
            names += std::string(names.empty() ? "" : ", ") + m.name;
        fail_usage(("--mode is one of " + names).c_str());
    }
    return mode;
}

OPTIONS parse_options(int argc, char **argv)
{
    OPTIONS o;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        }
        if (arg == "--literal") {
            o.literal = 1;
            continue;
        }
        if (arg == "--window") {
            o.window = 1;
            continue;
        }
        if (i + 1 >= argc)
            fail_usage(("unknown option or missing value: " + arg).c_str());
        const char *value = argv[++i];
        if (arg == "--mode")
            o.mode = parse_mode(value);
        else if (arg == "--rounds")
            o.rounds = parse_count(value, 1, "--rounds");
        else if (arg == "--keys")
            o.keys = value;
        else if (arg == "--data")
            o.data_dir = value;
#if defined(ZORVANTS_RUNNER_PICTURES)
        else if (arg == "--frames" && *value)
            o.frames_dir = value;
        else if (arg == "--gif" && *value)
            o.gif = value;
#else
        else if (arg == "--frames" || arg == "--gif")
            fail_usage((arg + " is not in this build: it writes PNG files with libpng").c_str());
#endif
        else if (arg == "--every")
            o.every = parse_count(value, 1, "--every");
        else if (arg == "--gif-seconds")
            o.gif_seconds = parse_count(value, 1, "--gif-seconds");
        else if (arg == "--gif-scale")
            o.gif_scale = parse_count(value, 1, "--gif-scale");
        else if (arg == "--trace")
            o.trace = value;
        else if (arg == "--frames" || arg == "--gif")
            fail_usage((arg + " needs a name, not an empty one").c_str());
        else
            fail_usage(("unknown option: " + arg).c_str());
    }
    return o;
}

KEY_SCRIPT read_script(const char *path)
{
    KEY_SCRIPT script;
    std::FILE *in = std::strcmp(path, "-") == 0 ? stdin : std::fopen(path, "r");
    if (!in)
        fail(std::string("cannot read ") + path);
    std::string error;
    const int ok = parse_key_script(in, &script, &error);
    if (in != stdin)
        std::fclose(in);
    if (!ok)
        fail(std::string(path) + ": " + error);
    return script;
}

// A script's sides are the match's.
static_assert(int{SCRIPT_FIRST} == int{SIDE_VEXIA} && int{SCRIPT_SECOND} == int{SIDE_QUILLANE});

// A side the computer drives reads no keys, so keys the script gives it would
// be silently ignored. Escape is nobody's side and ends any round.
void refuse_keys_for_the_computer(const KEY_SCRIPT &script, int mode)
{
    for (const KEY_CHANGE &c : script.changes) {
        if (c.side == SCRIPT_ESCAPE || c.held == 0 || !fight_modes[mode].computer[c.side])
            continue;
        const bool first = c.side == SCRIPT_FIRST;
        // The one-player mode in which this side reads keys.
        const int keys_mode = first ? MODE_PLAYER_VS_QUILLANE : MODE_PLAYER_VS_VEXIA;
        fail_usage((std::string("the key script gives keys to side ") + (first ? "1" : "2") +
                    " (" + (first ? "Vexia" : "Quillane") + ") at tick " +
                    std::to_string(c.tick) + ", but in --mode " + fight_modes[mode].name +
                    " the computer drives " + (first ? "her" : "him") + " and reads no keys; " +
                    "choose --mode " + fight_modes[keys_mode].name + " or " +
                    fight_modes[MODE_TWO_PLAYERS].name + " (only \"esc\" lines work in any mode)")
                       .c_str());
    }
}

#if defined(ZORVANTS_RUNNER_PICTURES)
// Paths given relative to where the runner was started, kept so after --data
// changes the working directory.
std::string absolute_path(const std::string &path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec)
        fail("cannot tell the working directory");
    return absolute.string();
}

std::string parent_directory(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string describe_write_error(int error, const std::string &path)
{
    if (error == ENOENT)
        return "there is no directory " + parent_directory(path);
    if (error == ENOTDIR)
        return "a part of " + parent_directory(path) + " is not a directory";
    return std::strerror(error);
}

// The GIF is written after the whole round is played: whether it can be is
// found out before, the output opened (not emptied) as ImageMagick will open
// it, and a file made only for the trial removed again.
void check_gif_output(const std::string &path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        fail("cannot write the GIF to " + path + ": it is a directory");
    const bool made = !fs::exists(path, ec);
    errno = 0;
    std::FILE *out = std::fopen(path.c_str(), "ab");
    if (!out)
        fail("cannot write the GIF to " + path + ": " + describe_write_error(errno, path));
    std::fclose(out);
    if (made)
        fs::remove(path, ec);
}

void check_frames_directory(const std::string &dir)
{
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (!fs::exists(status))
        fail("cannot write frames into " + dir + ": " +
             (!ec || ec == std::errc::no_such_file_or_directory ? std::string("it does not exist")
                                                                : ec.message()));
    if (!fs::is_directory(status))
        fail("cannot write frames into " + dir + ": it is not a directory");
    std::string why;
    if (!can_write_into(dir, &why))
        fail("cannot write frames into " + dir + ": " + why);
}

// How long frame `k` (from 0) of the GIF shows, in the centiseconds a GIF
// counts in. A frame stands for `every` ticks of 1/60 s, rarely a whole
// number of centiseconds (every 4th tick is 6.67), so the delays alternate:
// the first k frames always end within a centisecond of their ticks' time.
int gif_delay(int every, long k)
{
    const long per_frame = 100L * every; // in 1/60 centiseconds
    return static_cast<int>(per_frame * (k + 1) / 60 - per_frame * k / 60);
}

// ImageMagick joins the kept frames into a looping GIF, each with its delay.
// Sampled, not resized, so the frames keep the game's 256 colours and the
// still background costs nothing after the first frame. "gif:" writes a GIF
// whatever the name ends in.
void write_gif(const OPTIONS &o, const std::vector<std::string> &frames)
{
    const std::string scale = std::to_string(o.gif_scale) + "%";
    std::vector<std::string> args = {"convert", "-loop", "0"};
    for (std::size_t k = 0; k < frames.size(); k++)
        args.insert(args.end(), {"-delay", std::to_string(gif_delay(o.every, k)), frames[k]});
    args.insert(args.end(), {"-sample", scale, "-layers", "Optimize", "gif:" + o.gif});
    const int status = run_program(args);
    stop_if_signalled();
    if (status == PROGRAM_NOT_STARTED)
        fail("cannot run ImageMagick's convert");
    if (status != 0)
        fail("ImageMagick's convert could not write the GIF to " + o.gif);
}

void keep_frame(FRAME_SINK *sink, BITMAP *back, int tick)
{
    const OPTIONS &o = *sink->options;
    if (tick % o.every != 0)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "round%d-tick%05d.png", sink->round_number, tick);
    if (!o.frames_dir.empty()) {
        const std::string path = o.frames_dir + "/" + name;
        if (!save_png(path.c_str(), back, sink->palette))
            fail("cannot write " + path);
    }
    const bool in_gif = !o.gif.empty() && sink->round_number == 1 &&
                        (o.gif_seconds == 0 || tick <= o.gif_seconds * TICKS_PER_SECOND);
    if (in_gif) {
        const std::string path = gif_frames_dir + "/" + name;
        if (!save_png(path.c_str(), back, sink->palette))
            fail("cannot write " + path);
        sink->gif_frames.push_back(path);
    }
}
#endif

// --window's frames are copied to the screen and left for the library to
// pass to the X server at its own pace: handing each over at once, as the
// game does at its 60 frames a second, would time the X server rather than
// the drawing at the thousands a second measured here.
void copy_to_screen(BITMAP *frame)
{
    blit(frame, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

ROUND_RESULT play_drawn_round(const OPTIONS &o, const KEY_SCRIPT *script, std::FILE *trace,
                              FRAME_SINK *sink)
{
    // Copied to the window, or kept in the back buffer for the PNG and GIF
    // frames.
    const ROUND_VIEW view = {1, o.literal, o.window ? copy_to_screen : nullptr};
    HEADLESS_ROUND round;
    if (!begin_headless_round(&round, &vexia, &quillane, script, view, trace))
        fail("not enough memory for the round's pictures");
    do {
        stop_if_signalled();
        step_headless_round(&round);
        const auto start = std::chrono::steady_clock::now();
        BITMAP *frame = draw_round_frame(&round.round);
        const auto stop = std::chrono::steady_clock::now();
        if (!frame)
            continue;
        sink->frames_drawn++;
        sink->seconds_drawing += std::chrono::duration<double>(stop - start).count();
#if defined(ZORVANTS_RUNNER_PICTURES)
        if (!o.frames_dir.empty() || !o.gif.empty())
            keep_frame(sink, frame, round.round.ticks);
#endif
    } while (headless_round_running(&round));
    end_headless_round(&round);
    return summarise_headless_round(&round);
}

void start_runner_library(const OPTIONS &o)
{
    if (!o.window) {
        if (!start_headless_library())
            fail("cannot start Allegro");
        return;
    }
    if (!start_library())
        fail(std::string("cannot start Allegro: ") + allegro_error);
    if (!open_game_window())
        fail("cannot open a " + std::to_string(WINDOW_W) + "x" + std::to_string(WINDOW_H) +
             " window: " + allegro_error);
}

} // namespace

int main(int argc, char **argv)
{
    OPTIONS o = parse_options(argc, argv);
    keep_freed_memory();
    const bool drawing = !o.frames_dir.empty() || !o.gif.empty() || o.window;
    KEY_SCRIPT script;
    if (o.keys) {
        script = read_script(o.keys);
        refuse_keys_for_the_computer(script, o.mode);
    }
#if defined(ZORVANTS_RUNNER_PICTURES)
    // What could only fail after a whole round is played fails now.
    if (!o.frames_dir.empty()) {
        o.frames_dir = absolute_path(o.frames_dir);
        check_frames_directory(o.frames_dir);
    }
    if (!o.gif.empty()) {
        o.gif = absolute_path(o.gif);
        check_gif_output(o.gif);
        if (!find_on_path("convert"))
            fail("--gif needs ImageMagick's convert, which is not on the PATH");
    }
#endif
    std::FILE *trace = nullptr;
    if (o.trace && !(trace = std::fopen(o.trace, "w")))
        fail(std::string("cannot write ") + o.trace);
    if (o.data_dir) {
        std::error_code ec;
        fs::current_path(o.data_dir, ec);
        if (ec)
            fail(std::string("cannot enter ") + o.data_dir);
    }

    start_runner_library(o);
    // Said here, on standard error: the match set-up would say it in a
    // message box, which headless is a line on standard output.
    for (const FIGHTER *f : {&vexia, &quillane})
        if (!exists(f->datafile_name))
            fail(std::string("no ") + f->datafile_name +
                 " in the working directory (--data DIR says where)");
    FRAME_SINK sink = {&o, nullptr, 0, {}, 0, 0.0};
    if (drawing) {
        data = load_game_datafile(datafile_names[DATAFILE_GAME]);
        if (!data)
            fail(std::string("cannot load ") + datafile_names[DATAFILE_GAME]);
        sink.palette = static_cast<const RGB *>(data[DATA_PALETTE].dat);
        if (o.window)
            set_palette(static_cast<RGB *>(data[DATA_PALETTE].dat));
    }
#if defined(ZORVANTS_RUNNER_PICTURES)
    if (!o.gif.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        const std::string parent = tmp && *tmp ? tmp : "/tmp";
        catch_stop_signals();
        std::string why;
        if (!make_private_folder(parent, "zorvants-gif-", &gif_frames_dir, &why))
            fail("cannot make a directory for the GIF's frames in " + parent + ": " + why);
        std::atexit(remove_gif_frames);
    }
#endif

    for (int number = 1; number <= o.rounds; number++) {
        if (!set_up_match(o.mode)) {
            end_match();
            fail(std::string("cannot load ") + vexia.datafile_name + " and " +
                 quillane.datafile_name);
        }
        sink.round_number = number;
        const ROUND_RESULT result =
            drawing ? play_drawn_round(o, o.keys ? &script : nullptr, trace, &sink)
                    : play_headless_round(&vexia, &quillane, o.keys ? &script : nullptr, trace);
        end_match();
        print_round_result(stdout, number, result);
        stop_if_signalled();
    }

#if defined(ZORVANTS_RUNNER_PICTURES)
    if (!o.gif.empty()) {
        if (sink.gif_frames.empty())
            fail("no frame to put in the GIF");
        write_gif(o, sink.gif_frames);
        remove_gif_frames();
    }
#endif
    if (o.window && sink.frames_drawn > 0)
        std::printf("window: %ld frames, %.1f frames per second drawn and shown\n",
                    sink.frames_drawn, sink.frames_drawn / sink.seconds_drawing);
    if (trace)
        std::fclose(trace);
    if (data)
        unload_datafile(data);
    return 0;
}
