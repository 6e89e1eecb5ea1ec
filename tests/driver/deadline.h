// deadline.h - the steady clock the driver waits by, and a point on it to
// give up at.
#ifndef DRIVER_DEADLINE_H
#define DRIVER_DEADLINE_H

#include <algorithm>
#include <chrono>

inline double now_seconds()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

struct Deadline {
    double end;
    explicit Deadline(double seconds) : end(now_seconds() + seconds) {}
    double left() const { return std::max(0.0, end - now_seconds()); }
    bool passed() const { return now_seconds() >= end; }
};

#endif
