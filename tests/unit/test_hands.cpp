// Pads, sticks and touch controls pressed into the key array as the keys
// they stand for: the layouts, who drives whom, the special move's roll and
// the line that tells people which device drives which fighter.
#include "fight_fixture.h"
#include "hands.h"
#include "match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds device readings by hand, feeds them to the hand-mapping functions and compares what comes
// out: hand bits from read_pad_hands, key sets from assign_hands, or the key array after
// press_hands. The fixture tests depend on the sides given to set_hands_sides, which decide what a
// device drives and what describe_hands writes. press_hands carries state from one call to the
// next, so several tests call it repeatedly and the order of those calls matters. That state and
// the key array outlive a test, so the fixture clears both before and after it.
PAD_READING pad_of(int kind, unsigned buttons, int x = 0, int y = 0)
{
    return {1, kind, buttons, x, y};
}

unsigned bit(int button)
{
    return 1u << button;
}

struct LayoutCase {
    const char *what;
    PAD_READING pad;
    int hands;
};

TEST(PadLayout, EachKindOfDeviceGivesTheHandsItsLayoutNames)
{
    // Pad buttons are numbers that go through a layout, while touch already reports hand bits. The
    // stick rows sit on both sides of the threshold: a y of -64 counts as up, while 63 and -63
    // give nothing. Negative y is up and negative x is left.
    const std::vector<LayoutCase> cases = {
        {"standard left face button", pad_of(PAD_STANDARD, bit(2)), HAND_PUNCH},
        {"standard top face button", pad_of(PAD_STANDARD, bit(3)), HAND_HARD_PUNCH},
        {"standard bottom face button", pad_of(PAD_STANDARD, bit(0)), HAND_KICK},
        {"standard right face button", pad_of(PAD_STANDARD, bit(1)), HAND_HARD_KICK},
        {"standard right shoulder", pad_of(PAD_STANDARD, bit(5)), HAND_BLOCK},
        {"standard start and back", pad_of(PAD_STANDARD, bit(9) | bit(8)),
         HAND_CONFIRM | HAND_BACK},
        {"standard d-pad up and left", pad_of(PAD_STANDARD, bit(12) | bit(14)),
         HAND_UP | HAND_LEFT},
        {"standard d-pad down and right", pad_of(PAD_STANDARD, bit(13) | bit(15)),
         HAND_DOWN | HAND_RIGHT},
        {"standard left shoulder and triggers press nothing",
         pad_of(PAD_STANDARD, bit(4) | bit(6) | bit(7)), 0},
        {"stick past half its travel", pad_of(PAD_STANDARD, 0, 127, -64), HAND_RIGHT | HAND_UP},
        {"stick short of half its travel", pad_of(PAD_STANDARD, 0, 63, -63), 0},
        {"stick down and left", pad_of(PAD_OTHER, 0, -100, 100), HAND_LEFT | HAND_DOWN},
        {"other pad's buttons in key-set order",
         pad_of(PAD_OTHER, bit(0) | bit(1) | bit(2) | bit(3) | bit(4)),
         HAND_HARD_PUNCH | HAND_PUNCH | HAND_HARD_KICK | HAND_KICK | HAND_BLOCK},
        {"other pad's back and start", pad_of(PAD_OTHER, bit(6) | bit(7)),
         HAND_BACK | HAND_CONFIRM},
        {"touch gives its hands as they are", pad_of(PAD_TOUCH, HAND_SPECIAL | HAND_UP),
         HAND_SPECIAL | HAND_UP},
        {"an unplugged pad holds nothing", {0, PAD_STANDARD, bit(2) | bit(12), 127, 127}, 0},
    };
    for (const LayoutCase &c : cases)
        EXPECT_EQ(read_pad_hands(c.pad), c.hands) << c.what;
}

TEST(PadLayout, TheStandardLayoutGivesEveryHandOnce)
{
    int seen = 0;
    for (const PAD_BUTTON &b : standard_pad_layout) {
        // A hand that two buttons share is already in seen, so the AND turns nonzero and the
        // message names the second button.
        EXPECT_EQ(seen & b.hand, 0) << b.name;
        seen |= b.hand;
    }
    // Shifting HAND_BACK up by one and subtracting 1 sets that bit and every bit below it: a value
    // of 8 would give 15. The check therefore needs the layout's hands to fill the low bits
    // without a gap, with HAND_BACK on top.
    EXPECT_EQ(seen, (HAND_BACK << 1) - 1) << "every key of a set, confirm and back";
}

class HandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_headless_allegro(); }
    void SetUp() override
    {
        release_all_keys();
        // A side of -1 leaves that key set without a fighter. With both at -1 the devices move the
        // menu, and a test that sets no sides runs in that state.
        set_hands_sides(-1, -1);
        reset_hands();
    }
    void TearDown() override
    {
        set_hands_sides(-1, -1);
        reset_hands();
        release_all_keys();
    }

    static HANDS_READING with_pads(int pads, bool touch = false)
    {
        // Value-initialised, so the slots from pads upward and an unused touch stay unconnected.
        // The loop has no bounds check: pads must not exceed MAX_PADS.
        HANDS_READING r = {};
        for (int i = 0; i < pads; i++)
            r.pads[i] = pad_of(PAD_STANDARD, 0);
        if (touch)
            r.touch = pad_of(PAD_TOUCH, 0);
        return r;
    }

    static std::vector<int> held_keys()
    {
        std::vector<int> held;
        // The scan runs upward, so expected lists must be in scancode order, not in the order of
        // pressing. Any nonzero value counts as held, both 1 and -1.
        for (int k = 0; k < KEY_MAX; k++)
            if (key[k])
                held.push_back(k);
        return held;
    }
};

// The two sides are the fighters on the first and second key set, -1 for none. pad_set (by slot)
// and touch_set hold the expected set index, 0 or 1, or -1 where a device drives no set.
struct RuleCase {
    const char *what;
    int first_side, second_side;
    int pads;
    bool touch;
    std::array<int, MAX_PADS> pad_set;
    int touch_set;
};

TEST_F(HandsTest, WhoDrivesWhomFollowsFromTheDevicesThereAre)
{
    const int V = SIDE_VEXIA, Q = SIDE_QUILLANE;
    const std::vector<RuleCase> cases = {
        {"the menu: no set, every device moves the menu", -1, -1, 2, true, {-1, -1, -1, -1}, -1},
        {"2 Players on a laptop with one pad: the pad is Quillane's", V, Q, 1, false,
         {1, -1, -1, -1}, -1},
        {"2 Players with two pads: one each", V, Q, 2, false, {0, 1, -1, -1}, -1},
        {"2 Players on a tablet with a pad: touch Vexia, pad Quillane", V, Q, 1, true,
         {1, -1, -1, -1}, 0},
        {"Player vs Quillane: everything drives Vexia", V, -1, 2, true, {0, 0, -1, -1}, 0},
        {"Player vs Vexia: everything drives Quillane", -1, Q, 1, true, {1, -1, -1, -1}, 1},
        {"an online page plays its first set whichever side it has", Q, -1, 1, true,
         {0, -1, -1, -1}, 0},
    };
    for (const RuleCase &c : cases) {
        // SetUp runs once for the whole table, so each row has to set its own sides before asking
        // for the assignment.
        set_hands_sides(c.first_side, c.second_side);
        const HANDS_ASSIGNMENT a = assign_hands(with_pads(c.pads, c.touch));
        EXPECT_EQ(a.pad_set, c.pad_set) << c.what;
        EXPECT_EQ(a.touch_set, c.touch_set) << c.what;
    }
}

TEST_F(HandsTest, TheSecondOfTwoPadsDrivesQuillaneWhateverItsSlot)
{
    set_hands_sides(SIDE_VEXIA, SIDE_QUILLANE);
    HANDS_READING r = {};
    // Slots 0 and 2 stay empty. Slot 1 is then the first pad found and gets set 0, and slot 3 gets
    // set 1; the slot number itself must not decide.
    r.pads[1] = pad_of(PAD_STANDARD, 0);
    r.pads[3] = pad_of(PAD_OTHER, 0);
    const HANDS_ASSIGNMENT a = assign_hands(r);
    EXPECT_EQ(a.pad_set, (std::array<int, MAX_PADS>{-1, 0, -1, 1}));
}

TEST_F(HandsTest, APadPressesItsSetsKeysAndLetsGoWithoutTouchingTheKeyboards)
{
    set_hands_sides(SIDE_VEXIA, SIDE_QUILLANE);
    // A lone pad beside two fighters goes to the second set, so button 2 comes out as KEY_K and
    // button 15 as KEY_3_PAD.
    HANDS_READING r = with_pads(1);
    r.pads[0].buttons = bit(2) | bit(15); // punch and right, for Quillane
    key[KEY_A] = -1;                      // a person holds Vexia's hard punch
    press_hands(r);
    EXPECT_EQ(held_keys(), (std::vector<int>{KEY_A, KEY_K, KEY_3_PAD}));

    // Unplugged: its keys are let go at the next reading; the keyboard's stays.
    r.pads[0].connected = 0;
    // The buttons are still set in this reading, so the release has to follow from connected being
    // 0.
    press_hands(r);
    EXPECT_EQ(held_keys(), (std::vector<int>{KEY_A}));
}

