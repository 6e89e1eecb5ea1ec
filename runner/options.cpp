// options.cpp - see options.h.
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Written out whole with fputs, so it needs no escaping for a format. Inside the raw string a
// closing parenthesis directly followed by a double quote would end the text early. The defaults
// given in parentheses repeat the initial values in OPTIONS, so a change there has to be made here
// too.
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
  --online-sim RTT_MS[:JITTER_MS[:LOSS_PERCENT]]
                   play "2 Players" rounds between two machines simulated in
                   this process, each running its half of the round with
                   rollback, over a link of that round trip, jitter (each
                   way, either way) and loss (each way); "random" draws a
                   link for each round from the seed, with duplicates,
                   reordering and pauses too. Each player's keys are random
                   from the seed. For each round it prints the line of the
                   ticks both machines settled ("online trace HASH") and of
                   the same two key streams played as a local round ("replay
                   trace HASH"), then "desyncs N" and the figures of the
                   rollbacks, stalls and bytes sent; exit status 1 when a
                   round did not end alike on both machines and the replay
  --sync-test      play --rounds rounds of random keys (the modes in turn:
                   keys-keys, cpu-keys, cpu-cpu, keys-cpu) straight, then
                   again with every tick rolled back 1 to 8 ticks and run
                   again; prints each round's ticks and rollbacks and
                   whether every checksum matched; exit status 1 when one
                   did not
  --seed N         the seed of --online-sim's keys and links, and of
                   --sync-test's keys and rollbacks (1)
  --save-replay FILE
                   with --online-sim: write the last round's replay file
                   (what a page's "Save replay" writes)
  --replay FILE    play a replay file's round: its line as above, then
                   whether the checksums and trace it carries agree ("replay
                   check: ..."), exit status 1 when they do not; with
                   --frames or --gif its pictures. A damaged file, or one of
                   a game whose rounds differ, is refused with the reason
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

// Reads the text with strtol and accepts it only when the number fills the whole of it: "12" gives
// 12, while "12x" stops at the x and is refused. fail_usage does not return, so the value handed
// back is between `lowest` and 1000000 and fits an int.
int parse_count(const char *text, int lowest, const char *option)
{
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // have a good number refused.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Empty text needs its own test: strtol then gives 0 and leaves `end` on the terminator, just
    // as it does after a complete number.
    if (errno || !*text || *end || value < lowest || value > 1000000)
        fail_usage(std::string(option) + " needs a whole number from " +
                    std::to_string(lowest));
    return static_cast<int>(value);
}

// Kept apart from parse_count because a seed may be larger than an int. The ceiling of 10^12 also
// leaves room for the rounds' own seeds: times 1000003 it is about 10^18, still within 64 bits.
std::uint64_t parse_seed(const char *text)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // strtoull takes a minus sign and wraps the number round, so "-1" would become a huge seed.
    // Asking for a digit in first place refuses signs, leading spaces and empty text alike.
    if (errno || *text < '0' || *text > '9' || *end || value > 1000000000000ULL)
        fail_usage("--seed needs a whole number from 0 to 10^12");
    return value;
}

// Turns a mode's name into its index in fight_modes, the form in which OPTIONS and the match
// set-up use it. A negative index means the name was not found.
int parse_mode(const char *name)
{
    const int mode = find_fight_mode(name);
    if (mode < 0) {
        std::string names;
        // The names come from the table itself, so a mode added there shows up in the message. The
        // comma goes before each name but the first.
        for (const FIGHT_MODE &m : fight_modes)
            names += std::string(names.empty() ? "" : ", ") + m.name;
        fail_usage("--mode is one of " + names);
    }
    return mode;
}

// Records either a fixed link or the wish for random ones. With "random" the link in the options
// stays as it was, since play_online_rounds then draws one for each round.
void parse_online_sim(const char *value, OPTIONS *o)
{
    o->online_sim = 1;
    if (std::strcmp(value, "random") == 0)
        o->random_links = 1;
    else if (!parse_link_profile(value, &o->link))
        fail_usage("--online-sim takes RTT_MS[:JITTER_MS[:LOSS_PERCENT]] (loss up to 100), or "
                   "random");
}

} // namespace

// For a command line that cannot be taken. Being noreturn, it lets the parsers above use their
// values right after a failed check without a branch of their own.
void fail_usage(const std::string &message)
{
    std::fprintf(stderr, "zorvants-runner: %s\nTry 'zorvants-runner --help'.\n", message.c_str());
    std::exit(2);
}

// For failures once the command line is accepted. std::exit runs the atexit handlers, so the GIF's
// waiting frames are removed even when this is called in the middle of a round; the callers' local
// objects are not destroyed.
void fail(const std::string &message)
{
    std::fprintf(stderr, "zorvants-runner: %s\n", message.c_str());
    std::exit(1);
}

// Goes through the arguments once, then checks which options may stand together. Those checks wait
// until the loop is over so that the order of the options makes no difference. Several values are
// kept as pointers into argv, not as copies. An option given twice keeps its later value.
OPTIONS parse_options(int argc, char **argv)
{
    OPTIONS o;
    // Options that --online-sim has no use for.
    bool drawn_or_keyed = false;
    // Options that --replay has no use for.
    bool played_otherwise = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Acts as soon as it is reached: a bad option before it has already ended the run with
        // status 2, and whatever follows it is not looked at.
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        }
        // The options without a value are handled before the test for a following argument;
        // otherwise one of them in last place would be refused for lacking a value.
        if (arg == "--literal") {
            o.literal = 1;
            continue;
        }
        if (arg == "--window") {
            o.window = 1;
            continue;
        }
        if (arg == "--sync-test") {
            o.sync_test = 1;
            continue;
        }
        // An unknown option in last place ends up here as well as a known one without its value,
        // so the message allows for both.
        if (i + 1 >= argc)
            fail_usage("unknown option or missing value: " + arg);
        // The next argument is taken as it stands, even when it begins with a dash. That is how
        // "--keys -" names standard input.
        const char *value = argv[++i];
        // An empty name for --frames or --gif falls past its own branch to the refusal near the
        // end of the chain, because an empty string in OPTIONS means that no pictures were asked
        // for. A build without pictures or replays refuses their options here, before anything is
        // played.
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
            fail_usage(arg + " is not in this build: it writes PNG files with libpng");
#endif
        else if (arg == "--every")
            o.every = parse_count(value, 1, "--every");
        else if (arg == "--gif-seconds")
            o.gif_seconds = parse_count(value, 1, "--gif-seconds");
        else if (arg == "--gif-scale")
            o.gif_scale = parse_count(value, 1, "--gif-scale");
        else if (arg == "--trace")
            o.trace = value;
        else if (arg == "--online-sim")
            parse_online_sim(value, &o);
        else if (arg == "--seed")
            o.seed = parse_seed(value);
#if defined(ZORVANTS_RUNNER_REPLAYS)
        else if (arg == "--replay")
            o.replay = value;
        else if (arg == "--save-replay")
            o.save_replay = value;
#else
        else if (arg == "--replay" || arg == "--save-replay")
            fail_usage(arg + " is not in this build: it unpacks replays with zlib");
#endif
        else if (arg == "--frames" || arg == "--gif")
            fail_usage(arg + " needs a name, not an empty one");
        else
            fail_usage("unknown option: " + arg);
        // Notes that the option was given, not what it was set to: "--mode cpu-cpu" is refused
        // beside --online-sim although it names the default.
        if (arg == "--mode" || arg == "--keys" || arg == "--frames" || arg == "--gif" ||
            arg == "--trace")
            drawn_or_keyed = true;
        // Takes in --rounds, --seed and --online-sim as well, which a replay has no use for
        // because its file already fixes the round.
        if (arg == "--mode" || arg == "--keys" || arg == "--rounds" || arg == "--online-sim" ||
            arg == "--seed" || arg == "--trace")
            played_otherwise = true;
    }
    // --literal and --window are tested by name because their branches skip the end of the loop,
    // where the two notes are made.
    if (o.sync_test && (o.online_sim || drawn_or_keyed || o.literal || o.window))
        fail_usage("--sync-test plays rounds of its own, undrawn: it takes --rounds, --seed and "
                   "--data only");
    // --literal is let through, since it changes how the frames are drawn and not how the round is
    // played.
    if (o.replay && (played_otherwise || o.window || o.sync_test))
        fail_usage("--replay plays the file's round as it was played: it takes --data, "
                   "--frames, --gif and their options only");
    // This also refuses --save-replay beside --replay: a line that had --online-sim too was turned
    // away by the check before.
    if (o.save_replay && !o.online_sim)
        fail_usage("--save-replay writes --online-sim's last round");
    if (o.online_sim && (drawn_or_keyed || o.literal || o.window))
        fail_usage("--online-sim plays \"2 Players\" rounds with keys of its own, undrawn: it "
                   "takes --rounds, --seed and --data only");
    return o;
}

