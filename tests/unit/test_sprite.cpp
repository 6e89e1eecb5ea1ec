// Sprite animation timing, restarts, motion clamped to the screen and the
// overlap of two hit boxes.
#include "headless.h"
#include "sprite.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace {

// The characters' rows: every strip loops to frame 0 and waits five ticks.
constexpr std::array<ANIMATION, NUM_ANIMS> test_anims = {{
    {0, 1, 5}, {0, 1, 5}, {0, 4, 5}, {0, 6, 5}, {0, 4, 5}, {0, 1, 5}, {0, 4, 5}, {0, 5, 5}, {0, 4, 5},
}};

// Checks how play_sprite, reset_sprite and move_sprite change one SPRITE, and how collision
// compares two. Each SpriteTest case starts from a zeroed 200x200 sprite tied to a fresh datafile
// and the shared table, sets the fields it needs, steps the code and compares the fields
// afterwards. Tests may point the sprite at another datafile or table, since the fixture frees its
// own `dat` and never goes through the sprite. The collision test needs neither Allegro nor a
// datafile, so it stands outside the fixture.
class SpriteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_headless_allegro(); }

    void SetUp() override
    {
        dat = make_test_character_datafile();
        sprite = SPRITE{};
        sprite.w = 200;
        sprite.h = 200;
        sprite.default_anim = ANIM_IDLE;
        sprite.anims = test_anims.data();
        sprite.dat = dat;
    }

    void TearDown() override { free_test_datafile(dat); }

    // Looks in the fixture's `dat`, not in sprite.dat, so the answer stays the same when a test
    // gives the sprite another datafile.
    BITMAP *strip(int anim) const { return static_cast<BITMAP *>(dat[anim].dat); }

    // Reset, select `anim` as a character does, then step `calls` times.
    void play_from_reset(int anim, int calls)
    {
        // The reset must come first: it puts `anim` back to default_anim and would undo the
        // selection.
        reset_sprite(&sprite);
        sprite.anim = anim;
        for (int i = 0; i < calls; i++)
            play_sprite(&sprite);
    }

    DATAFILE *dat = nullptr;
    SPRITE sprite{};
};

TEST_F(SpriteTest, FourFrameRowStepsEverySixCallsAndWrapsOnTheTwentyFifth)
{
    struct Row {
        int call;
        int frame;
        int delay;
        int done;
    };
    // The reset leaves frame -1 and delay 0, so call 1 moves to frame 0 and loads the wait of 5.
    // Calls 2 to 6 count it down to 0 and call 7 moves on. Frame n thus appears on call 6n + 1:
    // frame 3 on call 19, the wrap on call 4 * 6 + 1 = 25. `done` then stays 1 through later
    // frames.
    const Row rows[] = {
        {1, 0, 5, 0},  {2, 0, 4, 0},  {3, 0, 3, 0},  {4, 0, 2, 0},  {5, 0, 1, 0},
        {6, 0, 0, 0},  {7, 1, 5, 0},  {12, 1, 0, 0}, {13, 2, 5, 0}, {19, 3, 5, 0},
        {24, 3, 0, 0}, {25, 0, 5, 1}, {31, 1, 5, 1}, {49, 0, 5, 1}, {73, 0, 5, 1},
    };
    reset_sprite(&sprite);
    sprite.anim = ANIM_KICK;
    int calls = 0;
    for (const Row &row : rows) {
        // `calls` carries over from row to row, so the rows must stay in ascending order of call.
        while (calls < row.call) {
            play_sprite(&sprite);
            calls++;
        }
        EXPECT_EQ(sprite.frame, row.frame) << "call " << row.call;
        EXPECT_EQ(sprite.delay, row.delay) << "call " << row.call;
        EXPECT_EQ(sprite.done, row.done) << "call " << row.call;
    }
}

TEST_F(SpriteTest, EveryRowWrapsAfterSixCallsPerFrame)
{
    struct Case {
        int anim;
        int wrap_call;
    };
    // wrap_call is 6 * frames + 1: the idle row has five frames and wraps on call 31, the block
    // row has one and wraps on call 7.
    for (const Case c : {Case{ANIM_BLOCK, 7}, Case{ANIM_IDLE, 31}, Case{ANIM_JUMP, 37},
                         Case{ANIM_WALK, 25}}) {
        // Stops one call short of the wrap, where the last frame must still show and `done` must
        // still be 0.
        play_from_reset(c.anim, c.wrap_call - 1);
        EXPECT_EQ(sprite.frame, test_anims[c.anim].frames - 1) << "anim " << c.anim;
        EXPECT_EQ(sprite.done, 0) << "anim " << c.anim;
        play_sprite(&sprite);
        EXPECT_EQ(sprite.frame, 0) << "anim " << c.anim;
        EXPECT_EQ(sprite.done, 1) << "anim " << c.anim;
    }
}

