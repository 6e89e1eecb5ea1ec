// character.cpp - see character.h.
#include "character.h"

#include "datafile.h"
#include "fighter.h"
#include "sprite.h"

namespace {

constexpr int walk_speed = 5;

// Velocity towards the opponent (sign 1) or away from it (sign -1); facing 1
// means the opponent is on the left.
int speed_towards(const FIGHTER *f, int sign)
{
    return f->facing ? -sign * walk_speed : sign * walk_speed;
}

// Each character's memory of a Down, found by its fighter; there are two
// characters.
struct SPECIAL_MEMORY {
    const FIGHTER *fighter;
    int *detector;
};
std::array<SPECIAL_MEMORY, 2> special_memories = {};

void note_special_memory(const FIGHTER *f, int *detector)
{
    for (SPECIAL_MEMORY &m : special_memories)
        if (m.fighter == f || !m.fighter) {
            m = {f, detector};
            return;
        }
}

const char *shout_for(int state, const SHOUTS &shouts)
{
    switch (state) {
    case STATE_PUNCH:
        return shouts.punch;
    case STATE_HARD_PUNCH:
        return shouts.hard_punch;
    case STATE_KICK:
        return shouts.kick;
    case STATE_HARD_KICK:
        return shouts.hard_kick;
    case STATE_JUMP:
        return shouts.jump;
    case STATE_HIT:
        return shouts.hit;
    case STATE_SPECIAL:
        return shouts.special;
    default:
        return nullptr;
    }
}

}  // namespace

int init_character(FIGHTER *f, int start_x, int *detector)
{
    note_special_memory(f, detector);
    SPRITE *s = f->sprite;
    s->x = start_x;
    s->y = character_ground_y;
    // Null is stored too, so a failed load leaves nothing to free or animate.
    s->dat = load_character_datafile(f->datafile_name);
    if (!s->dat)
        return 0;
    s->bmp = static_cast<BITMAP *>(s->dat[s->default_anim].dat);
    return 1;
}

int *find_special_memory(const FIGHTER *f)
{
    for (const SPECIAL_MEMORY &m : special_memories)
        if (m.fighter == f)
            return m.detector;
    return nullptr;
}

void forget_past_rounds(FIGHTER *f)
{
    SPRITE *s = f->sprite;
    f->facing = s->x > f->opponent->sprite->x ? 1 : 0;
    f->damage = 0;
    f->text = "";
    s->x1 = s->y1 = s->x2 = s->y2 = 0;
    if (int *memory = find_special_memory(f))
        *memory = 0;
}

void destroy_character(FIGHTER *f)
{
    SPRITE *s = f->sprite;
    if (!s->dat)
        return;
    unload_datafile(s->dat);
    // Nothing may point into the freed datafile, so a second destroy or a
    // stray animation step finds nothing.
    s->dat = nullptr;
    s->bmp = nullptr;
}

int parse_character_event(FIGHTER *f, EVENT event, int *detector)
{
    (void)f;
    if (*detector == 0) {
        // The arming tick still does what its keys say.
        if (event.vertical == DIR_DOWN)
            *detector = 1;
        return event_to_action(event);
    }
    // The checking tick never re-arms, so held Down arms every other tick.
    *detector = 0;
    if (event.horizontal == DIR_FORWARD && event.punch1)
        return ACTION_SPECIAL;
    return event_to_action(event);
}

void set_character_action(FIGHTER *f, int action)
{
    SPRITE *s = f->sprite;
    reset_sprite(s);
    switch (action) {
    case ACTION_NONE:
        s->anim = ANIM_IDLE;
        break;
    case ACTION_WALK_FORWARD:
        s->anim = ANIM_WALK;
        s->dx = speed_towards(f, 1);
        break;
    case ACTION_WALK_BACK:
        s->anim = ANIM_WALK;
        s->dx = speed_towards(f, -1);
        break;
    case ACTION_JUMP:
        s->anim = ANIM_JUMP;
        break;
    case ACTION_JUMP_FORWARD:
        s->anim = ANIM_JUMP;
        s->dx = speed_towards(f, 1);
        break;
    case ACTION_JUMP_BACK:
        s->anim = ANIM_JUMP;
        s->dx = speed_towards(f, -1);
        break;
    case ACTION_HARD_KICK:
    case ACTION_KICK:
        s->anim = ANIM_KICK;
        break;
    case ACTION_HARD_PUNCH:
    case ACTION_PUNCH:
    case ACTION_SPECIAL:
        s->anim = ANIM_PUNCH;
        break;
    case ACTION_BLOCK:
        s->anim = ANIM_BLOCK;
        break;
    case ACTION_CROUCH:
        s->anim = ANIM_CROUCH;
        break;
    case ACTION_HIT:
        // Knocked back, away from the striker.
        s->anim = ANIM_HIT;
        s->dx = speed_towards(f, -1);
        f->health -= f->opponent->damage;
        if (f->health < 0)
            f->health = 0;
        break;
    case ACTION_FALL:
        s->anim = ANIM_KO;
        break;
    default:
        break;
    }
}

void update_character_sprite(FIGHTER *f, const SHOUTS &shouts)
{
    default_update_sprite(f);
    // States without a shout keep what the combat update said ("You win",
    // "You lose" or nothing).
    if (const char *shout = shout_for(f->state, shouts))
        f->text = shout;
}
