// timers.h - the 60 Hz logic counter, the one-second round clock, and the
// waits that let the menu and the round sleep between their passes.
#ifndef TIMERS_H
#define TIMERS_H

#include <atomic>

constexpr int TICKS_PER_SECOND = 60;
// The round clock's value when a round starts.
constexpr int ROUND_CLOCK_START = 60;

// Logic ticks due but not yet run; raised by a timer callback.
extern std::atomic<int> logic_timer;
// The round clock in seconds, counting down from ROUND_CLOCK_START.
extern std::atomic<int> seconds_timer;

void inc_logic_timer();
// Lowers the round clock by one second (the name is the clock callback's
// historical one).
void inc_fps_cnt();
void install_interrupts();
void remove_interrupts();

// The counters as a round starts, for rounds stepped without the timers.
void reset_round_counters();

// Blocks until a logic tick is due. Returns at once when one already is, or
// when the round's timers are not running (nothing would ever wake it).
void wait_for_logic_tick();

// A 60 Hz beat for the menu, which has no round timers: started and stopped
// around each visit. wait_for_menu_beat blocks until the next beat (or
// returns at once without a running beat) and forgets beats it slept through,
// so one pass follows each beat at most.
void start_menu_beat();
void stop_menu_beat();
void wait_for_menu_beat();

#endif
