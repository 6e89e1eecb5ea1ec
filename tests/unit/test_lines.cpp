// test_lines.cpp - draw_line puts exactly the pixels the library's line()
// puts: every direction and slope, ties, single points, lines that leave the
// bitmap or its clipping rectangle, and the drawing modes it leaves to the
// library.
#include "headless.h"
#include "lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

class Lines : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_headless_allegro(); }

    void SetUp() override
    {
        expected = create_bitmap_ex(8, 640, 480);
        actual = create_bitmap_ex(8, 640, 480);
    }

    void TearDown() override
    {
        solid_mode();
        destroy_bitmap(expected);
        destroy_bitmap(actual);
    }

    // Draws one line both ways on the same background; "" when they agree.
    std::string compare(int x1, int y1, int x2, int y2)
    {
        clear_to_color(expected, 3);
        clear_to_color(actual, 3);
        line(expected, x1, y1, x2, y2, 80);
        draw_line(actual, x1, y1, x2, y2, 80);
        for (int y = 0; y < expected->h; y++)
            if (std::memcmp(expected->line[y], actual->line[y], expected->w) != 0)
                for (int x = 0; x < expected->w; x++)
                if (expected->line[y][x] != actual->line[y][x])
                    return "(" + std::to_string(x1) + "," + std::to_string(y1) + ")-(" +
                           std::to_string(x2) + "," + std::to_string(y2) + ") differs at " +
                           std::to_string(x) + "," + std::to_string(y);
        return "";
    }

    BITMAP *expected = nullptr;
    BITMAP *actual = nullptr;
};

TEST_F(Lines, EveryDirectionAndSlopeFromOnePoint)
{
    // Ends all around a square: every octant, both diagonals, the axes, the
    // ties of slope 1/2 and 2, and the single point.
    for (int dx = -12; dx <= 12; dx++)
        for (int dy = -12; dy <= 12; dy++)
            ASSERT_EQ(compare(300, 200, 300 + 9 * dx, 200 + 7 * dy), "");
    ASSERT_EQ(compare(100, 100, 100, 100), "");
}

TEST_F(Lines, LinesLeavingTheBitmapOrItsClippingRectangle)
{
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> x(-200, 840), y(-200, 680);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(compare(x(random), y(random), x(random), y(random)), "");
    set_clip_rect(expected, 50, 40, 500, 300);
    set_clip_rect(actual, 50, 40, 500, 300);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(compare(x(random), y(random), x(random), y(random)), "");
    // Wholly outside on each side.
    ASSERT_EQ(compare(10, 10, 40, 300), "");
    ASSERT_EQ(compare(520, 100, 600, 20), "");
    ASSERT_EQ(compare(60, 10, 400, 39), "");
    ASSERT_EQ(compare(60, 300, 400, 470), "");
}

TEST_F(Lines, OtherDrawingModesAreLeftToTheLibrary)
{
    xor_mode(TRUE);
    ASSERT_EQ(compare(20, 30, 400, 250), "");
    ASSERT_EQ(compare(400, 30, 20, 250), "");
}

} // namespace
