// ai.cpp - the computer opponent. It looks only at the opponent's state, the
// distance between the two sprites and the round clock; reseeding from the
// clock on every call keeps each choice fixed for a whole second.
#include "ai.h"

#include "random.h"
#include "timers.h"

#include <array>
#include <cstdlib>

namespace {

// What a random draw (0 to 5) asks for: a jump or a step, or standing still.
constexpr std::array<int, 6> random_moves = {
    ACTION_JUMP,         ACTION_JUMP_FORWARD, ACTION_JUMP_BACK,
    ACTION_WALK_FORWARD, ACTION_WALK_BACK,    ACTION_NONE,
};

int draw_random_move()
{
    return random_moves[next_random() % static_cast<int>(random_moves.size())];
}

}  // namespace

int get_ai_action(FIGHTER *f)
{
    // One read of the clock: the timer may tick between two.
    int clock = seconds_timer.load();
    seed_random(static_cast<unsigned>(clock));

    const SPRITE *own = f->sprite;
    const SPRITE *other = f->opponent->sprite;
    int distance = std::abs(own->x - other->x);
    bool close = distance < own->w / 2;
    bool even = (clock & 1) == 0;

    switch (f->opponent->state) {
    case STATE_IDLE:
        if (close)
            return even ? ACTION_KICK : ACTION_HARD_PUNCH;
        return ACTION_WALK_FORWARD;
    case STATE_WALK:
        if (close)
            return even ? ACTION_SPECIAL : ACTION_BLOCK;
        return even ? ACTION_HARD_KICK : ACTION_PUNCH;
    case STATE_JUMP:
        if (close)
            return even ? ACTION_WALK_BACK : ACTION_BLOCK;
        return even ? ACTION_HARD_PUNCH : ACTION_JUMP_BACK;
    case STATE_BLOCK:
        if (close)
            return even ? ACTION_KICK : ACTION_HARD_PUNCH;
        return ACTION_JUMP_FORWARD;
    case STATE_SPECIAL:
        return even ? ACTION_SPECIAL : ACTION_BLOCK;
    case STATE_PUNCH:
    case STATE_HARD_PUNCH:
    case STATE_KICK:
    case STATE_HARD_KICK:
        if (close && !even)
            return ACTION_SPECIAL;
        return draw_random_move();
    default:
        return draw_random_move();
    }
}