TEST_F(SpriteTest, WrapGoesBackToTheRowsLoopFrame)
{
    // Three frames, no wait, looping to frame 1.
    std::array<ANIMATION, NUM_ANIMS> anims = test_anims;
    anims[ANIM_HIT] = ANIMATION{1, 3, 0};
    sprite.anims = anims.data();
    // With no wait every call moves on a frame. Frame 0 shows once only, because the wrap after
    // frame 2 lands on 1.
    const int expected[] = {0, 1, 2, 1, 2, 1};
    play_from_reset(ANIM_HIT, 0);
    for (int call = 0; call < 6; call++) {
        play_sprite(&sprite);
        EXPECT_EQ(sprite.frame, expected[call]) << "call " << call + 1;
        // Index 3 is the fourth call, the first one that wraps.
        EXPECT_EQ(sprite.done, call >= 3 ? 1 : 0) << "call " << call + 1;
    }
}

TEST_F(SpriteTest, FirstCallAfterResetShowsTheStripOfTheSelectedAnimation)
{
    // Starts from a different strip, so a picture that was never updated fails the check below.
    sprite.bmp = strip(ANIM_WALK);
    play_from_reset(ANIM_PUNCH, 1);
    EXPECT_EQ(sprite.frame, 0);
    EXPECT_EQ(sprite.delay, 5);
    EXPECT_EQ(sprite.done, 0);
    EXPECT_EQ(sprite.bmp, strip(ANIM_PUNCH));

    // Left at the default, the reset selects the idle strip.
    sprite.bmp = strip(ANIM_WALK);
    reset_sprite(&sprite);
    play_sprite(&sprite);
    EXPECT_EQ(sprite.bmp, strip(ANIM_IDLE));
}

TEST_F(SpriteTest, CallWhileWaitingChangesOnlyTheDelay)
{
    // Sets up the middle of a wait by hand. The picture is deliberately not the punch strip, so a
    // waiting call that fetched the strip would be noticed.
    sprite.anim = ANIM_PUNCH;
    sprite.frame = 2;
    sprite.delay = 3;
    sprite.done = 0;
    sprite.bmp = strip(ANIM_WALK);
    play_sprite(&sprite);
    EXPECT_EQ(sprite.delay, 2);
    EXPECT_EQ(sprite.frame, 2);
    EXPECT_EQ(sprite.done, 0);
    EXPECT_EQ(sprite.bmp, strip(ANIM_WALK));
}

TEST_F(SpriteTest, ResetRestartsTheDefaultAnimationAndKeepsPictureAndPlace)
{
    // Every field gets a value that differs from its reset value, so both a field left alone and
    // one wrongly cleared show up.
    sprite.done = 1;
    sprite.anim = ANIM_JUMP;
    sprite.dx = -5;
    sprite.dy = 3;
    sprite.delay = 4;
    sprite.frame = 5;
    sprite.bmp = strip(ANIM_JUMP);
    sprite.x = 123;
    sprite.y = 45;
    sprite.x1 = 1;
    sprite.y1 = 2;
    sprite.x2 = 3;
    sprite.y2 = 4;
    reset_sprite(&sprite);
    EXPECT_EQ(sprite.done, 0);
    EXPECT_EQ(sprite.anim, ANIM_IDLE);
    EXPECT_EQ(sprite.dx, 0);
    EXPECT_EQ(sprite.dy, 0);
    EXPECT_EQ(sprite.delay, 0);
    // One before the first frame, so that the next advancing call lands on frame 0.
    EXPECT_EQ(sprite.frame, -1);
    EXPECT_EQ(sprite.bmp, strip(ANIM_JUMP));
    EXPECT_EQ(sprite.x, 123);
    EXPECT_EQ(sprite.y, 45);
    EXPECT_EQ(sprite.x1, 1);
    EXPECT_EQ(sprite.y1, 2);
    EXPECT_EQ(sprite.x2, 3);
    EXPECT_EQ(sprite.y2, 4);
}

TEST_F(SpriteTest, SpriteWithoutDatafileOrTableIsNeverAdvanced)
{
    struct Case {
        bool has_dat;
        bool has_anims;
        int delay;
    };
    for (const Case c : {Case{false, true, 0}, Case{false, true, 3}, Case{true, false, 0},
                         Case{false, false, 2}}) {
        sprite.dat = c.has_dat ? dat : nullptr;
        sprite.anims = c.has_anims ? test_anims.data() : nullptr;
        reset_sprite(&sprite);
        // Set after the reset, which clears it. A nonzero value shows that even the countdown
        // stands still.
        sprite.delay = c.delay;
        sprite.bmp = nullptr;
        // Forty calls are more than the 31 in which the idle row would have wrapped.
        for (int i = 0; i < 40; i++)
            play_sprite(&sprite);
        EXPECT_EQ(sprite.frame, -1);
        EXPECT_EQ(sprite.delay, c.delay);
        EXPECT_EQ(sprite.done, 0);
        EXPECT_EQ(sprite.bmp, nullptr);
    }
}

