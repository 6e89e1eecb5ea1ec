// The two characters: their records, the special move, what each accepted
// action does to the sprite, hits, shouts, and loading their datafiles.
#include "fight_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Taken before any test runs: the records as the program starts with them.
const FIGHTER vexia_at_start = vexia;
const FIGHTER quillane_at_start = quillane;
// The sprite is copied on its own because a FIGHTER holds only a pointer to it:
// vexia_at_start.sprite still points at the live sprite, which later tests change. The copy is
// shallow, so its anims pointer leads to the same table as the live one.
const SPRITE vexia_sprite_at_start = *vexia.sprite;
const SPRITE quillane_sprite_at_start = *quillane.sprite;

TEST(CharacterRecords, StartAsTheGameNeedsThem)
{
    struct Expected {
        const FIGHTER *fighter;
        // Points at the copied sprite. Going through fighter->sprite would read the live one
        // instead.
        const SPRITE *sprite;
        const char *name;
        const char *file;
        int facing;
        int x;
        const KEYMAP *keymap;
    };
    const Expected expected[] = {
        {&vexia_at_start, &vexia_sprite_at_start, "Vexia", "vexia.dat", 0, 50, &default_keymap_1},
        {&quillane_at_start, &quillane_sprite_at_start, "Quillane", "quillane.dat", 1, 300,
         &default_keymap_2},
    };
    for (const Expected &e : expected) {
        const FIGHTER &f = *e.fighter;
        const SPRITE &s = *e.sprite;
        EXPECT_STREQ(f.name, e.name);
        EXPECT_STREQ(f.text, "");
        EXPECT_EQ(f.health, 100);
        EXPECT_EQ(f.ai, 0);
        EXPECT_EQ(f.facing, e.facing) << e.name;
        EXPECT_EQ(f.state, STATE_IDLE);
        EXPECT_EQ(f.damage, 0);
        EXPECT_STREQ(f.datafile_name, e.file);
        EXPECT_EQ(f.keymap, e.keymap) << e.name;
        EXPECT_EQ(f.opponent, nullptr);
        EXPECT_TRUE(f.init && f.parse_event && f.action_to_sprite && f.update_sprite && f.destroy);
        EXPECT_EQ(s.done, 0);
        EXPECT_EQ(s.bmp, nullptr);
        EXPECT_EQ(s.dx, 0);
        EXPECT_EQ(s.dy, 0);
        EXPECT_EQ(s.w, 200);
        EXPECT_EQ(s.h, 200);
        EXPECT_EQ(s.x, e.x) << e.name;
        EXPECT_EQ(s.y, 200);
        EXPECT_EQ(s.default_anim, ANIM_IDLE);
        EXPECT_EQ(s.anim, ANIM_IDLE);
        EXPECT_EQ(s.frame, 0);
        EXPECT_EQ(s.delay, 0);
        EXPECT_EQ(s.dat, nullptr);
        // A fatal check, because the loop below indexes anims. A failure here ends the whole test,
        // so a fault in Vexia's record leaves Quillane's unchecked.
        ASSERT_NE(s.anims, nullptr);
        // Frame counts in the order of the animation codes. good_frames further down repeats them
        // for the datafiles, and the two must agree, since init refuses an idle strip narrower
        // than its frame count needs.
        const int frames[NUM_ANIMS] = {1, 1, 4, 6, 4, 1, 4, 5, 4};
        for (int anim = 0; anim < NUM_ANIMS; anim++) {
            EXPECT_EQ(s.anims[anim].loop_frame, 0) << e.name << " anim " << anim;
            EXPECT_EQ(s.anims[anim].frames, frames[anim]) << e.name << " anim " << anim;
            EXPECT_EQ(s.anims[anim].delay, 5) << e.name << " anim " << anim;
        }
    }
    // Each character has its own sprite and slot functions.
    EXPECT_NE(vexia_at_start.sprite, quillane_at_start.sprite);
    EXPECT_NE(vexia_at_start.update_sprite, quillane_at_start.update_sprite);
    // Separate parse_event functions matter beyond the shouts: EachCharacterRemembersItsOwnDown
    // relies on neither character seeing the other's pending down.
    EXPECT_NE(vexia_at_start.parse_event, quillane_at_start.parse_event);
}

using Characters = FightFixture;

// Builds the input of one tick. The value-initialised EVENT leaves the buttons not named here
// released, and the directions are relative to the opponent, so the same events serve both
// characters whichever way they face.
EVENT keys(int vertical, int horizontal, int punch1 = 0)
{
    EVENT e{};
    e.vertical = vertical;
    e.horizontal = horizontal;
    e.punch1 = punch1;
    return e;
}

