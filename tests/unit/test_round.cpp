// The round's knock-out rule, one tick's order of work and the frame's
// display: health bars, text and the fighters' pictures.
#include "fight_fixture.h"
#include "headless.h"
#include "round.h"
#include "timers.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

TEST(KnockOutRule, SetsTheEndOnceThreeSecondsAfterTheKnockOut)
{
    struct Case {
        int ko_clock;
        int expected_end;
    };
    for (const Case c : {Case{40, 37}, Case{2, -1}, Case{3, 0}, Case{60, 57}, Case{-5, -8}}) {
        FIGHTER a{}, b{};
        a.health = 100;
        b.health = 100;
        ROUND_END end = round_end_at_start;
        apply_knockout_rule(&end, &a, &b, c.ko_clock + 1);
        EXPECT_EQ(end.end, 0) << "no knock-out yet";
        b.health = 0;
        apply_knockout_rule(&end, &a, &b, c.ko_clock);
        EXPECT_EQ(end.end, c.expected_end) << "knock-out at " << c.ko_clock;
        // Later ticks, even a second knock-out, leave it alone.
        a.health = 0;
        apply_knockout_rule(&end, &a, &b, c.ko_clock - 1);
        EXPECT_EQ(end.end, c.expected_end) << "knock-out at " << c.ko_clock;
    }
}

// The two fighters at their start places, and a screen-sized frame.
class RoundFixture : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        frame = create_bitmap_ex(8, 640, 480);
    }

    void TearDown() override
    {
        destroy_bitmap(frame);
        FrameFixture::TearDown();
    }

    int pixel(int x, int y) const { return getpixel(frame, x, y); }

    BITMAP *frame = nullptr;
};

TEST_F(RoundFixture, OneTickUpdatesBothFightersThenAnimatesBoth)
{
    update_logic(&vexia, &quillane);
    // Both sprites were reset before the tick; the animation step that ends
    // the tick chose frame 0 for each.
    EXPECT_EQ(vexia.sprite->frame, 0);
    EXPECT_EQ(quillane.sprite->frame, 0);
    // The fighters' updates set their boxes and faced them at each other.
    EXPECT_EQ(vexia.sprite->x1, 50);
    EXPECT_EQ(vexia.sprite->x2, 150);
    EXPECT_EQ(quillane.sprite->x1, 400);
    EXPECT_EQ(quillane.sprite->x2, 500);
    EXPECT_EQ(quillane.facing, 1);
    // Vexia turned against the box Quillane had before its first update; by
    // the next tick both boxes are real and she faces right again.
    update_logic(&vexia, &quillane);
    EXPECT_EQ(vexia.facing, 0);
    EXPECT_EQ(quillane.facing, 1);
}

TEST_F(RoundFixture, LethalHitOnTheSecondFighterKnocksItOutInTheSameTick)
{
    // Vexia's punch on its striking frame, Quillane within reach at 10 health.
    quillane.sprite->x = 150;
    quillane.health = 10;
    update_logic(&vexia, &quillane); // both take their boxes
    change_state(&vexia, ACTION_HARD_PUNCH);
    for (int i = 0; i < 25; i++) {
        update_logic(&vexia, &quillane);
        if (quillane.health == 0)
            break;
    }
    EXPECT_EQ(quillane.health, 0);
    EXPECT_EQ(quillane.state, STATE_KO);
    ROUND_END end = round_end_at_start;
    apply_knockout_rule(&end, &vexia, &quillane, seconds_timer);
    EXPECT_EQ(end.end, 57);
}

TEST_F(RoundFixture, HealthBarsFillToTheSpecifiedColumns)
{
    struct Case {
        int health1, health2;
        int fill1_end;   // last column of colour 78 in the left bar, or 20 if none shows
        int fill2_start; // first column of colour 78 in the right bar
    };
    for (const Case c : {Case{100, 100, 269, 371}, Case{99, 99, 267, 372}, Case{50, 50, 145, 495}}) {
        vexia.health = c.health1;
        quillane.health = c.health2;
        update_graphics(frame, &vexia, &quillane);
        EXPECT_EQ(pixel(c.fill1_end, 30), 78) << c.health1;
        EXPECT_EQ(pixel(c.fill1_end + 1, 30), c.health1 == 100 ? 0 : 58) << c.health1;
        EXPECT_EQ(pixel(c.fill2_start, 30), 78) << c.health2;
        EXPECT_EQ(pixel(c.fill2_start - 1, 30), c.health2 == 100 ? 0 : 58) << c.health2;
        // The outline frames both bars.
        EXPECT_EQ(pixel(20, 20), 0);
        EXPECT_EQ(pixel(270, 40), 0);
        EXPECT_EQ(pixel(370, 20), 0);
        EXPECT_EQ(pixel(620, 40), 0);
    }
}

