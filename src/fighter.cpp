// fighter.cpp - what every fighter does alike: turning keys into actions,
// the state machine that accepts or refuses them, and the combat update that
// each character's update slot begins with (boxes, motion, strikes, jumps).
#include "fighter.h"

#include "ai.h"
#include "explosion.h"
#include "power.h"
#include "sprite.h"

#include <array>

namespace {

// Frame 3 is the last frame of every punch and kick strip: the blow lands
// only while it shows.
constexpr int striking_frame = 3;

// The special attack's aura comes on with its first frame and goes with its last.
constexpr int power_on_frame = 0;
constexpr int power_off_frame = 3;

// Height of a jumping sprite by the frame of its jump strip; frame -1 (the
// entry tick) leaves it where it stands.
constexpr std::array<int, 6> jump_arc = {70, 50, 10, 50, 70, 200};
static_assert(static_cast<int>(jump_arc.size()) == anim_frames[ANIM_JUMP], "one height per jump frame");

bool is_timed_state(int state)
{
    switch (state) {
    case STATE_PUNCH:
    case STATE_HARD_PUNCH:
    case STATE_KICK:
    case STATE_HARD_KICK:
    case STATE_CROUCH:
    case STATE_JUMP:
    case STATE_BLOCK:
    case STATE_HIT:
    case STATE_SPECIAL:
        return true;
    default:
        return false;
    }
}

// Centre of a hit box, rounded down also for negative coordinates.
int box_centre(const SPRITE *s)
{
    return (s->x1 + s->x2) >> 1;
}

// The half of the sprite away from the opponent, at full height.
void set_body_box(FIGHTER *f)
{
    SPRITE *s = f->sprite;
    int half = s->w >> 1;
    if (f->facing) {
        s->x1 = s->x + half;
        s->x2 = s->x + s->w;
    } else {
        s->x1 = s->x;
        s->x2 = s->x + half;
    }
    s->y1 = s->y;
    s->y2 = s->y + s->h;
}

// A blow reaches across the whole sprite; the height stays the body's.
void set_strike_box(SPRITE *s)
{
    s->x1 = s->x;
    s->x2 = s->x + s->w;
}

// The burst goes on the edge of the victim's box nearer to the striker.
void burst_on(const FIGHTER *f, const SPRITE *victim)
{
    start_explosion(f->facing ? victim->x2 : victim->x1, victim->y1);
}

void strike(FIGHTER *f)
{
    SPRITE *s = f->sprite;
    FIGHTER *o = f->opponent;
    if (s->frame != striking_frame)
        return;
    set_strike_box(s);
    if (collision(s, o->sprite) && o->state != STATE_BLOCK && o->state != STATE_JUMP) {
        burst_on(f, o->sprite);
        fire_action(o, ACTION_HIT);
    }
}

// Runs on every tick of the special, the entry tick included. A blocking or
// counter-attacking opponent still sees the burst but takes no hit.
void run_special(FIGHTER *f)
{
    SPRITE *s = f->sprite;
    FIGHTER *o = f->opponent;
    f->damage = 15;
    if (s->frame == power_on_frame)
        activate_power();
    set_strike_box(s);
    if (collision(s, o->sprite) && o->state != STATE_JUMP) {
        burst_on(f, o->sprite);
        if (o->state != STATE_SPECIAL && o->state != STATE_BLOCK)
            fire_action(o, ACTION_HIT);
    }
    if (s->frame == power_off_frame)
        deactivate_power();
}

void place_on_jump_arc(SPRITE *s)
{
    if (s->frame >= 0 && s->frame < static_cast<int>(jump_arc.size()))
        s->y = jump_arc[s->frame];
}

}  // namespace

EVENT read_user_input(FIGHTER *f)
{
    EVENT event = {};
    const KEYMAP *km = f->keymap;
    if (km->disabled)
        return event;
    // Down beats up and right beats left when both are held.
    if (key[km->up])
        event.vertical = DIR_UP;
    if (key[km->down])
        event.vertical = DIR_DOWN;
    // Left and right are screen directions; the fight thinks in forward and
    // back, and forward is wherever the opponent stands.
    if (key[km->left])
        event.horizontal = f->facing ? DIR_FORWARD : DIR_BACK;
    if (key[km->right])
        event.horizontal = f->facing ? DIR_BACK : DIR_FORWARD;
    event.punch1 = key[km->punch1];
    event.punch2 = key[km->punch2];
    event.kick1 = key[km->kick1];
    event.kick2 = key[km->kick2];
    event.block = key[km->block];
    return event;
}

