// fight_fixture.h - both characters ready for a fight on in-memory strips,
// key presses by hand, and one logic tick in the round's order of work.
#ifndef FIGHT_FIXTURE_H
#define FIGHT_FIXTURE_H

#include "art.h"
#include "display.h"
#include "fighter.h"
#include "headless.h"
#include "sprite.h"
#include "timers.h"
#include "zorvants.h"

#include <gtest/gtest.h>

#include <initializer_list>

inline void release_all_keys()
{
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
}

// Holds exactly the given keys; every other key is up.
inline void hold_keys(std::initializer_list<int> keys)
{
    release_all_keys();
    for (int k : keys)
        key[k] = 1;
}

// update_fighter on both, then one animation step on both, as a round does.
inline void run_tick(FIGHTER *first, FIGHTER *second)
{
    update_fighter(first);
    update_fighter(second);
    play_sprite(first->sprite);
    play_sprite(second->sprite);
}

// The half of the sprite away from the opponent, as the combat update sets it.
inline void set_body_box(FIGHTER *f)
{
    SPRITE *s = f->sprite;
    int half = s->w / 2;
    s->x1 = f->facing ? s->x + half : s->x;
    s->x2 = f->facing ? s->x + s->w : s->x + half;
    s->y1 = s->y;
    s->y2 = s->y + s->h;
}

// The two fighters ready for a round, shared by every test that needs them
// without the built art: Vexia at x 50 facing right and Quillane at x 300
// facing left, both idle, player-driven, full health, with fresh sprites on
// strips built in memory, disarmed special moves and no key held.
class FightFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_headless_allegro(); }

    void SetUp() override
    {
        release_all_keys();
        vexia_dat = make_test_character_datafile();
        quillane_dat = make_test_character_datafile();
        vexia.sprite->dat = vexia_dat;
        quillane.sprite->dat = quillane_dat;
        ready(&vexia, 50, 0);
        ready(&quillane, 300, 1);
        vexia.opponent = &quillane;
        quillane.opponent = &vexia;
    }

    void TearDown() override
    {
        release_all_keys();
        for (FIGHTER *f : {&vexia, &quillane}) {
            f->sprite->dat = nullptr;
            f->sprite->bmp = nullptr;
        }
        free_test_datafile(vexia_dat);
        free_test_datafile(quillane_dat);
    }

    // A fresh start for the next case of a table.
    void restart()
    {
        TearDown();
        SetUp();
    }

    // A fighter fresh on the strips its sprite holds: full health, idle,
    // player-driven, nothing armed, at x on the ground facing as given.
    static void ready(FIGHTER *f, int x, int facing)
    {
        reset_fighter(f);
        f->ai = 0;
        f->damage = 0;
        f->text = "";
        SPRITE *s = f->sprite;
        reset_sprite(s);
        s->bmp = static_cast<BITMAP *>(s->dat[s->default_anim].dat);
        place(f, x, facing);
        // A tick with no keys disarms the special-move memory whatever a
        // previous test left in it.
        f->parse_event(f, EVENT{});
    }

    // Places a fighter at x on the ground line, facing as given.
    static void place(FIGHTER *f, int x, int facing)
    {
        f->sprite->x = x;
        f->sprite->y = 200;
        f->facing = facing;
        set_body_box(f);
    }

    // Puts a fighter straight into a state whose animation has just started.
    static void enter_state(FIGHTER *f, int action)
    {
        reset_sprite(f->sprite);
        f->action_to_sprite(f, action);
        f->state = action_to_state(action);
    }

    DATAFILE *vexia_dat = nullptr;
    DATAFILE *quillane_dat = nullptr;
};

// The same two fighters, with what drawing a frame of their round reads: a
// data.dat stand-in with a plain stage, the scratch picture, the clock at 60.
// (Kept apart: tests that replace the burst or the aura with recorders link
// no drawing.)
class FrameFixture : public FightFixture {
protected:
    void SetUp() override
    {
        FightFixture::SetUp();
        background = create_bitmap_ex(8, 64, 48);
        clear_to_color(background, 200);
        title = create_bitmap_ex(8, 16, 16);
        data = make_test_data_dat(&data_dat, background, title);
        ASSERT_TRUE(create_fighter_buf(&vexia));
        seconds_timer = 60;
    }

    void TearDown() override
    {
        destroy_fighter_buf();
        data = nullptr;
        destroy_bitmap(background);
        destroy_bitmap(title);
        FightFixture::TearDown();
    }

    // The stage a frame is stretched from, in place of the plain one (the
    // fixture frees it).
    void replace_background(BITMAP *stage)
    {
        destroy_bitmap(background);
        background = stage;
        data = make_test_data_dat(&data_dat, background, title);
    }

    BITMAP *background = nullptr;
    BITMAP *title = nullptr;
    TEST_DATA_DAT data_dat;
};

#endif
