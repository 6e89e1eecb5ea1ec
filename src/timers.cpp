// timers.cpp - the two round counters and the timer callbacks that drive
// them. The callbacks run on the library's timer thread, so both counters are
// atomics and nothing else is touched there.
#include "timers.h"

#include <allegro.h>

std::atomic<int> logic_timer{0};
std::atomic<int> seconds_timer{0};

void inc_logic_timer()
{
    logic_timer.fetch_add(1);
}
END_OF_FUNCTION(inc_logic_timer)

void inc_fps_cnt()
{
    seconds_timer.fetch_sub(1);
}
END_OF_FUNCTION(inc_fps_cnt)

void install_interrupts()
{
    install_int_ex(inc_logic_timer, BPS_TO_TIMER(60));
    logic_timer = 0;
    install_int_ex(inc_fps_cnt, SECS_TO_TIMER(1));
    seconds_timer = 60;
}

void remove_interrupts()
{
    remove_int(inc_logic_timer);
    remove_int(inc_fps_cnt);
}