const EVENT none = keys(0, 0);
const EVENT down = keys(DIR_DOWN, 0);
const EVENT down_forward = keys(DIR_DOWN, DIR_FORWARD);
const EVENT forward_punch = keys(0, DIR_FORWARD, 1);
const EVENT back_punch = keys(0, DIR_BACK, 1);
const EVENT up_forward_punch = keys(DIR_UP, DIR_FORWARD, 1);
const EVENT down_forward_punch = keys(DIR_DOWN, DIR_FORWARD, 1);

// Calls parse_event directly, so the results are the actions asked for, before any state accepts
// or refuses them. A tick with down arms the move unless it was already armed; an armed tick
// checks for forward with hard punch and disarms either way. Holding all three keys therefore
// alternates: tick 0 arms and gives a hard punch, tick 1 gives the special and disarms, tick 2
// arms again, tick 3 gives the special.
TEST_F(Characters, SpecialMoveIsDownThenForwardWithHardPunchOnTheNextTick)
{
    struct Case {
        const char *what;
        std::vector<EVENT> events;
        std::vector<int> actions;
    };
    const Case cases[] = {
        {"down, then forward and punch", {down, forward_punch}, {ACTION_CROUCH, ACTION_SPECIAL}},
        {"one tick too late", {down, none, forward_punch}, {ACTION_CROUCH, ACTION_NONE, ACTION_HARD_PUNCH}},
        {"the same keys again after a special",
         {down, forward_punch, forward_punch},
         {ACTION_CROUCH, ACTION_SPECIAL, ACTION_HARD_PUNCH}},
        {"all three at once, held",
         {down_forward_punch, down_forward_punch, down_forward_punch, down_forward_punch},
         {ACTION_HARD_PUNCH, ACTION_SPECIAL, ACTION_HARD_PUNCH, ACTION_SPECIAL}},
        {"down with forward arms too", {down_forward, forward_punch}, {ACTION_WALK_FORWARD, ACTION_SPECIAL}},
        {"back is not forward", {down, back_punch}, {ACTION_CROUCH, ACTION_HARD_PUNCH}},
        {"up on the checking tick does not matter", {down, up_forward_punch}, {ACTION_CROUCH, ACTION_SPECIAL}},
        // Held down arms every other tick: the check never re-arms.
        {"held down, special on an odd tick", {down, down, forward_punch},
         {ACTION_CROUCH, ACTION_CROUCH, ACTION_HARD_PUNCH}},
        {"held down, special on an even tick", {down, down, down, forward_punch},
         {ACTION_CROUCH, ACTION_CROUCH, ACTION_CROUCH, ACTION_SPECIAL}},
    };
    for (FIGHTER *f : {&vexia, &quillane})
        for (const Case &c : cases) {
            // The memory of down outlives a case, so an empty tick clears it whichever way it
            // stood. If it were left armed, the first tick of the held case would already return
            // ACTION_SPECIAL instead of ACTION_HARD_PUNCH.
            f->parse_event(f, none);  // disarm
            for (size_t i = 0; i < c.events.size(); i++)
                EXPECT_EQ(f->parse_event(f, c.events[i]), c.actions[i])
                    << f->name << ": " << c.what << ", tick " << i;
        }
}

// The calls are interleaved on purpose: Quillane's tick must neither use nor clear the down that
// Vexia has pending. Vexia has to start disarmed, or her down would be spent on the check and the
// last call would give a hard punch.
TEST_F(Characters, EachCharacterRemembersItsOwnDown)
{
    vexia.parse_event(&vexia, down);
    EXPECT_EQ(quillane.parse_event(&quillane, forward_punch), ACTION_HARD_PUNCH);
    EXPECT_EQ(vexia.parse_event(&vexia, forward_punch), ACTION_SPECIAL);
}

