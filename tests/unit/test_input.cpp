// Reading a fighter's keys into one tick's EVENT and turning it into an action.
#include "fight_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the two steps from held keys to a fighter's action: read_user_input fills an EVENT from
// the key array through the fighter's keymap and facing, and event_to_action reduces that EVENT to
// a single action. The fixture tests press keys and look at the EVENT, the action or both. The
// plain EventToAction tests build the EVENT themselves, so they need neither the library nor the
// key array. That array is shared by the whole process, which is why the fixture releases all keys
// before and after a test.
class InputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_headless_allegro(); }
    void SetUp() override { release_all_keys(); }
    void TearDown() override { release_all_keys(); }

    // A fighter reduced to what key reading looks at.
    static FIGHTER reader(const KEYMAP *keymap, int facing)
    {
        // Everything else is zero. The fighter keeps a pointer to the keymap, so the caller's
        // keymap has to outlive it.
        FIGHTER f{};
        f.keymap = keymap;
        f.facing = facing;
        return f;
    }

    static int action_for(const KEYMAP *keymap, int facing, std::initializer_list<int> keys)
    {
        // Callers loop over this without releasing keys in between, so they rely on hold_keys
        // replacing what was held before.
        hold_keys(keys);
        FIGHTER f = reader(keymap, facing);
        return event_to_action(read_user_input(&f));
    }
};

TEST_F(InputTest, DisabledKeymapReadsNothing)
{
    // A copy, because setting disabled on the shared default keymap would silence the first set
    // for later tests.
    KEYMAP off = default_keymap_1;
    off.disabled = 1;
    // All nine keys of the set are down, so the zeros below can come from nothing but the disabled
    // flag.
    hold_keys({KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_A, KEY_S, KEY_W, KEY_E, KEY_Z});
    FIGHTER f = reader(&off, 0);
    EVENT event = read_user_input(&f);
    EXPECT_EQ(event.vertical, 0);
    EXPECT_EQ(event.horizontal, 0);
    EXPECT_EQ(event.punch1, 0);
    EXPECT_EQ(event.punch2, 0);
    EXPECT_EQ(event.kick1, 0);
    EXPECT_EQ(event.kick2, 0);
    EXPECT_EQ(event.block, 0);
    EXPECT_EQ(event_to_action(event), ACTION_NONE);
}

