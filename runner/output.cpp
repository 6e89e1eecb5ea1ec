// output.cpp - see output.h.
#include "output.h"

#include "timers.h"

#include "platform/tools.h"

// Pictures (--frames, --gif) need libpng and ImageMagick: the build defines
// ZORVANTS_RUNNER_PICTURES where it has them. Without, the runner plays,
// traces and shows rounds.
#if defined(ZORVANTS_RUNNER_PICTURES)
#include "png_writer.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

#if defined(ZORVANTS_RUNNER_PICTURES)
namespace fs = std::filesystem;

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
#endif

} // namespace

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

void check_outputs(OPTIONS *o)
{
#if defined(ZORVANTS_RUNNER_PICTURES)
    if (!o->frames_dir.empty()) {
        o->frames_dir = absolute_path(o->frames_dir);
        check_frames_directory(o->frames_dir);
    }
    if (!o->gif.empty()) {
        o->gif = absolute_path(o->gif);
        check_gif_output(o->gif);
        if (!find_on_path("convert"))
            fail("--gif needs ImageMagick's convert, which is not on the PATH");
    }
#else
    (void)o;
#endif
}

void prepare_gif_frames(const OPTIONS &o)
{
#if defined(ZORVANTS_RUNNER_PICTURES)
    if (o.gif.empty())
        return;
    const char *tmp = std::getenv("TMPDIR");
    const std::string parent = tmp && *tmp ? tmp : "/tmp";
    catch_stop_signals();
    std::string why;
    if (!make_private_folder(parent, "zorvants-gif-", &gif_frames_dir, &why))
        fail("cannot make a directory for the GIF's frames in " + parent + ": " + why);
    std::atexit(remove_gif_frames);
#else
    (void)o;
#endif
}

void keep_frame(FRAME_SINK *sink, BITMAP *back, int tick)
{
#if defined(ZORVANTS_RUNNER_PICTURES)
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
#else
    (void)sink;
    (void)back;
    (void)tick;
#endif
}

void finish_outputs(const OPTIONS &o, const FRAME_SINK &sink)
{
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
}
