// test_explosion.cpp - the hit burst: its life, where it is drawn, the
// one-burst-at-a-time rule and clipping at the edges of the picture.
#include "explosion.h"
#include "headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

constexpr int BURST_COLOUR = 80;
constexpr int LIFE_TICKS = 31;  // updates from a start until the burst is idle again

using Picture = std::vector<unsigned char>;

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    int pixels = 0;
    int other_colours = 0;  // non-zero pixels that are not the burst colour

    int area() const { return pixels ? (x1 - x0 + 1) * (y1 - y0 + 1) : 0; }
};

Picture read_picture(BITMAP *bmp)
{
    Picture picture;
    for (int y = 0; y < bmp->h; y++)
        picture.insert(picture.end(), bmp->line[y], bmp->line[y] + bmp->w);
    return picture;
}

Box find_box(const Picture &picture, int w)
{
    Box box;
    for (size_t i = 0; i < picture.size(); i++) {
        int c = picture[i];
        if (c == 0)
            continue;
        if (c != BURST_COLOUR) {
            box.other_colours++;
            continue;
        }
        int x = (int)(i % w), y = (int)(i / w);
        box.pixels++;
        box.x0 = std::min(box.x0, x);
        box.x1 = std::max(box.x1, x);
        box.y0 = std::min(box.y0, y);
        box.y1 = std::max(box.y1, y);
    }
    return box;
}

Box find_box(BITMAP *bmp)
{
    return find_box(read_picture(bmp), bmp->w);
}

// The box of the unturned star at scale 5, from the geometry alone: the
// model origin sits 50 units in front of an eye whose focal length is half
// the 100-pixel viewport, and projects to (x, y + 50). The four side apexes
// are the extremes; screen points are truncated, not rounded.
Box first_frame_box(int x, int y)
{
    auto screen_x = [x](float mx, float mz) { return (int)(x + 50.0f * 5 * mx / (5 * mz + 50)); };
    auto screen_y = [y](float my, float mz) {
        return (int)(y + 50 + 50.0f * 5 * my / (5 * mz + 50));
    };
    Box box;
    box.x0 = screen_x(-5, 1);  // apex (-5, -1, 1)
    box.x1 = screen_x(7, 1);   // apex (7, -1, 1)
    box.y0 = screen_y(-7, 1);  // apex (1, -7, 1)
    box.y1 = screen_y(5, 1);   // apex (1, 5, 1)
    return box;
}

class BurstTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_headless_allegro();
        // A burst outlives whatever started it; let any earlier one run out.
        for (int i = 0; i < LIFE_TICKS; i++)
            update_explosion();
        ASSERT_FALSE(inspect_explosion().active);
        bmp = create_bitmap(640, 480);
        ASSERT_NE(bmp, nullptr);
    }

    void TearDown() override
    {
        for (int i = 0; i < LIFE_TICKS; i++)
            update_explosion();
        destroy_bitmap(bmp);
    }

    Picture draw_frame()
    {
        clear_bitmap(bmp);
        draw_explosion(bmp);
        return read_picture(bmp);
    }

    // Pictures drawn after each tick of an undisturbed burst at (x, y).
    std::vector<Picture> record_burst(int x, int y)
    {
        std::vector<Picture> frames;
        start_explosion(x, y);
        for (int tick = 1; tick <= LIFE_TICKS; tick++) {
            update_explosion();
            frames.push_back(draw_frame());
        }
        return frames;
    }

    BITMAP *bmp = nullptr;
};

