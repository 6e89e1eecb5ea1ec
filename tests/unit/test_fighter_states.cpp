// The fighter state machine: which actions a state accepts, how long timed
// states last in real ticks, held keys, hits, knock-outs and facing.
#include "fight_fixture.h"

#include "timers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks the state machine at several depths: the bare mapping from action to state, calls of
// single functions on posed fighters, and whole ticks driven by keys. The tests work on the shared
// fighters vexia and quillane, so loops that play or strike from a fresh start call restart before
// each case. A sprite frame of -1 is the common sign that an animation has just been restarted.
// The tick counts rest on one order: a fighter's state is updated before its sprite is played, so
// an animation that finishes in one tick is acted on in the next.
TEST(ActionToState, EveryActionAsksForItsState)
{
    struct Case {
        int action, state;
    };
    // ACTION_FALL has no state of its own and asks for idle. The bare numbers 15, -1 and 1000 must
    // do the same, so an index into a table would need a check at both ends.
    const Case cases[] = {
        {ACTION_NONE, STATE_IDLE},          {ACTION_WALK_FORWARD, STATE_WALK},
        {ACTION_WALK_BACK, STATE_WALK},     {ACTION_JUMP, STATE_JUMP},
        {ACTION_JUMP_FORWARD, STATE_JUMP},  {ACTION_JUMP_BACK, STATE_JUMP},
        {ACTION_HARD_KICK, STATE_HARD_KICK}, {ACTION_KICK, STATE_KICK},
        {ACTION_HARD_PUNCH, STATE_HARD_PUNCH}, {ACTION_PUNCH, STATE_PUNCH},
        {ACTION_BLOCK, STATE_BLOCK},        {ACTION_CROUCH, STATE_CROUCH},
        {ACTION_SPECIAL, STATE_SPECIAL},    {ACTION_HIT, STATE_HIT},
        {ACTION_FALL, STATE_IDLE},          {15, STATE_IDLE},
        {-1, STATE_IDLE},                   {1000, STATE_IDLE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(action_to_state(c.action), c.state) << "action " << c.action;
}

using StateMachine = FightFixture;

// A sprite in the middle of some animation, so a restart is visible.
void set_running_animation(SPRITE *s, int done)
{
    // The start must differ from what the tests look for: frame 2 is not the -1 of a restart, and
    // ANIM_WALK is not ANIM_KO, so neither result can be left over from the setup.
    s->anim = ANIM_WALK;
    s->frame = 2;
    s->delay = 3;
    s->done = done;
}

// Each row poses vexia, makes a single change_state call and compares state and restart. No tick
// runs in between, so the outcome depends on the row alone.
TEST_F(StateMachine, AcceptsOrRefusesByStateAndAnimation)
{
    // Names for the two values of a sprite's done flag, to keep the rows below readable.
    constexpr int running = 0, ended = 1;
    struct Case {
        int state, done, health, action;
        int expected_state;
        // Kept apart from expected_state because a state can be entered again: a punch that has
        // ended and is asked for once more stays STATE_PUNCH but starts over, while a refused
        // request leaves both state and sprite alone.
        bool restarted;
    };
    const Case cases[] = {
        // Held states take anything new; the same state only once it has played through.
        {STATE_IDLE, running, 100, ACTION_NONE, STATE_IDLE, false},
        {STATE_IDLE, running, 100, ACTION_PUNCH, STATE_PUNCH, true},
        {STATE_IDLE, running, 100, ACTION_HIT, STATE_HIT, true},
        {STATE_IDLE, ended, 100, ACTION_NONE, STATE_IDLE, true},
        {STATE_WALK, running, 100, ACTION_WALK_BACK, STATE_WALK, false},
        {STATE_WALK, running, 100, ACTION_NONE, STATE_IDLE, true},
        {STATE_WALK, running, 100, ACTION_SPECIAL, STATE_SPECIAL, true},
        {STATE_WALK, ended, 100, ACTION_WALK_FORWARD, STATE_WALK, true},
        // Attacks and the crouch give way only to a hit while they run.
        {STATE_PUNCH, running, 100, ACTION_KICK, STATE_PUNCH, false},
        {STATE_PUNCH, running, 100, ACTION_NONE, STATE_PUNCH, false},
        {STATE_PUNCH, running, 100, ACTION_HIT, STATE_HIT, true},
        {STATE_HARD_PUNCH, running, 100, ACTION_HIT, STATE_HIT, true},
        {STATE_KICK, running, 100, ACTION_HIT, STATE_HIT, true},
        {STATE_HARD_KICK, running, 100, ACTION_BLOCK, STATE_HARD_KICK, false},
        {STATE_HARD_KICK, running, 100, ACTION_HIT, STATE_HIT, true},
        {STATE_CROUCH, running, 100, ACTION_SPECIAL, STATE_CROUCH, false},
        {STATE_CROUCH, running, 100, ACTION_HIT, STATE_HIT, true},
        {STATE_PUNCH, ended, 100, ACTION_PUNCH, STATE_PUNCH, true},
        {STATE_PUNCH, ended, 100, ACTION_NONE, STATE_IDLE, true},
        {STATE_CROUCH, ended, 100, ACTION_CROUCH, STATE_CROUCH, true},
        // Jump, block and special refuse even a hit until they end.
        {STATE_JUMP, running, 100, ACTION_HIT, STATE_JUMP, false},
        {STATE_BLOCK, running, 100, ACTION_HIT, STATE_BLOCK, false},
        {STATE_SPECIAL, running, 100, ACTION_HIT, STATE_SPECIAL, false},
        {STATE_SPECIAL, running, 100, ACTION_SPECIAL, STATE_SPECIAL, false},
        {STATE_JUMP, ended, 100, ACTION_JUMP_FORWARD, STATE_JUMP, true},
        {STATE_BLOCK, ended, 100, ACTION_HIT, STATE_HIT, true},
        // A hit runs its course; with no health left any other request fells the fighter.
        {STATE_HIT, running, 100, ACTION_HIT, STATE_HIT, false},
        {STATE_HIT, running, 100, ACTION_NONE, STATE_HIT, false},
        {STATE_HIT, running, 100, ACTION_PUNCH, STATE_HIT, false},
        {STATE_HIT, running, 0, ACTION_NONE, STATE_KO, true},
        {STATE_HIT, running, 0, ACTION_PUNCH, STATE_KO, true},
        {STATE_HIT, running, 0, ACTION_HIT, STATE_HIT, false},
        {STATE_HIT, ended, 100, ACTION_PUNCH, STATE_PUNCH, true},
        // A knock-out is final.
        {STATE_KO, running, 0, ACTION_NONE, STATE_KO, false},
        {STATE_KO, ended, 0, ACTION_PUNCH, STATE_KO, false},
        {STATE_KO, ended, 100, ACTION_HIT, STATE_KO, false},
        // A state the game does not know accepts nothing.
        {0, ended, 100, ACTION_NONE, 0, false},
        {13, ended, 100, ACTION_PUNCH, 13, false},
    };
    for (const Case &c : cases) {
        vexia.state = c.state;
        vexia.health = c.health;
        // The sprite is posed anew for each row, since an accepted request in the row before has
        // left its frame at -1.
        set_running_animation(vexia.sprite, c.done);
        change_state(&vexia, c.action);
        EXPECT_EQ(vexia.state, c.expected_state)
            << "state " << c.state << " done " << c.done << " action " << c.action;
        // The state alone cannot tell a refusal from a restart of the same state. The pose began
        // at frame 2, so -1 can only come from this call.
        EXPECT_EQ(vexia.sprite->frame == -1, c.restarted)
            << "state " << c.state << " done " << c.done << " action " << c.action;
        // Only a fresh knock-out has its animation checked. In the rows that start in STATE_KO the
        // request is refused, and the sprite keeps the walk animation it was posed with.
        if (c.expected_state == STATE_KO && c.restarted) {
            EXPECT_EQ(vexia.sprite->anim, ANIM_KO);
        }
    }
}

// Runs both actions from the same start and compares the results with each other, not with a fixed
// state, so the test holds whatever ACTION_NONE leads to.
TEST_F(StateMachine, FallAsksForWhatNothingAsksFor)
{
    struct Start {
        int state, done, health;
    };
    // The starts cover the different answers to a request for idle: kept, restarted, entered from
    // a walk, refused by a running punch, granted after it, and turned into a knock-out when a
    // struck fighter has no health.
    const Start starts[] = {
        {STATE_IDLE, 0, 100}, {STATE_IDLE, 1, 100},  {STATE_WALK, 0, 100},
        {STATE_PUNCH, 0, 100}, {STATE_PUNCH, 1, 100}, {STATE_HIT, 0, 0},
    };
    for (const Start &s : starts) {
        int outcome[2];
        int i = 0;
        for (int action : {int{ACTION_NONE}, int{ACTION_FALL}}) {
            vexia.state = s.state;
            vexia.health = s.health;
            set_running_animation(vexia.sprite, s.done);
            change_state(&vexia, action);
            // Packs state and restart into one number: the restart flag is 0 or 1, so it fills the
            // last digit and cannot be mistaken for a change of state.
            outcome[i++] = vexia.state * 10 + (vexia.sprite->frame == -1);
        }
        EXPECT_EQ(outcome[1], outcome[0]) << "state " << s.state << " done " << s.done;
    }
}

// Keys for the first ticks of a run; no keys after that.
using KeyScript = std::vector<std::vector<int>>;

void hold_script_keys(const KeyScript &script, int tick)
{
    // Keys from the tick before must go first, or a key scripted for one tick would stay held.
    // Past the end of the script nothing is pressed again, which leaves every key up.
    release_all_keys();
    if (tick < static_cast<int>(script.size()))
        for (int k : script[tick])
            key[k] = 1;
}

// A punch shows where the extra tick comes from. It is entered in tick 0, its sprite is marked
// done by the 25th play, in tick 24, and only the update of tick 25 sees that and returns to idle.
// That makes 25 ticks in the state, 0 to 24.
TEST_F(StateMachine, TimedStatesLastTheirAnimationPlusOneTick)
{
    struct Case {
        const char *what;
        KeyScript script;
        // The tick at which counting starts. It is 0 for a single key, but 1 for the special,
        // whose keys are spread over two ticks.
        int entry_tick;
        int state;
        int ticks;
    };
    const Case cases[] = {
        {"punch", {{KEY_S}}, 0, STATE_PUNCH, 25},
        {"hard punch", {{KEY_A}}, 0, STATE_HARD_PUNCH, 25},
        {"kick", {{KEY_E}}, 0, STATE_KICK, 25},
        {"hard kick", {{KEY_W}}, 0, STATE_HARD_KICK, 25},
        {"jump", {{KEY_UP}}, 0, STATE_JUMP, 37},
        {"crouch", {{KEY_DOWN}}, 0, STATE_CROUCH, 7},
        {"block", {{KEY_Z}}, 0, STATE_BLOCK, 7},
        {"special", {{KEY_DOWN, KEY_RIGHT}, {KEY_RIGHT, KEY_A}}, 1, STATE_SPECIAL, 25},
        // A walk is held, not timed: releasing the key stops it at once.
        {"walk", {{KEY_RIGHT}}, 0, STATE_WALK, 1},
    };
    for (const Case &c : cases) {
        restart();
        std::vector<int> states;
        // The run must outlast the longest case: the jump returns to idle at index 37. A state
        // with entry_tick plus ticks of 60 or more would make the last check read past the end of
        // the vector.
        for (int tick = 0; tick < 60; tick++) {
            hold_script_keys(c.script, tick);
            run_tick(&vexia, &quillane);
            states.push_back(vexia.state);
        }
        int count = 0;
        // Counting stops at the first other state, so a later return to the same state would not
        // be added in.
        for (int tick = c.entry_tick; tick < 60 && states[tick] == c.state; tick++)
            count++;
        EXPECT_EQ(count, c.ticks) << c.what;
        EXPECT_EQ(states[c.entry_tick + c.ticks], STATE_IDLE) << c.what;
    }
}

// With the key still down, the update that finds the animation done enters the same state again
// instead of passing through idle. The period therefore equals the length measured in the test
// above.
TEST_F(StateMachine, HeldKeyRestartsTheTimedStateWithNoIdleTick)
{
    struct Case {
        int key;
        int state;
        int period;
    };
    for (const Case c : {Case{KEY_S, STATE_PUNCH, 25}, Case{KEY_W, STATE_HARD_KICK, 25},
                         Case{KEY_Z, STATE_BLOCK, 7}, Case{KEY_DOWN, STATE_CROUCH, 7},
                         Case{KEY_UP, STATE_JUMP, 37}}) {
        restart();
        hold_keys({c.key});
        // The upper bound is included so that the third restart is seen as well: for a period of
        // 25, resets are expected at ticks 0, 25, 50 and 75.
        for (int tick = 0; tick <= 3 * c.period; tick++) {
            update_fighter(&vexia);
            EXPECT_EQ(vexia.state, c.state) << "key " << c.key << " tick " << tick;
            // A restart shows as a freshly reset sprite.
            EXPECT_EQ(vexia.sprite->frame == -1, tick % c.period == 0)
                << "key " << c.key << " tick " << tick;
            // The tick is spelled out here instead of using run_tick, because the checks must sit
            // between the update and the play. Once the sprite is played, its frame is no longer
            // -1.
            update_fighter(&quillane);
            play_sprite(vexia.sprite);
            play_sprite(quillane.sprite);
        }
    }
}

// Walking left and walking right are the same state, and a state that is still running refuses
// itself. The new direction is therefore taken up only when the walk restarts.
TEST_F(StateMachine, WalkKeepsItsDirectionUntilTheWalkAnimationEnds)
{
    hold_keys({KEY_RIGHT});
    run_tick(&vexia, &quillane);
    EXPECT_EQ(vexia.state, STATE_WALK);
    EXPECT_EQ(vexia.sprite->x, 55);
    hold_keys({KEY_LEFT});
    // These are the 24 ticks in which the left key is held without effect. Vexia moves on from 55
    // to 175, and the tick after them turns her back to 170.
    for (int tick = 1; tick < 25; tick++) {
        run_tick(&vexia, &quillane);
        EXPECT_EQ(vexia.state, STATE_WALK);
        EXPECT_EQ(vexia.sprite->dx, 5) << "tick " << tick;
        EXPECT_EQ(vexia.sprite->x, 55 + 5 * tick) << "tick " << tick;
    }
    run_tick(&vexia, &quillane);
    EXPECT_EQ(vexia.state, STATE_WALK);
    EXPECT_EQ(vexia.sprite->dx, -5);
    EXPECT_EQ(vexia.sprite->x, 55 + 5 * 24 - 5);
}

TEST_F(StateMachine, ComputerFighterIgnoresKeysAndAsksTheOpponentLogic)
{
    seconds_timer = 60;
    vexia.ai = 1;
    // KEY_Z is Vexia's block key, so ending up in STATE_WALK shows that the key was not read.
    hold_keys({KEY_Z});
    run_tick(&vexia, &quillane);
    // Far from an idle opponent the computer walks in.
    EXPECT_EQ(vexia.state, STATE_WALK);
    EXPECT_EQ(vexia.sprite->dx, 5);
}

TEST_F(StateMachine, NobodyActsOnceEitherFighterIsDown)
{
    for (FIGHTER *down : {&vexia, &quillane}) {
        restart();
        down->health = 0;
        down->state = STATE_KO;
        // Vexia is under computer control while keys are held too, so the checks below rule out
        // both a key press and a computer's walk.
        vexia.ai = 1;
        hold_keys({KEY_A, KEY_J});
        run_tick(&vexia, &quillane);
        EXPECT_NE(vexia.state, STATE_HARD_PUNCH);
        EXPECT_NE(vexia.state, STATE_WALK);
        EXPECT_NE(quillane.state, STATE_HARD_PUNCH);
    }
}

// A refused hit is not free of effects: fire_action leaves state, health and animation frame
// alone, yet still carries out the sprite update. For a forward jump that means an additional step
// of 5 pixels.
TEST_F(StateMachine, HitOnJumpBlockOrSpecialIsRefusedButTheUpdateRunsAgain)
{
    struct Case {
        int action;
        int state;
        int dx;
    };
    for (const Case c : {Case{ACTION_JUMP_FORWARD, STATE_JUMP, 5}, Case{ACTION_BLOCK, STATE_BLOCK, 0},
                         Case{ACTION_SPECIAL, STATE_SPECIAL, 0}}) {
        restart();
        quillane.damage = 10;
        enter_state(&vexia, c.action);
        for (int i = 0; i < 3; i++)
            play_sprite(vexia.sprite);
        int frame = vexia.sprite->frame;
        int x = vexia.sprite->x;
        // Marker values that the update has to overwrite. If they survived, the update would not
        // have run.
        vexia.text = "stale";
        vexia.sprite->x1 = -999;
        fire_action(&vexia, ACTION_HIT);
        EXPECT_EQ(vexia.state, c.state);
        EXPECT_EQ(vexia.health, 100);
        EXPECT_EQ(vexia.sprite->frame, frame) << "not restarted";
        // The sprite update ran once more: new box, new shout, one more step.
        EXPECT_NE(vexia.sprite->x1, -999);
        EXPECT_STRNE(vexia.text, "stale");
        EXPECT_EQ(vexia.sprite->x, x + c.dx);
    }
}

TEST_F(StateMachine, HitCutsAnAttackOrACrouchShort)
{
    for (int action : {ACTION_CROUCH, ACTION_PUNCH, ACTION_HARD_PUNCH, ACTION_KICK, ACTION_HARD_KICK}) {
        restart();
        quillane.damage = 10;
        enter_state(&vexia, action);
        for (int i = 0; i < 3; i++)
            play_sprite(vexia.sprite);
        fire_action(&vexia, ACTION_HIT);
        EXPECT_EQ(vexia.state, STATE_HIT) << "action " << action;
        EXPECT_EQ(vexia.health, 90) << "action " << action;
        EXPECT_EQ(vexia.sprite->anim, ANIM_HIT) << "action " << action;
        // Knocked back away from Quillane, already once in this call.
        EXPECT_EQ(vexia.sprite->x, 45) << "action " << action;
    }
}

// A hit costs health when the state is entered, not while it lasts, so hits repeated on every tick
// hurt once per animation. The 24 calls in the loop are refused, the 25th play marks the sprite
// done, and the next hit takes health from 90 to 80.
TEST_F(StateMachine, HitStateTakesNoFurtherHitUntilItHasPlayedThrough)
{
    quillane.damage = 10;
    fire_action(&vexia, ACTION_HIT);
    EXPECT_EQ(vexia.health, 90);
    for (int call = 1; call <= 24; call++) {
        play_sprite(vexia.sprite);
        fire_action(&vexia, ACTION_HIT);
        ASSERT_EQ(vexia.health, 90) << "call " << call;
    }
    play_sprite(vexia.sprite);
    ASSERT_EQ(vexia.sprite->done, 1);
    fire_action(&vexia, ACTION_HIT);
    EXPECT_EQ(vexia.state, STATE_HIT);
    EXPECT_EQ(vexia.health, 80);
    EXPECT_EQ(vexia.sprite->frame, -1);
}

// Losing the last health only puts the victim in STATE_HIT. The fall follows when the victim is
// next updated, and Vexia is updated before Quillane. Quillane's turn is thus still to come when
// Vexia strikes, while Vexia's has passed when Quillane does.
TEST_F(StateMachine, KnockOutComesWithTheStruckFightersNextUpdate)
{
    struct Case {
        const char *what;
        FIGHTER *striker;
        FIGHTER *victim;
        int punch_key;
        int ticks_to_fall;
    };
    const Case cases[] = {
        {"second struck by the first falls in the same tick", &vexia, &quillane, KEY_S, 0},
        {"first struck by the second falls in the next tick", &quillane, &vexia, KEY_K, 1},
    };
    for (const Case &c : cases) {
        restart();
        place(&vexia, 50, 0);
        place(&quillane, 150, 1);
        c.victim->health = 5;
        int lethal_tick = -1;
        for (int tick = 0; tick < 30 && lethal_tick < 0; tick++) {
            // The key is down in the first tick only, so the striker throws one punch and is idle
            // again by the end of the case.
            hold_keys(tick == 0 ? std::initializer_list<int>{c.punch_key} : std::initializer_list<int>{});
            run_tick(&vexia, &quillane);
            // Health must stop at exactly 0 for this to match, even if the blow costs more than
            // the 5 points left. Without a lethal blow the tick stays -1 and the assertion below
            // fails.
            if (c.victim->health == 0)
                lethal_tick = tick;
        }
        // The punch's striking frame starts 19 ticks after it.
        ASSERT_EQ(lethal_tick, 19) << c.what;
        if (c.ticks_to_fall == 1) {
            EXPECT_EQ(c.victim->state, STATE_HIT) << c.what;
            run_tick(&vexia, &quillane);
        }
        EXPECT_EQ(c.victim->state, STATE_KO) << c.what;
        EXPECT_EQ(c.victim->sprite->anim, ANIM_KO) << c.what;
        EXPECT_STREQ(c.victim->text, "You lose") << c.what;
        // A knock-out is for the rest of the round.
        for (int tick = 0; tick < 100; tick++)
            run_tick(&vexia, &quillane);
        EXPECT_EQ(c.victim->state, STATE_KO) << c.what;
        EXPECT_EQ(c.striker->state, STATE_IDLE) << c.what;
        EXPECT_STREQ(c.striker->text, "You win") << c.what;
    }
}

// The centre is half the sum of the box edges, rounded down, and a fighter faces left only if its
// own centre lies strictly to the right. In the last row, rounding towards zero would give -1
// against -2 and wrongly turn the fighter left.
TEST_F(StateMachine, FacingFollowsTheBoxCentres)
{
    struct Case {
        int own_x1, own_x2, other_x1, other_x2;
        int facing;
    };
    const Case cases[] = {
        {300, 400, 100, 200, 1},  // opponent to the left
        {100, 200, 300, 400, 0},  // opponent to the right
        {100, 200, 100, 200, 0},  // equal centres
        {100, 201, 100, 200, 0},  // 150 against 150 after rounding down
        {101, 201, 100, 200, 1},  // one pixel right
        {-3, 0, -4, 0, 0},        // rounded down, not towards zero: -2 against -2
    };
    for (const Case &c : cases) {
        vexia.sprite->x1 = c.own_x1;
        vexia.sprite->x2 = c.own_x2;
        quillane.sprite->x1 = c.other_x1;
        quillane.sprite->x2 = c.other_x2;
        // Starts from the opposite facing, so a turn_around that did nothing would fail in each
        // row.
        vexia.facing = 1 - c.facing;
        turn_around(&vexia);
        EXPECT_EQ(vexia.facing, c.facing) << c.own_x1 << ".." << c.own_x2;
    }
    // Equal centres turn both fighters to face right.
    vexia.facing = 1;
    quillane.facing = 1;
    quillane.sprite->x1 = vexia.sprite->x1 = 120;
    quillane.sprite->x2 = vexia.sprite->x2 = 220;
    turn_around(&vexia);
    turn_around(&quillane);
    EXPECT_EQ(vexia.facing, 0);
    EXPECT_EQ(quillane.facing, 0);
}

// Position, facing, damage and frame are set to unusual values first, so that a reset reaching
// further than state and health would show. Whoever starts a round has to set those separately.
TEST_F(StateMachine, ResetFighterRestoresOnlyStateAndHealth)
{
    vexia.state = STATE_KO;
    vexia.health = 0;
    vexia.damage = 15;
    vexia.facing = 1;
    vexia.sprite->x = 222;
    vexia.sprite->frame = 3;
    reset_fighter(&vexia);
    EXPECT_EQ(vexia.state, STATE_IDLE);
    EXPECT_EQ(vexia.health, 100);
    EXPECT_EQ(vexia.damage, 15);
    EXPECT_EQ(vexia.facing, 1);
    EXPECT_EQ(vexia.sprite->x, 222);
    EXPECT_EQ(vexia.sprite->frame, 3);
}

}  // namespace
