// The combat update: hit boxes, when a blow is tested and what it does,
// the special attack and its aura, the jump arc and the end-of-fight words.
//
// The hit burst and the aura are replaced here by recorders, so a test sees
// every burst requested and every switch of the aura.
#include "explosion.h"
#include "fight_fixture.h"
#include "power.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Burst {
    int x, y;
};

// The recorders are plain functions with no access to the fixture, so what they record lives at
// namespace scope and has to be emptied between tests.
std::vector<Burst> bursts;
int power_on_calls = 0;
int power_off_calls = 0;

}  // namespace

// Defined outside the unnamed namespace because the combat code's calls must link to these three
// functions. Inside it they would have internal linkage and record nothing.
void start_explosion(int x, int y)
{
    bursts.push_back({x, y});
}

void activate_power()
{
    power_on_calls++;
}

void deactivate_power()
{
    power_off_calls++;
}

namespace {

class Combat : public FightFixture {
protected:
    void SetUp() override
    {
        FightFixture::SetUp();
        // Cleared after the base setup, so that anything the setup itself asks for is not counted.
        bursts.clear();
        power_on_calls = 0;
        power_off_calls = 0;
    }
};

// Vexia stands at 50 with a body box from 50 to 150, and frame 3 pushes the front edge out by 100
// to 250. Quillane, facing left at 150, has his near edge at 150 + 100 = 250, so the two boxes
// just touch, and touching counts as a hit.
TEST_F(Combat, PunchTestsItsTargetOnlyOnFrameThree)
{
    for (int frame : {-1, 0, 1, 2, 3}) {
        restart();
        place(&quillane, 150, 1);
        enter_state(&vexia, ACTION_PUNCH);
        vexia.sprite->frame = frame;
        update_sprite(&vexia);
        const SPRITE *s = vexia.sprite;
        bool striking = frame == 3;
        EXPECT_EQ(vexia.damage, 5) << "frame " << frame;
        EXPECT_EQ(s->x1, 50) << "frame " << frame;
        EXPECT_EQ(s->x2, striking ? 250 : 150) << "frame " << frame;
        EXPECT_EQ(bursts.size(), striking ? 1u : 0u) << "frame " << frame;
        EXPECT_EQ(quillane.state, striking ? STATE_HIT : STATE_IDLE) << "frame " << frame;
        EXPECT_EQ(quillane.health, striking ? 95 : 100) << "frame " << frame;
    }
}

// The entry tick leaves the frame at -1, then each frame stays for six ticks: frame 0 on ticks 1
// to 6, frame 3 on 19 to 24. The strike is tested on all six of those ticks and bursts each time,
// but a target already in the hit state loses no more health. Vexia's reach is 340 + 200 = 540,
// exactly Quillane's near edge, so a single step of knockback would end the bursts early.
TEST_F(Combat, PunchTestsOnTicksNineteenToTwentyFourAndDamagesOnce)
{
    // Quillane against the right edge cannot be knocked out of reach.
    place(&vexia, 340, 0);
    place(&quillane, 440, 1);
    std::vector<int> burst_ticks;
    std::vector<int> hit_ticks;
    for (int tick = 0; tick < 60; tick++) {
        // Both arms name their type because a bare braced list cannot be an operand of the
        // conditional operator.
        hold_keys(tick == 0 ? std::initializer_list<int>{KEY_S} : std::initializer_list<int>{});
        size_t before = bursts.size();
        run_tick(&vexia, &quillane);
        for (size_t i = before; i < bursts.size(); i++)
            burst_ticks.push_back(tick);
        if (quillane.state == STATE_HIT)
            hit_ticks.push_back(tick);
        if (tick == 0) {
            EXPECT_EQ(vexia.damage, 5) << "damage is set from the entry tick";
        }
    }
    EXPECT_EQ(burst_ticks, (std::vector<int>{19, 20, 21, 22, 23, 24}));
    EXPECT_EQ(quillane.health, 95);
    // The hit state lasts 25 ticks like any four-frame state.
    ASSERT_EQ(hit_ticks.size(), 25u);
    EXPECT_EQ(hit_ticks.front(), 19);
    EXPECT_EQ(hit_ticks.back(), 43);
    EXPECT_EQ(quillane.sprite->x, 440);
}

// A normal blow does nothing to a block or a jump, not even a burst. The special bursts on a block
// without harming it and passes a jump altogether. The reach is exact: at 150 the target's near
// edge is 250 and is hit, at 151 it is 251 and is missed.
TEST_F(Combat, WhatAStrikeDoesByTheStateOfItsTarget)
{
    struct Case {
        const char *what;
        int attack;         // the attacker's action, entered on its striking frame
        int target_action;  // the state the target is put in
        int target_plays;   // animation steps it has taken since
        int target_x;
        size_t bursts;
        int target_state, target_health;
        int attacker_state, attacker_health;
    };
    const Case cases[] = {
        {"punch, idle", ACTION_PUNCH, ACTION_NONE, 1, 150, 1, STATE_HIT, 95, STATE_PUNCH, 100},
        {"punch, one pixel out of reach", ACTION_PUNCH, ACTION_NONE, 1, 151, 0, STATE_IDLE, 100, STATE_PUNCH, 100},
        {"punch, walking", ACTION_PUNCH, ACTION_WALK_BACK, 1, 150, 1, STATE_HIT, 95, STATE_PUNCH, 100},
        {"punch, crouching", ACTION_PUNCH, ACTION_CROUCH, 1, 150, 1, STATE_HIT, 95, STATE_PUNCH, 100},
        {"punch, blocking", ACTION_PUNCH, ACTION_BLOCK, 1, 150, 0, STATE_BLOCK, 100, STATE_PUNCH, 100},
        {"punch, jumping", ACTION_PUNCH, ACTION_JUMP, 1, 150, 0, STATE_JUMP, 100, STATE_PUNCH, 100},
        {"punch, punching", ACTION_PUNCH, ACTION_PUNCH, 1, 150, 1, STATE_HIT, 95, STATE_PUNCH, 100},
        // The special refuses the hit and, run once more, strikes back.
        {"punch, special", ACTION_PUNCH, ACTION_SPECIAL, 1, 150, 2, STATE_SPECIAL, 100, STATE_HIT, 85},
        {"punch, already hit", ACTION_PUNCH, ACTION_HIT, 1, 150, 1, STATE_HIT, 100, STATE_PUNCH, 100},
        {"kick, idle", ACTION_KICK, ACTION_NONE, 1, 150, 1, STATE_HIT, 95, STATE_KICK, 100},
        {"hard punch, idle", ACTION_HARD_PUNCH, ACTION_NONE, 1, 150, 1, STATE_HIT, 90, STATE_HARD_PUNCH, 100},
        {"hard kick, idle", ACTION_HARD_KICK, ACTION_NONE, 1, 150, 1, STATE_HIT, 90, STATE_HARD_KICK, 100},
        {"special, idle", ACTION_SPECIAL, ACTION_NONE, 1, 150, 1, STATE_HIT, 85, STATE_SPECIAL, 100},
        {"special, punching", ACTION_SPECIAL, ACTION_PUNCH, 1, 150, 1, STATE_HIT, 85, STATE_SPECIAL, 100},
        {"special, crouching", ACTION_SPECIAL, ACTION_CROUCH, 1, 150, 1, STATE_HIT, 85, STATE_SPECIAL, 100},
        {"special, blocking", ACTION_SPECIAL, ACTION_BLOCK, 1, 150, 1, STATE_BLOCK, 100, STATE_SPECIAL, 100},
        {"special, jumping", ACTION_SPECIAL, ACTION_JUMP, 1, 150, 0, STATE_JUMP, 100, STATE_SPECIAL, 100},
        {"special, special", ACTION_SPECIAL, ACTION_SPECIAL, 1, 150, 1, STATE_SPECIAL, 100, STATE_SPECIAL, 100},
        // A block or jump that has just played through still counts until
        // its owner's next update ends it.
        {"special, block played through", ACTION_SPECIAL, ACTION_BLOCK, 7, 150, 1, STATE_BLOCK, 100, STATE_SPECIAL, 100},
        {"punch, block played through", ACTION_PUNCH, ACTION_BLOCK, 7, 150, 0, STATE_BLOCK, 100, STATE_PUNCH, 100},
        {"special, jump played through", ACTION_SPECIAL, ACTION_JUMP, 37, 150, 0, STATE_JUMP, 100, STATE_SPECIAL, 100},
        {"special, one pixel out of reach", ACTION_SPECIAL, ACTION_NONE, 1, 151, 0, STATE_IDLE, 100, STATE_SPECIAL, 100},
    };
    for (const Case &c : cases) {
        // The burst counts are per row, so restart also has to leave the recorder empty.
        restart();
        place(&quillane, c.target_x, 1);
        // The target goes into its state before Vexia starts her attack. ACTION_HIT takes the
        // opponent's current damage, and the row for a target already hit expects 100 health, so
        // that damage must still be 0 here.
        enter_state(&quillane, c.target_action);
        // One step brings up frame 0. Playing a state through takes six steps per frame and one
        // more: 7 for the one-frame block, 37 for the six-frame jump.
        for (int i = 0; i < c.target_plays; i++)
            play_sprite(quillane.sprite);
        if (c.target_action == ACTION_CROUCH)
            quillane.sprite->y1 = quillane.sprite->y + 100;
        enter_state(&vexia, c.attack);
        // Punches and kicks on their striking frame; the special between its aura frames.
        vexia.sprite->frame = c.attack == ACTION_SPECIAL ? 1 : 3;
        update_sprite(&vexia);
        EXPECT_EQ(bursts.size(), c.bursts) << c.what;
        EXPECT_EQ(quillane.state, c.target_state) << c.what;
        EXPECT_EQ(quillane.health, c.target_health) << c.what;
        EXPECT_EQ(vexia.state, c.attacker_state) << c.what;
        EXPECT_EQ(vexia.health, c.attacker_health) << c.what;
        // Only the first burst is placed: where a special answers the punch, the second burst
        // belongs to the blow struck back at Vexia.
        if (!bursts.empty()) {
            // On the edge of the target's box that faces the attacker.
            EXPECT_EQ(bursts[0].x, c.target_x + 100) << c.what;
            EXPECT_EQ(bursts[0].y, c.target_action == ACTION_CROUCH ? 300 : 200) << c.what;
        }
    }
}

// The mirror image of the punch: Quillane's reach extends left to 150, where the right edge of
// Vexia's box (50 to 150) just touches it.
TEST_F(Combat, BurstOfAStrikeFromTheRightIsOnTheTargetsRightEdge)
{
    place(&vexia, 50, 0);
    place(&quillane, 150, 1);
    enter_state(&quillane, ACTION_HARD_KICK);
    quillane.sprite->frame = 3;
    update_sprite(&quillane);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0].x, 150);
    EXPECT_EQ(bursts[0].y, 200);
    EXPECT_EQ(vexia.health, 90);
    EXPECT_EQ(vexia.state, STATE_HIT);
}

