// main.cpp - the headless match runner: plays rounds with the game's own
// logic and drawing but no window and no timers, and prints one line per
// round. Same arguments, same output, byte for byte.
#include "datafile.h"
#include "headless_match.h"
#include "menu.h"
#include "png_writer.h"
#include "round.h"
#include "timers.h"

#include <allegro.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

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
  --gif FILE       write an animated GIF of the first round (ImageMagick)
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
        computer reads no keys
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
    int mode = 3;
    int rounds = 1;
    const char *keys = nullptr;
    const char *data_dir = nullptr;
    const char *frames_dir = nullptr;
    const char *gif = nullptr;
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

int parse_mode(const std::string &name)
{
    // Fight modes, as the menu numbers them.
    if (name == "keys-keys" || name == "0")
        return 0;
    if (name == "cpu-keys" || name == "1")
        return 1;
    if (name == "keys-cpu" || name == "2")
        return 2;
    if (name == "cpu-cpu" || name == "3")
        return 3;
    fail_usage("--mode is one of cpu-cpu, keys-cpu, cpu-keys, keys-keys");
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
        else if (arg == "--frames")
            o.frames_dir = value;
        else if (arg == "--gif")
            o.gif = value;
        else if (arg == "--every")
            o.every = parse_count(value, 1, "--every");
        else if (arg == "--gif-seconds")
            o.gif_seconds = parse_count(value, 1, "--gif-seconds");
        else if (arg == "--gif-scale")
            o.gif_scale = parse_count(value, 1, "--gif-scale");
        else if (arg == "--trace")
            o.trace = value;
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

// ImageMagick joins the kept frames into a looping GIF, each shown for as
// long as the ticks it stands for. Sampled, not resized, so the frames keep
// the game's 256 colours and the still background costs nothing after the
// first frame.
void write_gif(const OPTIONS &o, const std::vector<std::string> &frames)
{
    const std::string delay = std::to_string(o.every) + "x60";
    const std::string scale = std::to_string(o.gif_scale) + "%";
    std::vector<std::string> args = {"convert", "-delay", delay, "-loop", "0"};
    args.insert(args.end(), frames.begin(), frames.end());
    args.insert(args.end(), {"-sample", scale, "-layers", "Optimize", o.gif});
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "convert", nullptr, nullptr, argv.data(), environ) != 0)
        fail("cannot run ImageMagick's convert");
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(std::string("convert could not write ") + o.gif);
}

// Where the frames of one round go, and how long drawing them took.
struct FRAME_SINK {
    const OPTIONS *options;
    const RGB *palette;
    int round_number;
    std::string gif_dir;
    std::vector<std::string> gif_frames;
    long frames_drawn;
    double seconds_drawing;
};

void keep_frame(FRAME_SINK *sink, BITMAP *back, int tick)
{
    const OPTIONS &o = *sink->options;
    if (tick % o.every != 0)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "round%d-tick%05d.png", sink->round_number, tick);
    if (o.frames_dir) {
        const std::string path = std::string(o.frames_dir) + "/" + name;
        if (!save_png(path.c_str(), back, sink->palette))
            fail("cannot write " + path);
    }
    const bool in_gif = o.gif && sink->round_number == 1 &&
                        (o.gif_seconds == 0 || tick <= o.gif_seconds * TICKS_PER_SECOND);
    if (in_gif) {
        const std::string path = sink->gif_dir + "/" + name;
        if (!save_png(path.c_str(), back, sink->palette))
            fail("cannot write " + path);
        sink->gif_frames.push_back(path);
    }
}

ROUND_RESULT play_drawn_round(const OPTIONS &o, const KEY_SCRIPT *script, std::FILE *trace,
                              FRAME_SINK *sink)
{
    HEADLESS_ROUND round;
    if (!begin_headless_round(&round, &vexia, &quillane, script, 1, trace))
        fail("not enough memory for the round's pictures");
    BITMAP *back = round.round.back;
    do {
        step_headless_round(&round);
        if (round.round.escaped)
            break;
        const auto start = std::chrono::steady_clock::now();
        if (o.literal)
            update_graphics_literal(back, &vexia, &quillane);
        else
            update_graphics(back, &vexia, &quillane);
        if (o.window)
            blit(back, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        const auto stop = std::chrono::steady_clock::now();
        sink->frames_drawn++;
        sink->seconds_drawing += std::chrono::duration<double>(stop - start).count();
        if (o.frames_dir || o.gif)
            keep_frame(sink, back, round.round.ticks);
    } while (headless_round_running(&round));
    end_headless_round(&round);
    return summarise_headless_round(&round);
}

void start_library(const OPTIONS &o)
{
    if (!o.window) {
        if (!start_headless_library())
            fail("cannot start Allegro");
        return;
    }
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0)
        fail(std::string("cannot start Allegro: ") + allegro_error);
    set_color_depth(8);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) != 0)
        fail(std::string("cannot open a 640x480 window: ") + allegro_error);
}

} // namespace

int main(int argc, char **argv)
{
    const OPTIONS o = parse_options(argc, argv);
    keep_freed_memory();
    const bool drawing = o.frames_dir || o.gif || o.window;
    KEY_SCRIPT script;
    if (o.keys)
        script = read_script(o.keys);
    std::FILE *trace = nullptr;
    if (o.trace && !(trace = std::fopen(o.trace, "w")))
        fail(std::string("cannot write ") + o.trace);
    if (o.data_dir && chdir(o.data_dir) != 0)
        fail(std::string("cannot enter ") + o.data_dir);

    start_library(o);
    // Said here, on standard error: the match set-up would say it in a
    // message box, which headless is a line on standard output.
    for (const FIGHTER *f : {&vexia, &quillane})
        if (!exists(f->datafile_name))
            fail(std::string("no ") + f->datafile_name +
                 " in the working directory (--data DIR says where)");
    FRAME_SINK sink = {&o, nullptr, 0, {}, {}, 0, 0.0};
    if (drawing) {
        data = load_game_datafile("data.dat");
        if (!data)
            fail("cannot load data.dat");
        sink.palette = static_cast<const RGB *>(data[DATA_PALETTE].dat);
        if (o.window)
            set_palette(static_cast<RGB *>(data[DATA_PALETTE].dat));
    }
    if (o.gif) {
        const char *tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvants-gif-XXXXXX";
        if (!mkdtemp(dir.data()))
            fail("cannot make a directory for the GIF's frames");
        sink.gif_dir = dir;
    }

    for (int number = 1; number <= o.rounds; number++) {
        if (!set_up_match(o.mode)) {
            end_match();
            fail("cannot load vexia.dat and quillane.dat");
        }
        sink.round_number = number;
        const ROUND_RESULT result =
            drawing ? play_drawn_round(o, o.keys ? &script : nullptr, trace, &sink)
                    : play_headless_round(&vexia, &quillane, o.keys ? &script : nullptr, trace);
        end_match();
        print_round_result(stdout, number, result);
    }

    if (o.gif) {
        if (sink.gif_frames.empty())
            fail("no frame to put in the GIF");
        write_gif(o, sink.gif_frames);
        for (const std::string &frame : sink.gif_frames)
            std::remove(frame.c_str());
        rmdir(sink.gif_dir.c_str());
    }
    if (o.window && sink.frames_drawn > 0)
        std::printf("window: %ld frames, %.1f frames per second drawn and shown\n",
                    sink.frames_drawn, sink.frames_drawn / sink.seconds_drawing);
    if (trace)
        std::fclose(trace);
    if (data)
        unload_datafile(data);
    return 0;
}