TEST_F(RoundFixture, ZeroHealthShowsNoFill)
{
    vexia.health = 0;
    quillane.health = 0;
    update_graphics(frame, &vexia, &quillane);
    for (int x = 20; x <= 270; x++)
        ASSERT_NE(pixel(x, 30), 78) << x;
    for (int x = 370; x <= 620; x++)
        ASSERT_NE(pixel(x, 30), 78) << x;
}

TEST_F(RoundFixture, FighterFacingLeftIsDrawnMirroredAtTheSamePlace)
{
    // Colour each half of frame 0 of the idle strip differently.
    BITMAP *idle = static_cast<BITMAP *>(vexia_dat[ANIM_IDLE].dat);
    rectfill(idle, 0, 0, 74, 149, 21);
    rectfill(idle, 75, 0, 149, 149, 22);
    vexia.sprite->frame = 0;
    vexia.sprite->x = 100;
    vexia.facing = 0;
    clear_to_color(frame, 0);
    draw_fighter(frame, &vexia);
    EXPECT_EQ(pixel(110, 300), 21);
    EXPECT_EQ(pixel(290, 300), 22);
    EXPECT_EQ(pixel(99, 300), 0);
    EXPECT_EQ(pixel(300, 300), 0);
    vexia.facing = 1;
    clear_to_color(frame, 0);
    draw_fighter(frame, &vexia);
    EXPECT_EQ(pixel(110, 300), 22);
    EXPECT_EQ(pixel(290, 300), 21);
    EXPECT_EQ(pixel(99, 300), 0);
    EXPECT_EQ(pixel(300, 300), 0);
}

TEST_F(RoundFixture, FramesOutsideTheStripShowItsFirstFrame)
{
    // Frame -1 before the first tick, and a jump frame left over from another
    // round while the five-frame idle strip is selected.
    for (int leftover : {-1, 5, 7}) {
        vexia.sprite->frame = leftover;
        vexia.sprite->x = 0;
        vexia.facing = 0;
        clear_to_color(frame, 0);
        draw_fighter(frame, &vexia);
        // Idle strip frame 0 is filled with colour 10 * ANIM_IDLE + 1.
        EXPECT_EQ(pixel(100, 300), 10 * ANIM_IDLE + 1) << leftover;
    }
}

TEST_F(RoundFixture, TextIsPrintedAsItStands)
{
    // A shout holding a format directive prints the directive itself.
    vexia.text = "%s%s%s%n";
    quillane.text = "";
    update_graphics(frame, &vexia, &quillane);
    BITMAP *expected = create_bitmap_ex(8, 640, 480);
    clear_to_color(expected, 0);
    textprintf_ex(expected, font, 20, 480 - 35, 80, -1, "%s", "%s%s%s%n");
    int matching = 0, lit = 0;
    for (int y = 445; y < 453; y++)
        for (int x = 20; x < 120; x++)
            if (getpixel(expected, x, y) == 80) {
                lit++;
                matching += getpixel(frame, x, y) == 80;
            }
    EXPECT_GT(lit, 0);
    EXPECT_EQ(matching, lit);
    destroy_bitmap(expected);
}

TEST(HudLayout, TextsStandWhereTheDisplayPutsThem)
{
    struct Case {
        int item;
        int x, y;
        HUD_ALIGN align;
        int colour;
    };
    // On the 640x480 screen: the clock centred at the top, the names under
    // the health bars, the shouts near the bottom, each side's by its edge.
    const Case cases[] = {
        {HUD_CLOCK, 320, 20, HUD_CENTRE, 58},
        {HUD_FIRST_NAME, 20, 45, HUD_LEFT, 80},
        {HUD_SECOND_NAME, 620, 45, HUD_RIGHT, 80},
        {HUD_FIRST_SHOUT, 20, 445, HUD_LEFT, 80},
        {HUD_SECOND_SHOUT, 620, 445, HUD_RIGHT, 80},
    };
    for (const Case &c : cases) {
        int x = -1, y = -1;
        place_hud_text(hud_texts[c.item], 640, 480, &x, &y);
        EXPECT_EQ(x, c.x) << c.item;
        EXPECT_EQ(y, c.y) << c.item;
        EXPECT_EQ(hud_texts[c.item].align, c.align) << c.item;
        EXPECT_EQ(hud_texts[c.item].colour, c.colour) << c.item;
    }
}