TEST_F(BurstTest, LifeScaleAndAngleFollowTheTable)
{
    struct Row {
        int tick;
        int life;     // before the tick
        float scale;  // used by the tick
        float angle;  // used by the tick
    };
    // The step is added to a float each tick, so the values drift from the
    // decimal ones: the peak is 7.999997, not 8, and shrinking starts there.
    const Row rows[] = {
        {1, 30, 5.0f, 0},          {2, 29, 5.1999998f, 8},   {15, 16, 7.7999973f, 112},
        {16, 15, 7.9999971f, 120}, {17, 14, 7.7999973f, 128}, {30, 1, 5.1999998f, 232},
        {31, 0, 5.0f, 240},
    };

    start_explosion(320, 200);
    size_t next_row = 0;
    for (int tick = 1; tick <= LIFE_TICKS; tick++) {
        SCOPED_TRACE(tick);
        EXPECT_TRUE(inspect_explosion().active);
        EXPLOSION_STATUS s = inspect_explosion();
        // Every tick: life counts down, the angle steps by 8, the scale
        // steps by 0.2 up to tick 16 and back down afterwards.
        EXPECT_EQ(s.life, LIFE_TICKS - tick);
        EXPECT_FLOAT_EQ(s.angle, 8.0f * (tick - 1));
        int steps = tick <= 16 ? tick - 1 : LIFE_TICKS - tick;
        EXPECT_NEAR(s.scale, 5.0f + 0.2f * steps, 1e-5);
        if (next_row < std::size(rows) && rows[next_row].tick == tick) {
            const Row &row = rows[next_row++];
            EXPECT_EQ(s.life, row.life);
            EXPECT_NEAR(s.scale, row.scale, 3e-7);
            EXPECT_EQ(s.angle, row.angle);
        }
        update_explosion();
    }
    EXPECT_EQ(next_row, std::size(rows));
    EXPECT_FALSE(inspect_explosion().active);
    EXPECT_EQ(inspect_explosion().life, -1);
}

TEST_F(BurstTest, PeakScaleIsTheDriftedFloatNotEight)
{
    start_explosion(320, 200);
    for (int tick = 1; tick < 16; tick++)
        update_explosion();
    float peak = inspect_explosion().scale;
    EXPECT_NE(peak, 8.0f);
    EXPECT_LT(peak, 8.0f);
    EXPECT_NEAR(peak, 7.999997f, 6e-7);
}

TEST_F(BurstTest, DrawnAfterTicksOneToThirtyAndGoneAfterTheThirtyFirst)
{
    EXPECT_EQ(find_box(bmp).pixels, 0);
    start_explosion(320, 200);
    for (int tick = 1; tick <= LIFE_TICKS; tick++) {
        SCOPED_TRACE(tick);
        update_explosion();
        Picture first = draw_frame();
        Box box = find_box(bmp);
        EXPECT_EQ(box.other_colours, 0);
        if (tick <= 30)
            EXPECT_GT(box.pixels, 0);
        else
            EXPECT_EQ(box.pixels, 0);
        // Drawing changes nothing: every frame between two ticks is the same.
        EXPECT_EQ(draw_frame(), first);
    }
    EXPECT_FALSE(inspect_explosion().active);
}

TEST_F(BurstTest, FirstFrameShowsTheUnturnedStarAroundTheHitPoint)
{
    const int points[][2] = {{320, 200}, {100, 300}, {500, 60}, {251, 137}};
    for (const auto &p : points) {
        SCOPED_TRACE(::testing::Message() << "hit at " << p[0] << "," << p[1]);
        start_explosion(p[0], p[1]);
        update_explosion();
        draw_frame();
        Box got = find_box(bmp);
        Box want = first_frame_box(p[0], p[1]);
        EXPECT_EQ(got.x0, want.x0);
        EXPECT_EQ(got.x1, want.x1);
        EXPECT_EQ(got.y0, want.y0);
        EXPECT_EQ(got.y1, want.y1);
        for (int i = 1; i < LIFE_TICKS; i++)
            update_explosion();
        ASSERT_FALSE(inspect_explosion().active);
    }
}

TEST_F(BurstTest, LargestStarIsDrawnAfterTickSixteen)
{
    std::vector<Picture> frames = record_burst(320, 240);
    int largest_tick = 0, largest_area = 0;
    for (int tick = 1; tick <= 30; tick++) {
        int area = find_box(frames[tick - 1], bmp->w).area();
        if (area > largest_area) {
            largest_area = area;
            largest_tick = tick;
        }
    }
    EXPECT_EQ(largest_tick, 16);
}

