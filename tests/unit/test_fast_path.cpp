// test_fast_path.cpp - frames drawn from the pictures prepared once per round
// are the very frames of the long way, which redoes every stretch and
// composition each frame: over whole rounds with the real art, and frame by
// frame where clipping, mirroring, the aura and odd targets meet.
#include "built_art_fixture.h"
#include "datafile.h"
#include "explosion.h"
#include "fight_fixture.h"
#include "headless.h"
#include "headless_match.h"
#include "match.h"
#include "power.h"
#include "round.h"
#include "sprite.h"
#include "timers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint64_t hash_frame(BITMAP *bmp)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bmp->line[y] + x, bmp->w - x < 8 ? bmp->w - x : 8);
            hash = (hash ^ word) * 0x100000001b3ULL;
        }
    return hash;
}

// The first pixel where two frames differ, as text, or "" when none does.
std::string first_difference(BITMAP *a, BITMAP *b)
{
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            if (a->line[y][x] != b->line[y][x])
                return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                       std::to_string(a->line[y][x]) + " vs " + std::to_string(b->line[y][x]);
    return "";
}

// A burst left running by an earlier round carries into the next one; run
// it out so that two rounds can start alike.
void run_out_burst()
{
    while (inspect_explosion().active)
        update_explosion();
}

// What a round leaves in the static records for the next round to start from.
struct CARRIED_STATE {
    FIGHTER fighters[2];
    SPRITE sprites[2];
};

CARRIED_STATE save_carried_state()
{
    return {{vexia, quillane}, {*vexia.sprite, *quillane.sprite}};
}

void restore_carried_state(const CARRIED_STATE &saved)
{
    vexia = saved.fighters[0];
    quillane = saved.fighters[1];
    *vexia.sprite = saved.sprites[0];
    *quillane.sprite = saved.sprites[1];
}

// One frame hash per drawn frame of a whole round, and which of the cases
// that the quick way treats apart the round went through.
struct ROUND_FRAMES {
    std::vector<std::uint64_t> hashes;
    std::uint64_t trace = 0;
    int aura_frames = 0;   // a fighter in its special with the aura on
    int mirrored_frames = 0;
    int plain_frames = 0;  // a fighter facing right
    int burst_frames = 0;
};

ROUND_FRAMES draw_whole_round(int mode, const KEY_SCRIPT *script, bool literal)
{
    ROUND_FRAMES log;
    EXPECT_EQ(set_up_match(mode), 1);
    HEADLESS_ROUND round;
    const ROUND_VIEW view = {1, literal, nullptr};
    EXPECT_EQ(begin_headless_round(&round, &vexia, &quillane, script, view, nullptr), 1);
    do {
        step_headless_round(&round);
        BITMAP *frame = draw_round_frame(&round.round);
        if (!frame)
            break;
        log.hashes.push_back(hash_frame(frame));
        for (const FIGHTER *f : {&vexia, &quillane}) {
            log.aura_frames += f->state == STATE_SPECIAL && f->sprite->frame < 3;
            log.mirrored_frames += f->facing != 0;
            log.plain_frames += f->facing == 0;
        }
        log.burst_frames += inspect_explosion().active;
    } while (headless_round_running(&round));
    end_headless_round(&round);
    log.trace = round.trace;
    end_match();
    return log;
}

class WholeRound : public BuiltArtTest {
protected:
    // The same round twice from the same start, the long way and the quick
    // way; every frame must match.
    void expect_same_frames(int mode, const KEY_SCRIPT *script, ROUND_FRAMES *quick_out)
    {
        run_out_burst();
        const CARRIED_STATE start = save_carried_state();
        const ROUND_FRAMES literal = draw_whole_round(mode, script, true);
        run_out_burst();
        restore_carried_state(start);
        const ROUND_FRAMES quick = draw_whole_round(mode, script, false);
        ASSERT_EQ(quick.trace, literal.trace) << "the two rounds did not play alike";
        ASSERT_EQ(quick.hashes.size(), literal.hashes.size());
        for (std::size_t i = 0; i < quick.hashes.size(); i++)
            ASSERT_EQ(quick.hashes[i], literal.hashes[i]) << "frame after tick " << i + 1;
        *quick_out = quick;
    }
};