// Runs the move from real keys through whole ticks, where the current state may refuse what
// parse_event returns. A walking fighter accepts the special. In the crouch row and the row with
// all three keys, the second tick does ask for the special, but the state entered on the first
// tick holds.
TEST_F(Characters, SpecialMoveThroughTheStateMachine)
{
    struct Case {
        const char *what;
        // The fighter whose state is checked. Both are updated on each tick, whichever one the row
        // is about.
        FIGHTER *fighter;
        std::vector<int> tick0, tick1;
        int state_after;
    };
    const Case cases[] = {
        {"walking in, then forward and punch", &vexia, {KEY_DOWN, KEY_RIGHT}, {KEY_RIGHT, KEY_A}, STATE_SPECIAL},
        {"crouching cannot start it", &vexia, {KEY_DOWN}, {KEY_RIGHT, KEY_A}, STATE_CROUCH},
        {"all three together give a hard punch", &vexia, {KEY_DOWN, KEY_RIGHT, KEY_A},
         {KEY_DOWN, KEY_RIGHT, KEY_A}, STATE_HARD_PUNCH},
        // Quillane faces left, so forward is the left key of the keypad.
        {"walking in from the right", &quillane, {KEY_2_PAD, KEY_1_PAD}, {KEY_1_PAD, KEY_J}, STATE_SPECIAL},
        {"away from the opponent is no special", &quillane, {KEY_2_PAD, KEY_3_PAD}, {KEY_3_PAD, KEY_J},
         STATE_HARD_PUNCH},
    };
    for (const Case &c : cases) {
        restart();
        for (const std::vector<int> *tick : {&c.tick0, &c.tick1}) {
            // Keys stay set until cleared, so this makes each tick hold exactly the keys in its
            // own list and drops the down of tick 0 before tick 1.
            release_all_keys();
            for (int k : *tick)
                key[k] = 1;
            run_tick(&vexia, &quillane);
        }
        EXPECT_EQ(c.fighter->state, c.state_after) << c.what;
    }
}

// Facing 0 is right and 1 is left, so a velocity changes sign with the facing: walking forward is
// 5 facing right and -5 facing left. The special borrows the punch animation. The last two rows
// pass codes given as bare numbers and expect a standing idle sprite.
TEST_F(Characters, AcceptedActionSetsAnimationAndVelocity)
{
    struct Case {
        int action;
        int anim;
        int dx_facing_right, dx_facing_left;
    };
    const Case cases[] = {
        {ACTION_NONE, ANIM_IDLE, 0, 0},
        {ACTION_WALK_FORWARD, ANIM_WALK, 5, -5},
        {ACTION_WALK_BACK, ANIM_WALK, -5, 5},
        {ACTION_JUMP, ANIM_JUMP, 0, 0},
        {ACTION_JUMP_FORWARD, ANIM_JUMP, 5, -5},
        {ACTION_JUMP_BACK, ANIM_JUMP, -5, 5},
        {ACTION_HARD_KICK, ANIM_KICK, 0, 0},
        {ACTION_KICK, ANIM_KICK, 0, 0},
        {ACTION_HARD_PUNCH, ANIM_PUNCH, 0, 0},
        {ACTION_PUNCH, ANIM_PUNCH, 0, 0},
        {ACTION_BLOCK, ANIM_BLOCK, 0, 0},
        {ACTION_CROUCH, ANIM_CROUCH, 0, 0},
        {ACTION_SPECIAL, ANIM_PUNCH, 0, 0},
        {ACTION_HIT, ANIM_HIT, -5, 5},  // knocked away from the striker
        {ACTION_FALL, ANIM_KO, 0, 0},
        {15, ANIM_IDLE, 0, 0},
        {-1, ANIM_IDLE, 0, 0},
    };
    for (FIGHTER *f : {&vexia, &quillane})
        for (const Case &c : cases)
            for (int facing : {0, 1}) {
                SPRITE *s = f->sprite;
                // The sprite is first filled with leftovers of an earlier action. A velocity of 9
                // appears in no row, so a dx or dy that action_to_sprite failed to set would show
                // up.
                s->anim = ANIM_JUMP;
                s->frame = 4;
                s->delay = 2;
                s->done = 1;
                s->dx = 9;
                s->dy = 9;
                f->facing = facing;
                f->action_to_sprite(f, c.action);
                EXPECT_EQ(s->anim, c.anim) << f->name << " action " << c.action;
                EXPECT_EQ(s->dx, facing ? c.dx_facing_left : c.dx_facing_right)
                    << f->name << " action " << c.action << " facing " << facing;
                EXPECT_EQ(s->dy, 0);
                // -1 stands before the strip's first frame: the first step of the animation brings
                // up frame 0, so the tick that enters a state comes before its first picture.
                EXPECT_EQ(s->frame, -1);
                EXPECT_EQ(s->delay, 0);
                EXPECT_EQ(s->done, 0);
            }
}