// Runs `wait` on a thread of its own, so that the test can see it sleep.
class Waiter {
public:
    explicit Waiter(void (*wait)()) : seen_(std::make_shared<SEEN>())
    {
        thread_ = std::thread([seen = seen_, wait] {
            seen->tid = static_cast<pid_t>(syscall(SYS_gettid));
            wait();
            seen->returned = true;
        });
    }

    // A wait that a failed test left asleep is let go, not joined: nothing
    // would ever end it.
    ~Waiter()
    {
        if (thread_.joinable()) {
            if (seen_->returned)
                thread_.join();
            else
                thread_.detach();
        }
    }

    // Follows the thread until it either sleeps in the kernel or returns:
    // true when it sleeps without having returned. Only a wait puts it to
    // sleep, and a busy machine only delays both outcomes.
    bool falls_asleep() const
    {
        while (seen_->tid == 0)
            std::this_thread::yield();
        for (;;) {
            if (seen_->returned)
                return false;
            if (state() == 'S')
                return !seen_->returned;
            std::this_thread::yield();
        }
    }

    // Waits for the thread to return, once something has ended its wait (a
    // wait that never ends fails the test through its time limit).
    void join() { thread_.join(); }

private:
    struct SEEN {
        std::atomic<pid_t> tid{0};
        std::atomic<bool> returned{false};
    };

    // The thread's scheduling state from /proc ('R' running, 'S' asleep),
    // or 0 once it is gone.
    char state() const
    {
        std::ifstream stat("/proc/self/task/" + std::to_string(seen_->tid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return 0;
        // "TID (NAME) STATE ...": the name may hold spaces and brackets.
        const std::size_t end = line.rfind(')');
        return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : 0;
    }

    std::shared_ptr<SEEN> seen_;
    std::thread thread_;
};

// The waits between passes, with a test timer driver whose callbacks the
// test calls itself: nothing here depends on how fast the machine is.
class PassWaits : public ::testing::Test {
protected:
    void SetUp() override { install_test_timer(); }
    void TearDown() override { remove_test_timer(); }

    static constexpr long SIXTY_HZ = BPS_TO_TIMER(TICKS_PER_SECOND);
};

TEST_F(PassWaits, ARoundPassSleepsUntilTheTimerMakesATickDue)
{
    install_interrupts();
    ASSERT_EQ(logic_timer, 0);
    Waiter pass(wait_for_logic_tick);
    EXPECT_TRUE(pass.falls_asleep()) << "the pass went on with no tick due";
    EXPECT_EQ(fire_test_timers(SIXTY_HZ), 1) << "the 60 Hz logic timer";
    pass.join();
    EXPECT_EQ(logic_timer, 1) << "the tick that woke the pass is left for it to run";

    // With a tick already due the pass does not sleep at all.
    Waiter due(wait_for_logic_tick);
    EXPECT_FALSE(due.falls_asleep()) << "the pass slept with a tick due";

    remove_interrupts();
    EXPECT_EQ(fire_test_timers(SIXTY_HZ), 0) << "the round's timers outlived it";
}

TEST_F(PassWaits, AMenuPassSleepsUntilTheNextBeatAndForgetsTheBeatsItSleptThrough)
{
    start_menu_beat();
    Waiter pass(wait_for_menu_beat);
    EXPECT_TRUE(pass.falls_asleep()) << "the menu went on before its beat";
    EXPECT_EQ(fire_test_timers(SIXTY_HZ), 1) << "the menu's beat";
    pass.join();

    // Three beats while a pass is busy make one more pass, not three.
    for (int beat = 0; beat < 3; beat++)
        fire_test_timers(SIXTY_HZ);
    Waiter late(wait_for_menu_beat);
    EXPECT_FALSE(late.falls_asleep()) << "the beats that came during the pass were lost";
    Waiter next(wait_for_menu_beat);
    EXPECT_TRUE(next.falls_asleep()) << "a beat was counted twice";
    fire_test_timers(SIXTY_HZ);
    next.join();

    stop_menu_beat();
    EXPECT_EQ(fire_test_timers(SIXTY_HZ), 0) << "the beat outlived the menu";
}

// Without running timers nothing would ever end a wait: a wait must then
// not sleep at all. Without a timer driver, the menu's beat must not ask the
// library to start one (which a headless system does not survive).
TEST_F(PassWaits, NoWaitSleepsWithoutRunningTimers)
{
    remove_test_timer();
    logic_timer = 0;
    Waiter round_pass(wait_for_logic_tick);
    EXPECT_FALSE(round_pass.falls_asleep()) << "the round's pass sleeps with no timer to wake it";

    start_menu_beat();
    Waiter menu_pass(wait_for_menu_beat);
    EXPECT_FALSE(menu_pass.falls_asleep()) << "the menu sleeps with no beat to wake it";
    stop_menu_beat();
}

} // namespace
