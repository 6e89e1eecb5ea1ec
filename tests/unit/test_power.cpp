// test_power.cpp - the fractal aura: the cached picture, when it is drawn
// over a fighter, how it turns, and a round without a picture.
#include "headless.h"
#include "power.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

namespace {

constexpr int SIZE = 200;
constexpr int FIGHTER_COLOUR = 200;  // stands in for the fighter's own picture

using Picture = std::vector<unsigned char>;

Picture read_picture(BITMAP *bmp)
{
    Picture picture;
    for (int y = 0; y < bmp->h; y++)
        picture.insert(picture.end(), bmp->line[y], bmp->line[y] + bmp->w);
    return picture;
}

class AuraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_headless_allegro();
        // A fresh round: no picture left from an earlier test.
        end_power();
        init_power();
        picture = get_power_picture();
        ASSERT_NE(picture, nullptr);
        scratch = create_bitmap(SIZE, SIZE);
        ASSERT_NE(scratch, nullptr);
        fighter.state = STATE_SPECIAL;
    }

    void TearDown() override
    {
        end_power();
        deactivate_power();
        destroy_bitmap(scratch);
    }

    // What the round display would show for this fighter: its picture in
    // the scratch bitmap, then the aura over it.
    Picture draw_over(int state)
    {
        clear_to_color(scratch, FIGHTER_COLOUR);
        fighter.state = state;
        draw_power(scratch, &fighter);
        return read_picture(scratch);
    }

    // The aura turned by `steps` of the 256-step circle, drawn the same way.
    Picture turned(int steps)
    {
        clear_to_color(scratch, FIGHTER_COLOUR);
        rotate_sprite(scratch, picture, 0, 0, itofix(steps));
        return read_picture(scratch);
    }

    Picture untouched()
    {
        clear_to_color(scratch, FIGHTER_COLOUR);
        return read_picture(scratch);
    }

    BITMAP *picture = nullptr;
    BITMAP *scratch = nullptr;
    FIGHTER fighter{};
};

TEST_F(AuraTest, PictureIsTheFigureInColoursOneToElevenAroundTheCentre)
{
    ASSERT_EQ(picture->w, SIZE);
    ASSERT_EQ(picture->h, SIZE);
    std::array<int, 256> count{};
    double reach = 0;
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) {
            int c = getpixel(picture, x, y);
            count[c]++;
            if (c == 0)
                continue;
            double r = std::hypot(x - 100, y - 100);
            reach = std::max(reach, r);
            if (c == 11) {
                // The two deepest lines start the figure: 40 long, from the
                // centre, pointing up.
                EXPECT_LE(r, 40.5) << x << "," << y;
                EXPECT_LE(y, 100) << x << "," << y;
            }
        }

    for (int c = 12; c < 256; c++)
        EXPECT_EQ(count[c], 0) << "colour " << c;
    for (int c = 1; c <= 11; c++)
        EXPECT_GT(count[c], 0) << "colour " << c;
    // No branch reaches past 40 * 1.7 / 0.7 pixels; end points are rounded
    // to whole pixels, hence the allowance of half a pixel each way.
    EXPECT_LE(reach, 40 * 1.7 / 0.7 + std::sqrt(0.5));
    EXPECT_GT(reach, 90.0);
    // The shallowest branches are by far the most numerous.
    int most = static_cast<int>(std::max_element(count.begin() + 1, count.end()) - count.begin());
    EXPECT_EQ(most, 1);
    EXPECT_GT(count[0], count[1]);
}

// The figure ends with its innermost star of depth 3: two branches of depth
// 2 from the centre, then four single lines. Nothing is drawn after them,
// so every one of their pixels shows in the finished picture.
TEST_F(AuraTest, FigureEndsWithTheInnermostStar)
{
    // Down the chain of last stars, each level turns 4 steps clockwise and
    // is 1.09 times shorter; the depth-3 star is nine levels down.
    fixed length = itofix(40);
    for (int level = 0; level < 9; level++)
        length = fixdiv(length, ftofix(1.09));
    const fixed l9 = length;                         // the depth-3 star
    const fixed l10 = fixdiv(length, ftofix(1.09));  // its two depth-2 stars
    const fixed twig = fixdiv(l9, ftofix(1.7));      // children of its depth-2 branches
    const int star = 64 - 4 * 9;                     // the depth-3 star's direction

    struct Line {
        int from;  // index of the line whose end it starts from, -1 for the centre
        int direction;
        fixed length;
        int colour;
    };
    const Line tail[] = {
        {-1, star + 8, l9, 2},      {0, star + 8 - 32, twig, 1}, {0, star + 8 - 4, twig, 1},
        {-1, star - 4, l9, 2},      {3, star - 4 - 32, twig, 1}, {3, star - 4 - 4, twig, 1},
        {-1, star - 32 + 8, l10, 1}, {-1, star - 32 - 4, l10, 1},
        {-1, star - 4 + 8, l10, 1},  {-1, star - 4 - 4, l10, 1},
    };

    BITMAP *expected = create_bitmap(SIZE, SIZE);
    ASSERT_NE(expected, nullptr);
    clear_bitmap(expected);
    fixed end_x[std::size(tail)], end_y[std::size(tail)];
    for (size_t i = 0; i < std::size(tail); i++) {
        const Line &l = tail[i];
        fixed x = l.from < 0 ? itofix(100) : end_x[l.from];
        fixed y = l.from < 0 ? itofix(100) : end_y[l.from];
        fixed direction = ftofix(l.direction);  // itofix shifts, which negatives must not
        end_x[i] = x + fixmul(l.length, fixcos(direction));
        end_y[i] = y - fixmul(l.length, fixsin(direction));
        line(expected, fixtoi(x), fixtoi(y), fixtoi(end_x[i]), fixtoi(end_y[i]), l.colour);
    }

    int checked = 0;
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) {
            int want = getpixel(expected, x, y);
            if (!want)
                continue;
            checked++;
            EXPECT_EQ(getpixel(picture, x, y), want) << x << "," << y;
        }
    EXPECT_GT(checked, 100);
    destroy_bitmap(expected);
}