TEST_F(InputTest, EveryKeyOfBothSetsAloneGivesItsAction)
{
    struct Case {
        const KEYMAP *keymap;
        int key;
        int facing;
        int expected;
    };
    // Facing 0 looks right and 1 looks left. It swaps forward and back for the two horizontal
    // keys, so those keys appear with both facings; the other keys are tried with one.
    const Case cases[] = {
        {&default_keymap_1, KEY_UP, 0, ACTION_JUMP},
        {&default_keymap_1, KEY_DOWN, 0, ACTION_CROUCH},
        {&default_keymap_1, KEY_LEFT, 0, ACTION_WALK_BACK},
        {&default_keymap_1, KEY_RIGHT, 0, ACTION_WALK_FORWARD},
        {&default_keymap_1, KEY_LEFT, 1, ACTION_WALK_FORWARD},
        {&default_keymap_1, KEY_RIGHT, 1, ACTION_WALK_BACK},
        {&default_keymap_1, KEY_A, 0, ACTION_HARD_PUNCH},
        {&default_keymap_1, KEY_S, 0, ACTION_PUNCH},
        {&default_keymap_1, KEY_W, 0, ACTION_HARD_KICK},
        {&default_keymap_1, KEY_E, 0, ACTION_KICK},
        {&default_keymap_1, KEY_Z, 0, ACTION_BLOCK},
        {&default_keymap_2, KEY_5_PAD, 1, ACTION_JUMP},
        {&default_keymap_2, KEY_2_PAD, 1, ACTION_CROUCH},
        {&default_keymap_2, KEY_1_PAD, 1, ACTION_WALK_FORWARD},
        {&default_keymap_2, KEY_3_PAD, 1, ACTION_WALK_BACK},
        {&default_keymap_2, KEY_1_PAD, 0, ACTION_WALK_BACK},
        {&default_keymap_2, KEY_3_PAD, 0, ACTION_WALK_FORWARD},
        {&default_keymap_2, KEY_J, 1, ACTION_HARD_PUNCH},
        {&default_keymap_2, KEY_K, 1, ACTION_PUNCH},
        {&default_keymap_2, KEY_I, 1, ACTION_HARD_KICK},
        {&default_keymap_2, KEY_O, 1, ACTION_KICK},
        {&default_keymap_2, KEY_L, 1, ACTION_BLOCK},
        // The other set's keys mean nothing.
        {&default_keymap_2, KEY_A, 1, ACTION_NONE},
        {&default_keymap_1, KEY_J, 0, ACTION_NONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(action_for(c.keymap, c.facing, {c.key}), c.expected)
            << "set " << (c.keymap == &default_keymap_1 ? 1 : 2) << " key " << c.key << " facing "
            << c.facing;
}

TEST_F(InputTest, HeldTogether)
{
    struct Case {
        const char *what;
        std::vector<int> keys;
        int facing;
        int expected;
    };
    // Together the rows fix an order: block, kick, hard kick, punch, hard punch, then directions.
    // With KEY_A, KEY_S and KEY_W held, for example, hard kick beats both punches. Among opposite
    // directions down beats up, and the right key beats the left one whatever the facing, so left
    // and right together mean forward at facing 0 and back at facing 1.
    const Case cases[] = {
        {"up and down: down wins", {KEY_UP, KEY_DOWN}, 0, ACTION_CROUCH},
        {"left and right facing right: right is forward", {KEY_LEFT, KEY_RIGHT}, 0, ACTION_WALK_FORWARD},
        {"left and right facing left: right is back", {KEY_LEFT, KEY_RIGHT}, 1, ACTION_WALK_BACK},
        {"down and forward: walk, not crouch", {KEY_DOWN, KEY_RIGHT}, 0, ACTION_WALK_FORWARD},
        {"down and back: walk back", {KEY_DOWN, KEY_LEFT}, 0, ACTION_WALK_BACK},
        {"up and forward", {KEY_UP, KEY_RIGHT}, 0, ACTION_JUMP_FORWARD},
        {"up and back facing left", {KEY_UP, KEY_RIGHT}, 1, ACTION_JUMP_BACK},
        {"up, back and kick", {KEY_UP, KEY_LEFT, KEY_E}, 0, ACTION_KICK},
        {"all five buttons", {KEY_A, KEY_S, KEY_W, KEY_E, KEY_Z}, 0, ACTION_BLOCK},
        {"both punches", {KEY_A, KEY_S}, 0, ACTION_PUNCH},
        {"hard kick over the punches", {KEY_A, KEY_S, KEY_W}, 0, ACTION_HARD_KICK},
        {"kick over hard kick", {KEY_W, KEY_E, KEY_DOWN}, 0, ACTION_KICK},
    };
    for (const Case &c : cases) {
        // The keys are in a vector, which cannot be passed as an initializer list, so the array is
        // emptied first and then filled by hand.
        hold_keys({});
        for (int k : c.keys)
            key[k] = 1;
        FIGHTER f = reader(&default_keymap_1, c.facing);
        EXPECT_EQ(event_to_action(read_user_input(&f)), c.expected) << c.what;
    }
}

TEST_F(InputTest, ButtonsAreReadAsHeldNotAsFixedValues)
{
    hold_keys({KEY_S, KEY_Z});
    FIGHTER f = reader(&default_keymap_1, 0);
    EVENT event = read_user_input(&f);
    // Compared with 0 and not with 1, since a held key may carry another nonzero value such as -1.
    EXPECT_NE(event.punch2, 0);
    EXPECT_NE(event.block, 0);
    EXPECT_EQ(event.punch1, 0);
    EXPECT_EQ(event.kick1, 0);
    EXPECT_EQ(event.kick2, 0);
    EXPECT_EQ(event.vertical, 0);
    EXPECT_EQ(event.horizontal, 0);
}

TEST(EventToAction, DirectionsAlone)
{
    const int verticals[] = {0, DIR_UP, DIR_DOWN};
    const int horizontals[] = {0, DIR_FORWARD, DIR_BACK};
    // Rows follow verticals and columns follow horizontals. Up combines with a horizontal
    // direction into a jump that way, while down gives way to it: down with forward is a plain
    // walk, and crouch needs the horizontal to be 0.
    const int expected[3][3] = {
        {ACTION_NONE, ACTION_WALK_FORWARD, ACTION_WALK_BACK},
        {ACTION_JUMP, ACTION_JUMP_FORWARD, ACTION_JUMP_BACK},
        {ACTION_CROUCH, ACTION_WALK_FORWARD, ACTION_WALK_BACK},
    };
    for (int v = 0; v < 3; v++)
        for (int h = 0; h < 3; h++) {
            EVENT event{};
            event.vertical = verticals[v];
            event.horizontal = horizontals[h];
            EXPECT_EQ(event_to_action(event), expected[v][h]) << "vertical " << verticals[v]
                                                              << " horizontal " << horizontals[h];
        }
}

TEST(EventToAction, UnknownDirectionsCountAsNone)
{
    struct Case {
        int vertical, horizontal, expected;
    };
    // Each axis ignores the other axis's values.
    for (const Case c : {Case{DIR_FORWARD, 0, ACTION_NONE}, Case{0, DIR_UP, ACTION_NONE},
                         Case{7, DIR_DOWN, ACTION_NONE}, Case{DIR_UP, 9, ACTION_JUMP},
                         Case{-1, DIR_BACK, ACTION_WALK_BACK}}) {
        // This works as long as the vertical and horizontal direction values differ from each
        // other: if DIR_FORWARD equalled DIR_UP, the first case would jump. An unknown value on
        // one axis must not spoil the other either, so DIR_UP with 9 still jumps.
        EVENT event{};
        event.vertical = c.vertical;
        event.horizontal = c.horizontal;
        EXPECT_EQ(event_to_action(event), c.expected) << c.vertical << "," << c.horizontal;
    }
}

TEST(EventToAction, EachButtonBeatsEveryDirection)
{
    // The pointer to member lets one loop set a different button of the EVENT for each row.
    struct Button {
        int EVENT::*field;
        int action;
    };
    const Button buttons[] = {
        {&EVENT::punch1, ACTION_HARD_PUNCH}, {&EVENT::punch2, ACTION_PUNCH},
        {&EVENT::kick1, ACTION_HARD_KICK},   {&EVENT::kick2, ACTION_KICK},
        {&EVENT::block, ACTION_BLOCK},
    };
    // The int{} around the directions gives the list elements a single type, which a loop over a
    // braced list needs. Zero is included, so each button is also tried with no direction: 5
    // buttons times 9 direction pairs.
    for (const Button &b : buttons)
        for (int v : {0, int{DIR_UP}, int{DIR_DOWN}})
            for (int h : {0, int{DIR_FORWARD}, int{DIR_BACK}}) {
                // Filled by position: vertical and horizontal must stay the first two fields of
                // EVENT, followed by the five buttons. Reordering them would put a direction into
                // the wrong field.
                EVENT event{v, h, 0, 0, 0, 0, 0};
                event.*b.field = 1;
                EXPECT_EQ(event_to_action(event), b.action) << v << "," << h;
            }
}

}  // namespace