TEST_F(HandsTest, AKeyAPersonOrARecordHoldsIsNeverLetGoByAPad)
{
    set_hands_sides(SIDE_VEXIA, -1);
    HANDS_READING r = with_pads(1);
    r.pads[0].buttons = bit(12); // up
    press_hands(r);
    // The pad itself pressed KEY_UP in the call before, so a release that cleared whatever the pad
    // had once pressed would drop the person's key too.
    key[KEY_UP] = -1; // now the keyboard holds it too (the library writes -1)
    key[KEY_DOWN] = 1; // and a record of a rewound round wrote Down
    r.pads[0].buttons = 0;
    press_hands(r);
    EXPECT_EQ(held_keys(), (std::vector<int>{KEY_UP, KEY_DOWN}));
}

TEST_F(HandsTest, InTheMenuDevicesGiveTheMenuKeys)
{
    HANDS_READING r = with_pads(1, true);
    r.pads[0].buttons = bit(13) | bit(9); // down, start
    // Back on touch gives KEY_ESC, but a punch has no key in the menu and must leave no trace in
    // the array.
    r.touch.buttons = HAND_BACK | HAND_PUNCH;
    press_hands(r);
    EXPECT_EQ(held_keys(), (std::vector<int>{KEY_ESC, KEY_ENTER, KEY_DOWN}));
}

TEST_F(HandsTest, SpecialRollsDownThenForwardWithHardPunchOnce)
{
    // Vexia facing right (opponent to her right): forward is Right.
    vexia.facing = 0;
    set_hands_sides(SIDE_VEXIA, -1);
    HANDS_READING r = with_pads(0, true);
    r.touch.buttons = HAND_SPECIAL;
    std::vector<std::vector<int>> ticks;
    for (int tick = 0; tick < 4; tick++) {
        press_hands(r); // Special held throughout
        ticks.push_back(held_keys());
    }
    // The roll lasts two ticks. The last two are empty although Special is still down, so a roll
    // starts on the press and does not repeat while it is held.
    const std::vector<std::vector<int>> expected = {
        {KEY_DOWN}, {KEY_A, KEY_RIGHT}, {}, {}};
    EXPECT_EQ(ticks, expected);

    // Quillane, played on the second set and facing left: forward is keypad 1.
    quillane.facing = 1;
    set_hands_sides(-1, SIDE_QUILLANE);
    // An empty reading in between makes the next Special a new press, which is what starts another
    // roll.
    r.touch.buttons = 0;
    press_hands(r);
    r.touch.buttons = HAND_SPECIAL;
    press_hands(r);
    EXPECT_EQ(held_keys(), (std::vector<int>{KEY_2_PAD}));
    r.touch.buttons = 0; // a tap: the roll goes on once let go
    press_hands(r);
    EXPECT_EQ(held_keys(), (std::vector<int>{KEY_J, KEY_1_PAD}));
}

TEST_F(HandsTest, TheDevicesLineSaysWhoDrivesWhom)
{
    char text[96];
    // The line names the devices of the latest reading, so press_hands has to run first, even with
    // no button down.
    press_hands(with_pads(1));
    EXPECT_STREQ(describe_hands(text, sizeof text), "Menu: keyboard, pad 1");

    set_hands_sides(SIDE_VEXIA, SIDE_QUILLANE);
    press_hands(with_pads(1, true));
    EXPECT_STREQ(describe_hands(text, sizeof text),
                 "Vexia: keyboard, touch \xc2\xb7 Quillane: keyboard, pad 1");

    // An online friend's page plays Quillane with the first set.
    set_hands_sides(SIDE_QUILLANE, -1);
    press_hands(with_pads(2));
    EXPECT_STREQ(describe_hands(text, sizeof text), "Quillane: keyboard, pad 1, pad 2");

    // Cut short, never past the end of the buffer.
    char small[8];
    // Eight bytes hold seven characters and the terminator, so the name loses its last letter.
    EXPECT_STREQ(describe_hands(small, sizeof small), "Quillan");
}

} // namespace
