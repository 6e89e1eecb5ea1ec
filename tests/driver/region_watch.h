// region_watch.h - the pictures of one part of a session's window as they
// change, each with the moment the change was known: the X server's redraw
// report (DAMAGE) or, when polling, the read that saw it. For a probe that
// times what a key press does to the picture; knows nothing of the program.
#ifndef DRIVER_REGION_WATCH_H
#define DRIVER_REGION_WATCH_H

#include "session.h"

#include <cstddef>
#include <functional>
#include <optional>

struct Picture {
    Image image;
    std::size_t hash = 0;
    double seen = 0; // now_seconds() when the change was known
};

// Hash of a picture's pixels, for telling pictures apart quickly.
std::size_t picture_hash(const Image &img);

class RegionWatch {
public:
    // `poll`: read the window as fast as the X server gives it instead of
    // on its redraw reports (which the session must then be able to watch).
    RegionWatch(Session &session, bool poll);

    // Watches `part` of the session's window from now: its picture now is
    // the last one seen.
    void watch(const Rect &part);
    const Rect &part() const { return part_; }
    const Picture &last() const { return last_; }
    // The window could not be read (gone, or the program ended): every
    // wait returns false from then on.
    bool lost() const { return lost_; }

    // The next picture of the part unlike the last one, or false at
    // `deadline` (now_seconds()).
    bool next(double deadline, Picture *out);
    // Waits until the part has shown one picture for `still` seconds and
    // returns it; nothing when it kept changing for `timeout` seconds.
    std::optional<Picture> wait_still(double still, double timeout);
    // Reads what changed while nobody looked; false when the part showed a
    // picture whose hash `allowed` refuses meanwhile (the last one counts).
    bool catch_up(const std::function<bool(std::size_t)> &allowed);

private:
    bool wait_for_redraw(double deadline);
    Picture read();

    Session &session_;
    bool poll_;
    Rect part_;
    Picture last_;
    long redraws_seen_ = 0;
    bool lost_ = false;
};

#endif