TEST_F(SpriteTest, StripIsTakenOnlyFromAnObjectThatExists)
{
    // A datafile with three strips, where the idle strip would be object 7.
    DATAFILE *short_dat = static_cast<DATAFILE *>(std::calloc(4, sizeof(DATAFILE)));
    for (int i = 0; i < 3; i++) {
        short_dat[i].type = DAT_BITMAP;
        short_dat[i].dat = make_test_strip(1, i + 1);
    }
    short_dat[3].type = DAT_END;
    sprite.dat = short_dat;
    sprite.bmp = strip(ANIM_WALK);
    play_from_reset(ANIM_IDLE, 1);
    // The picture from the fixture's datafile stays, since the short one ends before the idle
    // strip.
    EXPECT_EQ(sprite.bmp, strip(ANIM_WALK));
    // A strip that does exist is still picked up.
    play_from_reset(ANIM_CROUCH, 1);
    EXPECT_EQ(sprite.bmp, short_dat[ANIM_CROUCH].dat);
    free_test_datafile(short_dat);
}

TEST_F(SpriteTest, MoveKeepsTheSpriteOnTheScreen)
{
    struct Case {
        int x, y, dx, dy, w, h;
        int expected_x, expected_y;
    };
    // The limits are 640 - w and 480 - h: 438 + 5 = 443 is cut to 440, and 270 + 20 = 290 to 280.
    // For the 700-wide sprite the right limit is -60, and it wins over the left limit of 0.
    const Case cases[] = {
        {438, 200, 5, 0, 200, 200, 440, 200},    // pushed past the right edge
        {3, 200, -5, 0, 200, 200, 0, 200},       // past the left edge
        {440, 200, 0, 0, 200, 200, 440, 200},    // right edge exactly on the screen's
        {435, 200, 5, 0, 200, 200, 440, 200},    // moving onto the right edge
        {100, 200, 7, 0, 200, 200, 107, 200},    // free move right
        {100, 200, 0, 3, 200, 200, 100, 197},    // positive dy moves up
        {100, 10, 0, 15, 200, 200, 100, 0},      // past the top
        {100, 270, 0, -20, 200, 200, 100, 280},  // past the bottom
        {0, 0, 0, 0, 700, 200, -60, 0},          // wider than the screen: hangs off the left
    };
    for (const Case &c : cases) {
        sprite.x = c.x;
        sprite.y = c.y;
        sprite.dx = c.dx;
        sprite.dy = c.dy;
        sprite.w = c.w;
        sprite.h = c.h;
        move_sprite(&sprite);
        EXPECT_EQ(sprite.x, c.expected_x) << "from " << c.x << "," << c.y;
        EXPECT_EQ(sprite.y, c.expected_y) << "from " << c.x << "," << c.y;
    }
}

TEST(Collision, ClosedBoxesTouchingOnAnEdgeOrCornerOverlap)
{
    struct Box {
        int x1, y1, x2, y2;
    };
    struct Case {
        Box a, b;
        int expected;
    };
    const Case cases[] = {
        {{0, 0, 100, 200}, {100, 0, 200, 200}, 1},   // shared column
        {{0, 0, 100, 200}, {101, 0, 200, 200}, 0},   // one pixel apart
        {{0, 0, 100, 100}, {0, 100, 100, 200}, 1},   // shared row
        {{0, 0, 100, 100}, {0, 101, 100, 200}, 0},   // one row apart
        {{0, 0, 100, 100}, {100, 100, 150, 150}, 1}, // shared corner
        {{0, 0, 100, 100}, {101, 101, 150, 150}, 0}, // diagonal gap
        {{0, 0, 300, 300}, {10, 10, 20, 20}, 1},     // one inside the other
        {{0, 0, 100, 100}, {50, 150, 60, 160}, 0},   // columns overlap, rows do not
    };
    for (const Case &c : cases) {
        SPRITE a{}, b{};
        a.x1 = c.a.x1, a.y1 = c.a.y1, a.x2 = c.a.x2, a.y2 = c.a.y2;
        b.x1 = c.b.x1, b.y1 = c.b.y1, b.x2 = c.b.x2, b.y2 = c.b.y2;
        EXPECT_EQ(collision(&a, &b), c.expected) << c.b.x1 << "," << c.b.y1;
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(collision(&b, &a), c.expected) << "swapped " << c.b.x1 << "," << c.b.y1;
    }
}

}  // namespace
