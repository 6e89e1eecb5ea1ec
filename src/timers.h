// timers.h - the 60 Hz logic counter and the one-second round clock.
#ifndef TIMERS_H
#define TIMERS_H

#include <atomic>

// Logic ticks due but not yet run; raised by a timer callback.
extern std::atomic<int> logic_timer;
// The round clock in seconds, counting down from 60.
extern std::atomic<int> seconds_timer;

void inc_logic_timer();
void inc_fps_cnt();
void install_interrupts();
void remove_interrupts();

#endif
