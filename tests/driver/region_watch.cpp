// region_watch.cpp - see region_watch.h.
#include "region_watch.h"

#include <string_view>

std::size_t picture_hash(const Image &img)
{
    const std::string_view bytes(reinterpret_cast<const char *>(img.px.data()),
                                 img.px.size() * sizeof img.px[0]);
    return std::hash<std::string_view>{}(bytes);
}

RegionWatch::RegionWatch(Session &session, bool poll) : session_(session), poll_(poll)
{
    redraws_seen_ = session_.x.redraws();
}

Picture RegionWatch::read()
{
    Picture p;
    // Once lost, the window is never read again: callers get an empty picture and must check lost_
    // before using it.
    if (lost_)
        return p;
    p.image = session_.x.capture(session_.window, part_);
    lost_ = p.image.empty();
    p.hash = picture_hash(p.image);
    return p;
}

void RegionWatch::watch(const Rect &part)
{
    part_ = part;
    // Reports already waiting are counted before the read, so a redraw that lands during it still
    // exceeds redraws_seen_ and brings another look.
    session_.x.take_news();
    redraws_seen_ = session_.x.redraws();
    last_ = read();
    last_.seen = now_seconds();
}

bool RegionWatch::wait_for_redraw(double deadline)
{
    for (;;) {
        session_.x.take_news();
        if (session_.x.redraws() > redraws_seen_) {
            // Catching up to the current count folds several redraws into one wake-up; only the
            // newest picture gets read.
            redraws_seen_ = session_.x.redraws();
            return true;
        }
        const double left = deadline - now_seconds();
        if (left <= 0)
            return false;
        if (!session_.process.running()) {
            lost_ = true;
            return false;
        }
        session_.x.wait_for_news(left, session_.process.exit_fd());
    }
}

bool RegionWatch::next(double deadline, Picture *out)
{
    while (!lost_) {
        double seen;
        if (poll_) {
            seen = now_seconds();
            if (seen > deadline)
                return false;
        } else {
            if (!wait_for_redraw(deadline))
                return false;
            // Taken before the read, so the time the capture needs does not count towards the
            // moment of change.
            seen = now_seconds();
        }
        Picture p = read();
        if (lost_)
            return false;
        // Differing hashes settle it cheaply; equal ones are confirmed pixel by pixel, so a
        // collision cannot hide a change.
        if (p.hash != last_.hash || p.image.px != last_.image.px) {
            p.seen = seen;
            last_ = p;
            *out = std::move(p);
            return true;
        }
    }
    return false;
}

std::optional<Picture> RegionWatch::wait_still(double still, double timeout)
{
    const double end = now_seconds() + timeout;
    double since = now_seconds();
    Picture p;
    for (;;) {
        // With still 0.5 and timeout 2, a change at 0.3 moves the deadline to 0.8; one at 1.8
        // leaves it at 2, too soon for stillness, so nothing is returned.
        if (!next(std::min(since + still, end), &p)) {
            if (!lost_ && now_seconds() >= since + still)
                return last_;
            return std::nullopt;
        }
        since = p.seen;
    }
}

bool RegionWatch::catch_up(const std::function<bool(std::size_t)> &allowed)
{
    bool all_allowed = allowed(last_.hash);
    Picture p;
    // Goes on after a refusal, without asking `allowed` again, so that last_ still ends up
    // current.
    while (next(now_seconds(), &p))
        all_allowed = all_allowed && allowed(p.hash);
    return all_allowed;
}