TEST_F(AuraTest, EveryRoundBuildsTheSamePicture)
{
    Picture first = read_picture(picture);
    end_power();
    EXPECT_EQ(get_power_picture(), nullptr);
    init_power();
    ASSERT_NE(get_power_picture(), nullptr);
    EXPECT_EQ(read_picture(get_power_picture()), first);
}

TEST_F(AuraTest, DrawnOnlyOverAFighterInItsSpecialWhileSwitchedOn)
{
    Picture plain = untouched();
    // Off at the start of a round, even over a special attack.
    EXPECT_EQ(draw_over(STATE_SPECIAL), plain);

    activate_power();
    for (int state = STATE_IDLE; state <= STATE_KO; state++) {
        if (state == STATE_SPECIAL)
            continue;
        SCOPED_TRACE(state);
        EXPECT_EQ(draw_over(state), plain);
    }
    // None of those drawings turned it: the first one shown is unturned.
    Picture shown = draw_over(STATE_SPECIAL);
    EXPECT_NE(shown, plain);
    EXPECT_EQ(shown, turned(0));

    deactivate_power();
    EXPECT_EQ(draw_over(STATE_SPECIAL), plain);
    activate_power();
    EXPECT_EQ(draw_over(STATE_SPECIAL), turned(1));
}

TEST_F(AuraTest, EachDrawingTurnsItOneStepAndAFullTurnTakes256)
{
    ASSERT_NE(turned(0), turned(1));  // one step shows
    activate_power();
    Picture first = draw_over(STATE_SPECIAL);
    EXPECT_EQ(first, turned(0));
    for (int step = 1; step < 256; step++)
        ASSERT_EQ(draw_over(STATE_SPECIAL), turned(step)) << "drawing " << step;
    EXPECT_EQ(draw_over(STATE_SPECIAL), first);
}

TEST_F(AuraTest, BothFightersInTheirSpecialTurnItTwicePerFrame)
{
    activate_power();
    FIGHTER other{};
    other.state = STATE_SPECIAL;
    BITMAP *other_scratch = create_bitmap(SIZE, SIZE);
    ASSERT_NE(other_scratch, nullptr);
    for (int frame = 0; frame < 3; frame++) {
        clear_to_color(other_scratch, FIGHTER_COLOUR);
        draw_power(other_scratch, &other);
        EXPECT_EQ(read_picture(other_scratch), turned(2 * frame));
        EXPECT_EQ(draw_over(STATE_SPECIAL), turned(2 * frame + 1));
    }
    destroy_bitmap(other_scratch);
}

TEST_F(AuraTest, InitWithinARoundKeepsThePictureAndTurnButSwitchesItOff)
{
    activate_power();
    draw_over(STATE_SPECIAL);
    Picture before = read_picture(picture);

    init_power();
    EXPECT_EQ(get_power_picture(), picture);
    EXPECT_EQ(read_picture(picture), before);
    EXPECT_EQ(draw_over(STATE_SPECIAL), untouched());
    activate_power();
    EXPECT_EQ(draw_over(STATE_SPECIAL), turned(1));
}

TEST_F(AuraTest, NewRoundStartsUnturned)
{
    activate_power();
    for (int i = 0; i < 5; i++)
        draw_over(STATE_SPECIAL);
    end_power();
    init_power();
    activate_power();
    picture = get_power_picture();
    EXPECT_EQ(draw_over(STATE_SPECIAL), turned(0));
}

TEST_F(AuraTest, WithoutAPictureNothingIsDrawn)
{
    end_power();
    EXPECT_EQ(get_power_picture(), nullptr);
    end_power();  // a second end finds nothing to free
    activate_power();
    Picture plain = untouched();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(draw_over(STATE_SPECIAL), plain);
}

}  // namespace