TEST_F(BurstTest, HitsDuringARunningBurstNeitherRestartNorMoveIt)
{
    std::vector<Picture> undisturbed = record_burst(320, 200);

    start_explosion(320, 200);
    for (int tick = 1; tick <= 30; tick++) {
        SCOPED_TRACE(tick);
        // A hit lands during the fighters' updates, before the burst's tick.
        start_explosion(100 + tick, 400 - tick);
        update_explosion();
        EXPECT_EQ(draw_frame(), undisturbed[tick - 1]);
    }
}

TEST_F(BurstTest, HitDuringTheLastTickIsIgnoredAndTheNextTickStartsAfresh)
{
    start_explosion(320, 200);
    for (int tick = 1; tick <= 30; tick++)
        update_explosion();

    // Tick 31: the burst is still running while the fighters update.
    start_explosion(120, 300);
    update_explosion();
    draw_frame();
    EXPECT_EQ(find_box(bmp).pixels, 0);
    EXPECT_FALSE(inspect_explosion().active);

    // Tick 32: a hit now starts a new burst at its own point.
    start_explosion(120, 300);
    update_explosion();
    draw_frame();
    Box got = find_box(bmp);
    Box want = first_frame_box(120, 300);
    EXPECT_EQ(got.x0, want.x0);
    EXPECT_EQ(got.x1, want.x1);
    EXPECT_EQ(got.y0, want.y0);
    EXPECT_EQ(got.y1, want.y1);
    EXPECT_EQ(inspect_explosion().life, 29);
}

TEST_F(BurstTest, NegativeScreenPointsAreTruncatedTowardZero)
{
    // Hit at x = -5: the top apex of the unturned star projects to
    // x = -5 + 250 / 55, about -0.45, which truncates to column 0; rounding
    // down would put it at -1, off the bitmap, and the top of the star
    // would show a few rows lower.
    start_explosion(-5, 200);
    update_explosion();
    draw_frame();
    Box box = find_box(bmp);
    ASSERT_GT(box.pixels, 0);
    EXPECT_EQ(box.y0, first_frame_box(-5, 200).y0);
    EXPECT_EQ(getpixel(bmp, 0, box.y0), BURST_COLOUR);
}

TEST_F(BurstTest, BurstsAtTheEdgesAreClippedToTheBitmap)
{
    struct Case {
        int x, y;
        bool visible;  // some part falls inside the clipping rectangle on some tick
    };
    const Case cases[] = {
        {0, 0, true},      {630, 420, true},    {-40, 200, true},   {660, 200, true},
        {320, -60, true},  {320, 470, true},    {-300, 200, false}, {320, -400, false},
    };
    // Clip to a frame inside the bitmap so that anything drawn past the
    // clipping rectangle shows in the margin.
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "hit at " << c.x << "," << c.y);
        start_explosion(c.x, c.y);
        int seen = 0;
        for (int tick = 1; tick <= 30; tick++) {
            update_explosion();
            clear_bitmap(bmp);
            set_clip_rect(bmp, 10, 10, 629, 469);
            draw_explosion(bmp);
            set_clip_rect(bmp, 0, 0, 639, 479);
            int inside = 0, outside = 0;
            for (int y = 0; y < 480; y++)
                for (int x = 0; x < 640; x++) {
                    if (!bmp->line[y][x])
                        continue;
                    bool in_clip = x >= 10 && x <= 629 && y >= 10 && y <= 469;
                    (in_clip ? inside : outside)++;
                }
            EXPECT_EQ(outside, 0) << "tick " << tick;
            seen += inside;
        }
        EXPECT_EQ(seen > 0, c.visible);
        update_explosion();
        ASSERT_FALSE(inspect_explosion().active);
    }

    // A bitmap smaller than the star takes only its own corner of it.
    BITMAP *small = create_bitmap(24, 24);
    ASSERT_NE(small, nullptr);
    clear_bitmap(small);
    start_explosion(12, -40);
    update_explosion();
    draw_explosion(small);
    int drawn = 0;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++)
            drawn += small->line[y][x] == BURST_COLOUR;
    EXPECT_GT(drawn, 0);
    destroy_bitmap(small);
}

}  // namespace
