// timers.cpp - the two round counters, the timer callbacks that drive them,
// and the menu's beat. The callbacks run on the library's timer thread, so
// the counters are atomics; the waits sleep on a condition the callbacks
// signal, so a loop waiting for its next pass takes no processor time.
#include "timers.h"

#include <allegro.h>

#include <condition_variable>
#include <mutex>

std::atomic<int> logic_timer{0};
std::atomic<int> seconds_timer{0};

namespace {

std::atomic<int> menu_beats{0};
// Which timers run, so that a wait never outlives the callback that ends it.
std::atomic<bool> logic_running{false};
std::atomic<bool> beat_running{false};

std::mutex wake_lock;
std::condition_variable wake;

// Taking the lock before notifying closes the gap between a waiter's test
// of its counter and its sleep.
void wake_waiters()
{
    { std::lock_guard<std::mutex> hold(wake_lock); }
    wake.notify_all();
}

void inc_menu_beat()
{
    menu_beats.fetch_add(1);
    wake_waiters();
}
END_OF_FUNCTION(inc_menu_beat)

} // namespace

void inc_logic_timer()
{
    logic_timer.fetch_add(1);
    wake_waiters();
}
END_OF_FUNCTION(inc_logic_timer)

void inc_fps_cnt()
{
    seconds_timer.fetch_sub(1);
}
END_OF_FUNCTION(inc_fps_cnt)

void install_interrupts()
{
    install_int_ex(inc_logic_timer, BPS_TO_TIMER(TICKS_PER_SECOND));
    logic_timer = 0;
    install_int_ex(inc_fps_cnt, SECS_TO_TIMER(1));
    seconds_timer = ROUND_CLOCK_START;
    logic_running = true;
}

void remove_interrupts()
{
    logic_running = false;
    remove_int(inc_logic_timer);
    remove_int(inc_fps_cnt);
}

void reset_round_counters()
{
    logic_timer = 0;
    seconds_timer = ROUND_CLOCK_START;
}

void wait_for_logic_tick()
{
    std::unique_lock<std::mutex> hold(wake_lock);
    wake.wait(hold, [] { return logic_timer > 0 || !logic_running; });
}

void start_menu_beat()
{
    menu_beats = 0;
    // Only over a timer the program installed: asked without one, the
    // library would try to install it itself, which a system with no timers
    // (a headless tool) does not survive.
    beat_running =
        timer_driver && install_int_ex(inc_menu_beat, BPS_TO_TIMER(TICKS_PER_SECOND)) == 0;
}

void stop_menu_beat()
{
    if (beat_running) {
        beat_running = false;
        remove_int(inc_menu_beat);
    }
}

void wait_for_menu_beat()
{
    std::unique_lock<std::mutex> hold(wake_lock);
    wake.wait(hold, [] { return menu_beats > 0 || !beat_running; });
    menu_beats = 0;
}
