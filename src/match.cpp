// match.cpp - see match.h.
#include "match.h"

#include "character.h"
#include "explosion.h"
#include "fighter.h"
#include "hands.h"
#include "power.h"
#include "round.h"
#include "sprite.h"
#include "zorvants.h"

#include <allegro.h>

namespace {

// A row left out of the table would be zeroes: a mode with no entry.
constexpr bool every_mode_has_its_row()
{
    for (const FIGHT_MODE &m : fight_modes)
        if (!m.entry || !m.name)
            return false;
    return true;
}
static_assert(every_mode_has_its_row(), "a fight mode has no row in fight_modes");

} // namespace

int set_up_match(int mode)
{
    reset_fighter(&vexia);
    reset_fighter(&quillane);
    const int vexia_loaded = vexia.init(&vexia);
    const int quillane_loaded = quillane.init(&quillane);
    vexia.opponent = &quillane;
    quillane.opponent = &vexia;
    // Every mode sets both sides: the records carry over from match to match.
    vexia.ai = fight_modes[mode].computer[SIDE_VEXIA];
    quillane.ai = fight_modes[mode].computer[SIDE_QUILLANE];

    // A round cannot be played without both fighters' strips: say which file
    // is wrong and go back to the menu.
    if (!vexia_loaded)
        allegro_message("Error loading %s", vexia.datafile_name);
    if (!quillane_loaded)
        allegro_message("Error loading %s", quillane.datafile_name);
    if (!vexia_loaded || !quillane_loaded)
        return 0;
    // A new round starts both fighters still, in their idle pose, whatever
    // animation or velocity the previous round left on their sprites.
    reset_sprite(vexia.sprite);
    reset_sprite(quillane.sprite);
    return 1;
}

int set_up_online_match()
{
    if (!set_up_match(MODE_TWO_PLAYERS))
        return 0;
    forget_past_rounds(&vexia);
    forget_past_rounds(&quillane);
    // A burst outlives its round, and a special cut short leaves the aura on.
    end_explosion();
    deactivate_power();
    return 1;
}

void end_match()
{
    vexia.destroy(&vexia);
    quillane.destroy(&quillane);
}

void fight(int mode)
{
    const FIGHT_MODE &m = fight_modes[mode];
    set_hands_sides(m.computer[SIDE_VEXIA] ? -1 : SIDE_VEXIA,
                    m.computer[SIDE_QUILLANE] ? -1 : SIDE_QUILLANE);
    if (set_up_match(mode))
        play_round(&vexia, &quillane);
    end_match();
    set_hands_sides(-1, -1);
}