int event_to_action(EVENT event)
{
    int action = ACTION_NONE;
    if (event.vertical == DIR_UP)
        action = ACTION_JUMP;
    else if (event.vertical == DIR_DOWN)
        action = ACTION_CROUCH;

    if (event.horizontal == DIR_FORWARD)
        action = action == ACTION_JUMP ? ACTION_JUMP_FORWARD : ACTION_WALK_FORWARD;
    else if (event.horizontal == DIR_BACK)
        action = action == ACTION_JUMP ? ACTION_JUMP_BACK : ACTION_WALK_BACK;

    // Any button beats every direction; the later a button is tested, the
    // more it wins.
    if (event.punch1)
        action = ACTION_HARD_PUNCH;
    if (event.punch2)
        action = ACTION_PUNCH;
    if (event.kick1)
        action = ACTION_HARD_KICK;
    if (event.kick2)
        action = ACTION_KICK;
    if (event.block)
        action = ACTION_BLOCK;
    return action;
}

int action_to_state(int action)
{
    switch (action) {
    case ACTION_WALK_FORWARD:
    case ACTION_WALK_BACK:
        return STATE_WALK;
    case ACTION_JUMP:
    case ACTION_JUMP_FORWARD:
    case ACTION_JUMP_BACK:
        return STATE_JUMP;
    case ACTION_HARD_KICK:
        return STATE_HARD_KICK;
    case ACTION_KICK:
        return STATE_KICK;
    case ACTION_HARD_PUNCH:
        return STATE_HARD_PUNCH;
    case ACTION_PUNCH:
        return STATE_PUNCH;
    case ACTION_BLOCK:
        return STATE_BLOCK;
    case ACTION_CROUCH:
        return STATE_CROUCH;
    case ACTION_SPECIAL:
        return STATE_SPECIAL;
    case ACTION_HIT:
        return STATE_HIT;
    default:
        // ACTION_NONE, ACTION_FALL and anything unknown.
        return STATE_IDLE;
    }
}

void update_state(FIGHTER *f)
{
    if (f->sprite->done == 1 && is_timed_state(f->state))
        f->state = STATE_IDLE;
}

void change_state(FIGHTER *f, int action)
{
    int next = action_to_state(action);
    // A state is not restarted while its animation still runs.
    if (next == f->state && f->sprite->done != 1)
        return;
    update_state(f);
    switch (f->state) {
    case STATE_IDLE:
    case STATE_WALK:
        break;
    case STATE_PUNCH:
    case STATE_HARD_PUNCH:
    case STATE_KICK:
    case STATE_HARD_KICK:
    case STATE_CROUCH:
        // Only a hit cuts an attack or a crouch short.
        if (next != STATE_HIT)
            return;
        break;
    case STATE_HIT:
        // The only way to lose the last health is an accepted hit, so the
        // fighter falls from here on its next request.
        if (f->health == 0) {
            reset_sprite(f->sprite);
            f->action_to_sprite(f, ACTION_FALL);
            f->state = STATE_KO;
        }
        return;
    default:
        // Jump, block and special run to their end; a knock-out is final.
        return;
    }
    reset_sprite(f->sprite);
    f->action_to_sprite(f, action);
    f->state = next;
}

void update_sprite(FIGHTER *f)
{
    f->update_sprite(f);
}

void fire_action(FIGHTER *f, int action)
{
    change_state(f, action);
    // Runs even when the action was refused: a struck fighter moves again.
    update_sprite(f);
}

void turn_around(FIGHTER *f)
{
    f->facing = box_centre(f->sprite) > box_centre(f->opponent->sprite) ? 1 : 0;
}

void update_fighter(FIGHTER *f)
{
    // Once either fighter is down nobody acts: the winner winds down to idle.
    int action = ACTION_NONE;
    if (f->health != 0 && f->opponent->health != 0) {
        if (f->ai)
            action = get_ai_action(f);
        else
            action = f->parse_event(f, read_user_input(f));
    }
    change_state(f, action);
    update_sprite(f);
    turn_around(f);
}

void reset_fighter(FIGHTER *f)
{
    f->state = STATE_IDLE;
    f->health = 100;
}

void default_update_sprite(FIGHTER *f)
{
    SPRITE *s = f->sprite;
    f->text = "";
    // The box follows the picture one tick behind: it is taken before moving.
    set_body_box(f);
    move_sprite(s);
    switch (f->state) {
    case STATE_IDLE:
        if (f->opponent->health == 0)
            f->text = "You win";
        break;
    case STATE_PUNCH:
    case STATE_KICK:
        f->damage = 5;
        strike(f);
        break;
    case STATE_HARD_PUNCH:
    case STATE_HARD_KICK:
        f->damage = 10;
        strike(f);
        break;
    case STATE_CROUCH:
        s->y1 = s->y + (s->h >> 1);
        break;
    case STATE_JUMP:
        place_on_jump_arc(s);
        break;
    case STATE_SPECIAL:
        run_special(f);
        break;
    case STATE_KO:
        f->text = "You lose";
        break;
    default:
        break;
    }
}