// The damage is read from the opponent's record, not passed in, and is taken as soon as ACTION_HIT
// is applied. 7 - 10 is held at 0 rather than going to -3, and 5 - 5 lands on 0 exactly.
TEST_F(Characters, HitTakesTheStrikersDamageButNeverBelowZero)
{
    struct Case {
        int health, damage, expected;
    };
    for (const Case c : {Case{100, 15, 85}, Case{7, 10, 0}, Case{10, 5, 5}, Case{5, 5, 0},
                         Case{100, 0, 100}}) {
        for (FIGHTER *f : {&vexia, &quillane}) {
            f->health = c.health;
            // The records start with a null opponent, so this depends on the fixture having linked
            // the two fighters.
            f->opponent->damage = c.damage;
            f->action_to_sprite(f, ACTION_HIT);
            EXPECT_EQ(f->health, c.expected) << f->name << " " << c.health << " - " << c.damage;
        }
    }
}

TEST_F(Characters, ShoutMatchesTheState)
{
    struct Case {
        int state;
        const char *vexia_text;
        const char *quillane_text;
    };
    const Case cases[] = {
        {STATE_PUNCH, "Take this!", "Eat that!"},
        {STATE_HARD_PUNCH, "Vexia punch!", "Quillane punch!"},
        {STATE_KICK, "Have a kick", "Loser"},
        {STATE_HARD_KICK, "Vexia kick!", "Quillane kick!"},
        {STATE_JUMP, "Hah!", "Whoop!"},
        {STATE_HIT, "Aaarghhh!", "Awww!!"},
        {STATE_SPECIAL, "Super Fractal Attack!", "Hyper Fractal Attack!"},
        {STATE_IDLE, "", ""},
        {STATE_WALK, "", ""},
        {STATE_CROUCH, "", ""},
        {STATE_BLOCK, "", ""},
        {STATE_KO, "You lose", "You lose"},
    };
    for (const Case &c : cases)
        for (FIGHTER *f : {&vexia, &quillane}) {
            // The state is written directly rather than entered through an action, so the sprite
            // keeps whatever animation it had and only the frame is fixed for the row.
            f->state = c.state;
            // Between the aura frames and off the striking frame; far apart.
            f->sprite->frame = 1;
            // A leftover shout, so that the rows expecting an empty text show that update_sprite
            // clears it.
            f->text = "stale";
            update_sprite(f);
            EXPECT_STREQ(f->text, f == &vexia ? c.vexia_text : c.quillane_text)
                << f->name << " state " << c.state;
        }
    // Idle beside a fallen opponent.
    for (FIGHTER *f : {&vexia, &quillane}) {
        f->state = STATE_IDLE;
        // The winner's words follow the opponent's health. On the second pass Vexia was last put
        // in STATE_IDLE, not STATE_KO, and Quillane still has to say "You win".
        f->opponent->health = 0;
        update_sprite(f);
        EXPECT_STREQ(f->text, "You win") << f->name;
        // Restored so that the second pass has one fallen fighter, not two.
        f->opponent->health = 100;
    }
}

// Writes a character datafile with nine 8-bit strips, each `frames[i]`
// frames wide, in the library's uncompressed layout.
bool write_character_datafile(const char *path, const int (&frames)[NUM_ANIMS])
{
    // Opening in this mode writes the library's own magic number for an unpacked file first, so
    // DAT_MAGIC below is the second number in the file.
    PACKFILE *f = pack_fopen(path, F_WRITE_NOPACK);
    if (!f)
        return false;
    pack_mputl(DAT_MAGIC, f);
    pack_mputl(NUM_ANIMS, f);
    std::vector<char> row;
    for (int i = 0; i < NUM_ANIMS; i++) {
        int w = FRAME_SIZE * frames[i], h = FRAME_SIZE;
        // Six bytes for the three 16-bit fields (depth, width, height), then one byte per pixel.
        // With frames 150 pixels square, the five-frame idle strip is 750 x 150 and its size is
        // 112506.
        long size = 6 + static_cast<long>(w) * h;
        pack_mputl(DAT_BITMAP, f);
        // The chunk size is written twice, as packed and as unpacked length. For a stored chunk
        // the two must be equal.
        pack_mputl(size, f);
        pack_mputl(size, f);
        pack_mputw(8, f);
        pack_mputw(w, f);
        pack_mputw(h, f);
        // Each strip is filled with its index plus one, so a single pixel tells which strip was
        // loaded and none of them is colour 0.
        row.assign(w, static_cast<char>(i + 1));
        for (int y = 0; y < h; y++)
            pack_fwrite(row.data(), w, f);
    }
    pack_fclose(f);
    return true;
}

