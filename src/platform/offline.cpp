// offline.cpp - online play where the system has none (Linux and Windows for
// now): no match ever waits. docs/online.md says what these systems would
// need to join a match.
#include "platform.h"

int online_round_waiting()
{
    return 0;
}

void play_online_match() {}