TEST_F(Combat, SpecialStrikesOnItsEntryTick)
{
    // The numbers need the walking tick. From 335 the reach would be 535, short of Quillane's near
    // edge at 540; one step of 5 brings Vexia to 340 and the reach to 540.
    place(&vexia, 335, 0);
    place(&quillane, 440, 1);
    // Down with forward arms the move while walking in; forward with the
    // hard punch on the next tick fires it.
    hold_keys({KEY_DOWN, KEY_RIGHT});
    run_tick(&vexia, &quillane);
    EXPECT_EQ(vexia.state, STATE_WALK);
    EXPECT_TRUE(bursts.empty());
    hold_keys({KEY_RIGHT, KEY_A});
    // Only Vexia is updated, so Quillane's state and health are seen just as the strike left them.
    // The frame is still -1: unlike a punch, the special does not wait for frame 3.
    update_fighter(&vexia);
    EXPECT_EQ(vexia.state, STATE_SPECIAL);
    EXPECT_EQ(vexia.sprite->frame, -1);
    EXPECT_EQ(bursts.size(), 1u);
    EXPECT_EQ(quillane.state, STATE_HIT);
    EXPECT_EQ(quillane.health, 85);
}

// With entry on tick 1, frame 0 shows on ticks 2 to 7 and frame 3 on ticks 20 to 25. The switches
// are requested on each tick of those frames, not once, hence six calls apiece.
TEST_F(Combat, AuraIsOnWhileTheSpecialShowsItsFirstFrameAndOffOnItsLast)
{
    std::vector<int> on_ticks, off_ticks;
    for (int tick = 0; tick < 30; tick++) {
        if (tick == 0)
            hold_keys({KEY_DOWN, KEY_RIGHT});
        else if (tick == 1)
            hold_keys({KEY_RIGHT, KEY_A});
        else
            hold_keys({});
        int on = power_on_calls, off = power_off_calls;
        run_tick(&vexia, &quillane);
        if (power_on_calls > on)
            on_ticks.push_back(tick);
        if (power_off_calls > off)
            off_ticks.push_back(tick);
    }
    // The special starts on tick 1.
    EXPECT_EQ(on_ticks, (std::vector<int>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(off_ticks, (std::vector<int>{20, 21, 22, 23, 24, 25}));
    EXPECT_EQ(power_on_calls, 6);
    EXPECT_EQ(power_off_calls, 6);
    EXPECT_TRUE(bursts.empty()) << "Quillane was out of reach";
}

TEST_F(Combat, TwoSpecialsMeetingBurstButDealNothing)
{
    place(&quillane, 150, 1);
    enter_state(&vexia, ACTION_SPECIAL);
    enter_state(&quillane, ACTION_SPECIAL);
    // A four-frame state lasts its entry and 24 more ticks. The entry was done by hand above, so
    // both fighters are still in the special after the loop, and two bursts a tick make 48.
    for (int tick = 0; tick < 24; tick++)
        run_tick(&vexia, &quillane);
    EXPECT_EQ(vexia.health, 100);
    EXPECT_EQ(quillane.health, 100);
    EXPECT_EQ(vexia.state, STATE_SPECIAL);
    EXPECT_EQ(quillane.state, STATE_SPECIAL);
    // Each asks for a burst on every tick.
    EXPECT_EQ(bursts.size(), 48u);
}

TEST_F(Combat, BoxIsTakenBeforeTheMoveSoItLagsThePicture)
{
    hold_keys({KEY_RIGHT});
    update_fighter(&vexia);
    EXPECT_EQ(vexia.sprite->x, 55);
    EXPECT_EQ(vexia.sprite->x1, 50);
    EXPECT_EQ(vexia.sprite->x2, 150);
    // The strike box is widened from where the sprite now stands.
    place(&vexia, 100, 0);
    enter_state(&vexia, ACTION_SPECIAL);
    // Set after entering the state, because accepting the special sets dx to 0.
    vexia.sprite->dx = 5;
    update_sprite(&vexia);
    EXPECT_EQ(vexia.sprite->x1, 105);
    EXPECT_EQ(vexia.sprite->x2, 305);
}

TEST_F(Combat, CrouchingHalvesTheBoxFromTheTop)
{
    hold_keys({KEY_DOWN});
    update_fighter(&vexia);
    ASSERT_EQ(vexia.state, STATE_CROUCH);
    EXPECT_EQ(vexia.sprite->x1, 50);
    EXPECT_EQ(vexia.sprite->x2, 150);
    EXPECT_EQ(vexia.sprite->y1, 300);
    EXPECT_EQ(vexia.sprite->y2, 400);
}

// Six frames of six ticks after the entry tick make 37 ticks, 0 to 36, with one height for each
// frame. The heights are absolute screen positions, and the last frame is already back at 200
// while the state is still the jump.
TEST_F(Combat, JumpFollowsItsArcFrameByFrame)
{
    struct Row {
        int first_tick, last_tick, y;
    };
    const Row arc[] = {{0, 0, 200},   {1, 6, 70},    {7, 12, 50},  {13, 18, 10},
                       {19, 24, 50},  {25, 30, 70},  {31, 36, 200}, {37, 40, 200}};
    hold_keys({KEY_UP, KEY_RIGHT});
    std::vector<int> ys, box_tops, states;
    for (int tick = 0; tick <= 40; tick++) {
        run_tick(&vexia, &quillane);
        // The keys are let go after the first tick. The forward speed was set when the jump was
        // accepted and lasts without them, and no second jump starts on landing.
        hold_keys({});
        ys.push_back(vexia.sprite->y);
        box_tops.push_back(vexia.sprite->y1);
        states.push_back(vexia.state);
    }
    for (const Row &row : arc)
        for (int tick = row.first_tick; tick <= row.last_tick; tick++)
            EXPECT_EQ(ys[tick], row.y) << "tick " << tick;
    EXPECT_EQ(states[36], STATE_JUMP);
    EXPECT_EQ(states[37], STATE_IDLE);
    // The box is taken before the arc moves the sprite, so it lags one step.
    EXPECT_EQ(box_tops[1], 200);
    EXPECT_EQ(box_tops[7], 70);
    // Forward all the way: 37 ticks at 5 pixels.
    EXPECT_EQ(vexia.sprite->x, 50 + 37 * 5);
}

// Quillane stays at his starting place, where his near edge at 400 is beyond the punch's reach of
// 250, so the blow cannot disturb his fallen state. The winner's words wait until the punch has
// played out.
TEST_F(Combat, WinnerFinishesItsAttackThenSaysSoAndTheLoserSaysSoToo)
{
    enter_state(&vexia, ACTION_PUNCH);
    quillane.health = 0;
    quillane.state = STATE_KO;
    for (int tick = 0; tick < 30; tick++) {
        run_tick(&vexia, &quillane);
        EXPECT_STREQ(quillane.text, "You lose") << "tick " << tick;
        const char *expected = vexia.state == STATE_PUNCH ? "Take this!" : "You win";
        EXPECT_STREQ(vexia.text, expected) << "tick " << tick;
    }
    EXPECT_EQ(vexia.state, STATE_IDLE);
}

TEST_F(Combat, DamageOfTheLastAttackStaysWhileWalking)
{
    hold_keys({KEY_W});
    run_tick(&vexia, &quillane);
    EXPECT_EQ(vexia.damage, 10);
    hold_keys({KEY_RIGHT});
    for (int tick = 1; tick < 40; tick++) {
        run_tick(&vexia, &quillane);
        // The attack covers ticks 0 to 24, and the walk key held meanwhile takes effect only once
        // it is over. From here on the state is certainly the walk, and the damage of 10 must
        // still stand.
        if (tick > 25) {
            ASSERT_EQ(vexia.state, STATE_WALK);
        }
        EXPECT_EQ(vexia.damage, 10) << "tick " << tick;
    }
}

}  // namespace