// Runs each test in an empty scratch directory, since a character loads its
// datafile by plain name from the working directory.
class CharacterFiles : public FightFixture {
protected:
    void SetUp() override
    {
        FightFixture::SetUp();
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_dir = buf;
        std::string tmpl = (std::filesystem::temp_directory_path() / "zorvants-chars-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, which is why it gets the string's
        // own buffer and dir is copied only afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (FIGHTER *f : {&vexia, &quillane}) {
            // TearDown destroys both characters whatever the test loaded, so both start with
            // nothing to unload.
            f->sprite->dat = nullptr;
            f->sprite->bmp = nullptr;
        }
    }

    void TearDown() override
    {
        for (FIGHTER *f : {&vexia, &quillane})
            f->destroy(f);
        // Plain names, so this has to come before the change back to old_dir: there it would
        // delete the datafiles of the directory the tests were started from. A file the test did
        // not write simply fails to unlink.
        for (const char *name : {"vexia.dat", "quillane.dat"})
            unlink(name);
        EXPECT_EQ(chdir(old_dir.c_str()), 0);
        // rmdir removes only an empty directory, so the files have to be gone first.
        rmdir(dir.c_str());
        FightFixture::TearDown();
    }

    std::string old_dir, dir;
};

constexpr int good_frames[NUM_ANIMS] = {1, 1, 4, 6, 4, 1, 4, 5, 4};

TEST_F(CharacterFiles, InitWithoutAFileFailsAndDestroyIsThenHarmless)
{
    for (FIGHTER *f : {&vexia, &quillane}) {
        // A position neither character starts at, so the checks below show that init puts the
        // sprite in its place even when loading fails.
        f->sprite->x = 1;
        f->sprite->y = 1;
        EXPECT_EQ(f->init(f), 0) << f->name;
        EXPECT_EQ(f->sprite->dat, nullptr) << f->name;
        EXPECT_EQ(f->sprite->x, f == &vexia ? 50 : 300) << f->name;
        EXPECT_EQ(f->sprite->y, 200) << f->name;
        f->destroy(f);
        f->destroy(f);
        EXPECT_EQ(f->sprite->dat, nullptr) << f->name;
    }
}

TEST_F(CharacterFiles, InitLoadsTheStripsAndShowsTheIdleOne)
{
    ASSERT_TRUE(write_character_datafile("vexia.dat", good_frames));
    ASSERT_TRUE(write_character_datafile("quillane.dat", good_frames));
    for (FIGHTER *f : {&vexia, &quillane}) {
        SPRITE *s = f->sprite;
        // What the previous round left is not init's business.
        s->anim = ANIM_JUMP;
        s->frame = 5;
        s->dx = -5;
        s->x = 0;
        s->y = 10;
        ASSERT_EQ(f->init(f), 1) << f->name;
        ASSERT_NE(s->dat, nullptr);
        // The sprite borrows the idle bitmap from the loaded datafile rather than owning a copy,
        // so bmp is good only while dat stays loaded.
        EXPECT_EQ(s->bmp, s->dat[ANIM_IDLE].dat);
        EXPECT_EQ(s->bmp->w, 5 * FRAME_SIZE);
        EXPECT_EQ(s->x, f == &vexia ? 50 : 300);
        EXPECT_EQ(s->y, 200);
        EXPECT_EQ(s->anim, ANIM_JUMP);
        EXPECT_EQ(s->frame, 5);
        EXPECT_EQ(s->dx, -5);
        // Each object is the strip of its animation code.
        for (int anim = 0; anim < NUM_ANIMS; anim++)
            EXPECT_EQ(getpixel(static_cast<BITMAP *>(s->dat[anim].dat), 0, 0), anim + 1);
        f->destroy(f);
        EXPECT_EQ(s->dat, nullptr);
    }
}

TEST_F(CharacterFiles, StripsTooShortCountAsNoFile)
{
    int frames[NUM_ANIMS];
    std::memcpy(frames, good_frames, sizeof frames);
    // Four frames give an idle strip 600 pixels wide where five need 750. The file itself is well
    // formed, yet init must report it just as it reports a missing one: 0 and a null dat.
    frames[ANIM_IDLE] = 4;
    ASSERT_TRUE(write_character_datafile("vexia.dat", frames));
    EXPECT_EQ(vexia.init(&vexia), 0);
    EXPECT_EQ(vexia.sprite->dat, nullptr);
}

}  // namespace