// Opens, parses and closes the script in one go, so the whole of it is in memory and its mistakes
// are reported before a round begins.
KEY_SCRIPT read_script(const char *path)
{
    KEY_SCRIPT script;
    std::FILE *in = std::strcmp(path, "-") == 0 ? stdin : std::fopen(path, "r");
    if (!in)
        fail(std::string("cannot read ") + path);
    std::string error;
    const int ok = parse_key_script(in, &script, &error);
    // Standard input was not opened here and is left open. The file is closed before the result is
    // looked at, so a good and a bad script are treated alike.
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
    // Stops at the first line that breaks the rule, so a script with several such lines has them
    // reported one run at a time.
    for (const KEY_CHANGE &c : script.changes) {
        // Escape is ruled out before c.side serves as an index, as the assertion above ties only
        // the two players' values to the match's sides. A line holding no keys is let through,
        // since it asks nothing of the side.
        if (c.side == SCRIPT_ESCAPE || c.held == 0 || !fight_modes[mode].computer[c.side])
            continue;
        // Picks the words and the advice for the message. Keys for side 1 in cpu-cpu, for
        // instance, lead to the mode where Vexia alone is played by keys, with the two-player mode
        // as the other choice.
        const bool first = c.side == SCRIPT_FIRST;
        // The one-player mode in which this side reads keys.
        const int keys_mode = first ? MODE_PLAYER_VS_QUILLANE : MODE_PLAYER_VS_VEXIA;
        fail_usage(std::string("the key script gives keys to side ") + (first ? "1" : "2") +
                    " (" + (first ? "Vexia" : "Quillane") + ") at tick " +
                    std::to_string(c.tick) + ", but in --mode " + fight_modes[mode].name +
                    " the computer drives " + (first ? "her" : "him") + " and reads no keys; " +
                    "choose --mode " + fight_modes[keys_mode].name + " or " +
                    fight_modes[MODE_TWO_PLAYERS].name + " (only \"esc\" lines work in any mode)");
    }
}