TEST_F(WholeRound, ComputerAgainstComputerLooksTheSameEitherWay)
{
    ROUND_FRAMES frames;
    expect_same_frames(MODE_VEXIA_VS_QUILLANE, nullptr, &frames);
    // The round must have gone through every case the quick way treats on
    // its own, or the comparison proves little.
    EXPECT_GT(frames.aura_frames, 0);
    EXPECT_GT(frames.mirrored_frames, 0);
    EXPECT_GT(frames.plain_frames, 0);
    EXPECT_GT(frames.burst_frames, 0);
}

TEST_F(WholeRound, PlayersJumpingAndWalkingOffTheEdgesLookTheSameEitherWay)
{
    // Both walk to the screen edges and jump there (the sprites rise over
    // the display), cross over, then each throws its special from the other
    // side; Escape ends the round once everything has been seen.
    const char *text = "0 1 left\n0 2 right\n"
                       "90 1 up left\n90 2 up right\n"
                       "140 1 right\n140 2 left\n"
                       "230 1 up right\n"
                       "320 1 down left\n321 1 left punch1\n322 1 none\n322 2 none\n"
                       "420 2 down right\n421 2 right punch1\n422 2 none\n"
                       "600 esc\n";
    std::FILE *in = fmemopen(const_cast<char *>(text), std::strlen(text), "r");
    ASSERT_NE(in, nullptr);
    KEY_SCRIPT script;
    std::string error;
    ASSERT_EQ(parse_key_script(in, &script, &error), 1) << error;
    std::fclose(in);
    ROUND_FRAMES frames;
    expect_same_frames(MODE_TWO_PLAYERS, &script, &frames);
    EXPECT_EQ(frames.hashes.size(), 600u) << "Escape held from tick 600 ends the round before its frame";
    EXPECT_GT(frames.aura_frames, 0);
    EXPECT_GT(frames.mirrored_frames, 0);
}

// Single frames on in-memory art: a striped background and strips whose
// frames have see-through holes and a left half unlike the right half.
class OneFrame : public FrameFixture {
protected:
    void SetUp() override
    {
        saved = save_carried_state();
        FrameFixture::SetUp();
        for (DATAFILE *dat : {vexia_dat, quillane_dat})
            for (int anim = 0; anim < NUM_ANIMS; anim++)
                punch_holes(static_cast<BITMAP *>(dat[anim].dat));
        for (FIGHTER *f : {&vexia, &quillane})
            f->sprite->frame = 0;

        BITMAP *stripes = create_bitmap_ex(8, 97, 61);
        for (int x = 0; x < stripes->w; x++)
            vline(stripes, x, 0, stripes->h - 1, 100 + x % 50);
        replace_background(stripes);
        literal = create_bitmap_ex(8, 640, 480);
        quick = create_bitmap_ex(8, 640, 480);
        clear_to_color(literal, 7);
        clear_to_color(quick, 7);
        seconds_timer = 42;
        run_out_burst();
    }

    void TearDown() override
    {
        release_round_pictures();
        end_power();
        deactivate_power();
        destroy_bitmap(literal);
        destroy_bitmap(quick);
        FrameFixture::TearDown();
        restore_carried_state(saved);
    }

    static void punch_holes(BITMAP *strip)
    {
        for (int x = 0; x < strip->w; x++)
            for (int y = 0; y < strip->h; y++) {
                if ((x * 7 + y * 3) % 11 < 3 || x % FRAME_SIZE < 20)
                    putpixel(strip, x, y, 0);
                else if (x % FRAME_SIZE < 75)
                    putpixel(strip, x, y, 200 + x % 13);
            }
    }

    // The aura starts afresh at turn 0 before each way of drawing.
    static void restart_aura(bool on)
    {
        end_power();
        init_power();
        if (on)
            activate_power();
    }

    void expect_same_frame(bool aura, const std::string &what)
    {
        restart_aura(aura);
        clear_to_color(literal, 7);
        update_graphics_literal(literal, &vexia, &quillane);
        restart_aura(aura);
        prepare_round_pictures(&vexia, &quillane);
        clear_to_color(quick, 7);
        update_graphics(quick, &vexia, &quillane);
        EXPECT_EQ(first_difference(literal, quick), "") << what;
    }

