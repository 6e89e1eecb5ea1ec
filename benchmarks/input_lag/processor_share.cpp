// processor_share.cpp - the game's share of a processor at the menu and in
// a round between the computers, from /proc.
#include "input_lag.h"

#include <cstdio>
#include <sstream>

// Takes the first field, the one-minute average; text that does not start with a number gives 0.
double load_average()
{
    double load = 0;
    std::istringstream(read_text("/proc/loadavg")) >> load;
    return load;
}

// Divides by the time that really passed, since a sleep may overrun: 0.5 s of processor time over
// 10 s is 5 %.
static double share_over(double seconds)
{
    const double cpu = game_cpu_seconds();
    const double start = now_ms();
    sleep_ms(seconds * 1000);
    return 100.0 * (game_cpu_seconds() - cpu) / ((now_ms() - start) / 1000);
}

void measure_cpu(MENU *menu, double seconds, bool in_round)
{
    // Lets the work of stepping through the menu die down before the share is taken.
    sleep_ms(1000);
    const double at_menu = share_over(seconds);
    std::printf("The game's processor share over %.0f s, %% of one core (target <= 10 %%):\n",
                seconds);
    std::printf("  %-44s %6.1f %%   %s\n", "at the menu", at_menu,
                at_menu <= 10 ? "met" : "MISSED");
    if (in_round) {
        // Entries count from 0, so this is the fourth.
        choose_entry(menu, 3);
        sleep_ms(1000);
        const double round = share_over(seconds);
        std::printf("  %-44s %6.1f %%   %s\n", "in a round, the computer against itself", round,
                    round <= 10 ? "met" : "MISSED");
    }
    std::printf("  (load average %.2f: on a busy machine a spinning game gets less than it asks)\n",
                load_average());
}