    CARRIED_STATE saved;
    BITMAP *literal = nullptr;
    BITMAP *quick = nullptr;
};

TEST_F(OneFrame, FightersAnywhereOnAndOffTheScreenLookTheSame)
{
    struct Case {
        int x, y;
    };
    // Inside, on each edge, half off each edge, and all but a sliver off.
    const Case places[] = {{220, 140}, {0, 0},    {440, 280}, {-57, 200}, {531, 200},
                           {100, -93}, {100, 371}, {-199, 0}, {639, 479}, {-300, 100}};
    for (const Case c : places)
        for (int facing : {0, 1})
            for (bool aura : {false, true}) {
                vexia.sprite->x = c.x;
                vexia.sprite->y = c.y;
                vexia.facing = facing;
                vexia.state = aura ? STATE_SPECIAL : STATE_IDLE;
                quillane.state = aura ? STATE_SPECIAL : STATE_IDLE;
                expect_same_frame(aura, "at " + std::to_string(c.x) + ", " + std::to_string(c.y) +
                                            (facing ? " mirrored" : "") + (aura ? " with aura" : ""));
            }
}

TEST_F(OneFrame, FramesOutsideTheStripAndEveryFrameOfEveryStripLookTheSame)
{
    // Frame -1 before a first step, and frames left over from a longer strip.
    for (int frame : {-1, 4, 5, 9}) {
        vexia.sprite->frame = frame;
        expect_same_frame(false, "frame " + std::to_string(frame));
    }
    for (int anim = 0; anim < NUM_ANIMS; anim++)
        for (int frame = 0; frame < anim_frames[anim]; frame++) {
            quillane.sprite->bmp = static_cast<BITMAP *>(quillane_dat[anim].dat);
            quillane.sprite->frame = frame;
            expect_same_frame(false, "anim " + std::to_string(anim) + " frame " +
                                         std::to_string(frame));
        }
}

TEST_F(OneFrame, TheAuraTurnsAlikeThroughAFullCircle)
{
    // Both fighters in their special: the aura turns two steps a frame, so
    // 130 frames pass every turn, the wrap from 255 to 0 included.
    vexia.state = STATE_SPECIAL;
    quillane.state = STATE_SPECIAL;
    restart_aura(true);
    std::vector<std::uint64_t> literal_frames;
    for (int i = 0; i < 130; i++) {
        update_graphics_literal(literal, &vexia, &quillane);
        literal_frames.push_back(hash_frame(literal));
    }
    restart_aura(true);
    prepare_round_pictures(&vexia, &quillane);
    for (int i = 0; i < 130; i++) {
        update_graphics(quick, &vexia, &quillane);
        ASSERT_EQ(hash_frame(quick), literal_frames[i]) << "frame " << i;
    }
}

TEST_F(OneFrame, TargetsTheQuickWayCannotServeAreDrawnTheLongWay)
{
    // A clipping rectangle smaller than the screen, and a target larger than it.
    set_clip_rect(quick, 30, 25, 600, 470);
    set_clip_rect(literal, 30, 25, 600, 470);
    expect_same_frame(true, "clipped target");
    BITMAP *large_literal = create_bitmap_ex(8, 700, 500);
    BITMAP *large_quick = create_bitmap_ex(8, 700, 500);
    clear_to_color(large_literal, 7);
    clear_to_color(large_quick, 7);
    std::swap(literal, large_literal);
    std::swap(quick, large_quick);
    expect_same_frame(true, "larger target");
    std::swap(literal, large_literal);
    std::swap(quick, large_quick);
    destroy_bitmap(large_literal);
    destroy_bitmap(large_quick);
}

TEST_F(OneFrame, AStripChangedAfterPreparingIsDrawnTheLongWay)
{
    // Strips of another datafile than the one prepared.
    DATAFILE *other = make_test_character_datafile();
    prepare_round_pictures(&vexia, &quillane);
    vexia.sprite->bmp = static_cast<BITMAP *>(other[ANIM_WALK].dat);
    vexia.sprite->frame = 2;
    update_graphics_literal(literal, &vexia, &quillane);
    update_graphics(quick, &vexia, &quillane);
    EXPECT_EQ(first_difference(literal, quick), "");
    free_test_datafile(other);
}

} // namespace
