// A blow that lands has to be seen to land. The strike box spans the whole
// sprite and the body box only the half away from the striker, so a hit
// registers while the sprites stand up to about half a sprite apart; the
// art must fill that distance with the striking limb.
//
// The distances come from the game's own rules: every strike of both
// fighters is played with the real fighter logic against a defender that
// stands, walks either way, or leaves a block, from many starting
// distances, with the striker on either side and in either update order.
// Each landing gives the frame the striker shows on the tick of the hit,
// the pose the defender showed just before it and how far apart they stood.
// The pictures come from the built datafiles, drawn as a round draws them.
#include "datafile.h"
#include "fight_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

const std::string build_dir = ZORVANTS_BUILD_DIR;

// The widest gap, in screen pixels, between the striking limb and what it
// strikes that still reads as contact.
constexpr int most_gap = 6;

struct Strike {
    int action;
    int state;
    const char *name;
};
constexpr std::array<Strike, 5> strikes = {{
    {ACTION_PUNCH, STATE_PUNCH, "punch"},
    {ACTION_HARD_PUNCH, STATE_HARD_PUNCH, "hard punch"},
    {ACTION_KICK, STATE_KICK, "kick"},
    {ACTION_HARD_KICK, STATE_HARD_KICK, "hard kick"},
    {ACTION_SPECIAL, STATE_SPECIAL, "special"},
}};

// What the defender's keys do, relative to the striker.
enum { HOLD_NOTHING, HOLD_BACK, HOLD_FORWARD, HOLD_BLOCK };

// Ticks of the defender's keys before the strike starts, and the most a
// strike lasts after that (the special's 25 ticks and the one that ends it).
constexpr int lead_in = 2, strike_ticks = 27;

// The defender holds `first` until `switch_at` ticks after the strike
// starts, then `then`.
struct Script {
    int first, switch_at, then;
};

std::vector<Script> defender_scripts()
{
    std::vector<Script> scripts = {{HOLD_NOTHING, 0, HOLD_NOTHING},
                                   {HOLD_BACK, 0, HOLD_BACK},
                                   {HOLD_FORWARD, 0, HOLD_FORWARD}};
    // A block that ends at every tick of the strike, into each way of standing.
    for (int at = 0; at < strike_ticks; at++)
        for (int then : {HOLD_NOTHING, HOLD_BACK, HOLD_FORWARD})
            scripts.push_back({HOLD_BLOCK, at, then});
    return scripts;
}

// Starting distances to try with a script. A strike box spans the striker's
// sprite and a body box half of the defender's, so blows land at about half
// a sprite's width apart; the window round that is widened by the ground
// a walk covers (5 pixels a tick) in the script's direction while the
// strike runs. The test checks that no landing sits on the window's edge.
constexpr int window = 12, walk_step = 5;

std::pair<int, int> distances_for(const Script &s, int sprite_w)
{
    constexpr int run = lead_in + strike_ticks;
    const int first_ticks = std::min(run, lead_in + s.switch_at);
    auto ticks_of = [&](int what) {
        return (s.first == what ? first_ticks : 0) + (s.then == what ? run - first_ticks : 0);
    };
    const int half = sprite_w / 2;
    return {std::max(0, half - window - walk_step * ticks_of(HOLD_BACK)),
            half + window + walk_step * ticks_of(HOLD_FORWARD)};
}

// The two classes of standing pose: still (idle or block), walking.
enum { STILL, WALKING, NUM_CLASSES };

// One way a strike can land: the striker, the strike, the frame it shows on
// the tick of the hit and the class of pose the defender showed before it.
struct Landing {
    int striker, strike, shown_anim, shown_frame, pose_class;
    bool operator<(const Landing &o) const
    {
        return std::tie(striker, strike, shown_anim, shown_frame, pose_class) <
               std::tie(o.striker, o.strike, o.shown_anim, o.shown_frame, o.pose_class);
    }
};

class Reach : public FightFixture {
protected:
    static void SetUpTestSuite()
    {
        FightFixture::SetUpTestSuite();
        for (int side = 0; side < 2; side++)
            art[side] = load_character_datafile(
                (build_dir + "/" + datafile_names[DATAFILE_VEXIA + side]).c_str());
    }
    static void TearDownTestSuite()
    {
        for (DATAFILE *&d : art)
            if (d) {
                unload_datafile(d);
                d = nullptr;
            }
    }

    FIGHTER *fighter(int which) { return which == 0 ? &vexia : &quillane; }

    // The animation whose strip a round would draw for the sprite now.
    static int strip_shown(const SPRITE *s)
    {
        for (int anim = 0; anim < NUM_ANIMS; anim++)
            if (s->dat[anim].dat == s->bmp)
                return anim;
        return -1;
    }

    // Holds the defender's keys for `what`, forward being towards the striker.
    static void hold_for(const FIGHTER *d, int what)
    {
        const KEYMAP *km = d->keymap;
        const int towards = d->facing ? km->left : km->right;
        const int away = d->facing ? km->right : km->left;
        switch (what) {
        case HOLD_BACK:
            hold_keys({away});
            break;
        case HOLD_FORWARD:
            hold_keys({towards});
            break;
        case HOLD_BLOCK:
            hold_keys({km->block});
            break;
        default:
            release_all_keys();
        }
    }

    // Plays one strike from `apart` pixels; on a landing, adds it to `found`
    // with the distance at which the defender was last drawn before the hit.
    void play(int striker, int strike, bool striker_left, const Script &script, int apart,
              std::map<Landing, int> &found)
    {
        constexpr int start = lead_in;
        FIGHTER *a = fighter(striker), *d = fighter(1 - striker);
        const int ax = striker_left ? 100 : 440;
        ready(a, ax, striker_left ? 0 : 1);
        ready(d, striker_left ? ax + apart : ax - apart, striker_left ? 1 : 0);
        for (int t = 0; t < start + strike_ticks + 2; t++) {
            hold_for(d, t < start + script.switch_at ? script.first : script.then);
            if (t == start)
                enter_state(a, strikes[strike].action);
            // What the last frame showed of the defender.
            const int shown_x = d->sprite->x, shown_anim = strip_shown(d->sprite);
            const int health = d->health;
            run_tick(&vexia, &quillane);
            if (d->health < health) {
                ASSERT_TRUE(shown_anim == ANIM_IDLE || shown_anim == ANIM_WALK || shown_anim == ANIM_BLOCK)
                    << "struck out of a pose this test does not know: " << shown_anim;
                const Landing l = {striker, strike, strip_shown(a->sprite), visible_frame(a->sprite),
                                   shown_anim == ANIM_WALK ? WALKING : STILL};
                int &far = found.try_emplace(l, 0).first->second;
                far = std::max(far, std::abs(shown_x - a->sprite->x));
                return;
            }
            if (t > start && a->state != strikes[strike].state)
                return;
        }
    }

    // Opaque columns of one frame as a round draws it, the sprite at x 0.
    struct Extent {
        int left, right;
    };
    static Extent drawn_extent(int character, int anim, int frame, bool mirrored)
    {
        BITMAP *strip = static_cast<BITMAP *>(art[character][anim].dat);
        const int w = vexia.sprite->w, h = vexia.sprite->h;
        BITMAP *scaled = create_bitmap_ex(8, w, h);
        BITMAP *shown = create_bitmap_ex(8, w, h);
        stretch_blit(strip, scaled, frame * FRAME_SIZE, 0, FRAME_SIZE, FRAME_SIZE, 0, 0, w, h);
        clear_to_color(shown, 0);
        if (mirrored)
            draw_sprite_h_flip(shown, scaled, 0, 0);
        else
            draw_sprite(shown, scaled, 0, 0);
        Extent e = {w, -1};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (shown->line[y][x]) {
                    e.left = std::min(e.left, x);
                    e.right = std::max(e.right, x);
                }
        destroy_bitmap(scaled);
        destroy_bitmap(shown);
        return e;
    }

    // Empty columns between the striker's farthest pixel and the defender's
    // nearest one, `apart` pixels between their sprites; below 0 they overlap.
    static int gap(int striker, int anim, int frame, int pose_anim, int pose_frame, int apart, bool striker_left)
    {
        const Extent a = drawn_extent(striker, anim, frame, !striker_left);
        const Extent d = drawn_extent(1 - striker, pose_anim, pose_frame, striker_left);
        if (striker_left)
            return (apart + d.left) - a.right - 1;
        return a.left - (d.right - apart) - 1;
    }

    static inline DATAFILE *art[2] = {nullptr, nullptr};
};

TEST_F(Reach, EveryStrikeMeetsTheStandingDefenderAtItsLongestLandingDistance)
{
    ASSERT_NE(art[0], nullptr) << "vexia.dat missing or of the wrong shape in " << build_dir;
    ASSERT_NE(art[1], nullptr) << "quillane.dat missing or of the wrong shape in " << build_dir;

    // The longest distance of each way of landing, per side of the striker.
    std::array<std::map<Landing, int>, 2> found;
    const std::vector<Script> scripts = defender_scripts();
    for (int side = 0; side < 2; side++)
        for (int striker = 0; striker < 2; striker++)
            for (int strike = 0; strike < (int)strikes.size(); strike++)
                for (const Script &script : scripts) {
                    const auto [nearest, farthest] = distances_for(script, vexia.sprite->w);
                    for (int apart = nearest; apart <= farthest; apart++) {
                        play(striker, strike, side == 0, script, apart, found[side]);
                        if (HasFatalFailure())
                            return;
                    }
                }

    // The standing poses of each class, every frame of which is measured.
    constexpr std::array<std::array<int, 2>, NUM_CLASSES> poses = {{{ANIM_IDLE, ANIM_BLOCK}, {ANIM_WALK, ANIM_WALK}}};
    const char *const who[2] = {"Vexia", "Quillane"};
    int greatest = 0;
    std::printf("largest gap between a landing strike and the standing defender, in screen pixels\n"
                "(below 0 they overlap), and where it is:\n");
    for (int striker = 0; striker < 2; striker++)
        for (int strike = 0; strike < (int)strikes.size(); strike++) {
            int worst = -FRAME_SIZE, landings = 0;
            std::string worst_case;
            for (int side = 0; side < 2; side++)
                for (const auto &[l, apart] : found[side]) {
                    if (l.striker != striker || l.strike != strike)
                        continue;
                    landings++;
                    greatest = std::max(greatest, apart);
                    for (int pose_anim : poses[l.pose_class])
                        for (int pf = 0; pf < anim_frames[pose_anim]; pf++) {
                            const int g = gap(striker, l.shown_anim, l.shown_frame, pose_anim, pf, apart, side == 0);
                            if (g <= worst)
                                continue;
                            worst = g;
                            worst_case = std::string(strip_names[l.shown_anim]) + " frame " +
                                         std::to_string(l.shown_frame) + " on " + strip_names[pose_anim] +
                                         " frame " + std::to_string(pf) + ", " + std::to_string(apart) +
                                         " apart, striking from the " + (side == 0 ? "left" : "right");
                        }
                }
            // A strike that never lands here would pass unmeasured.
            EXPECT_GT(landings, 0) << who[striker] << " " << strikes[strike].name << " never landed";
            EXPECT_LE(worst, most_gap) << who[striker] << " " << strikes[strike].name << ": " << worst_case;
            std::printf("  %-8s %-10s %4d  (%s)\n", who[striker], strikes[strike].name, worst, worst_case.c_str());
        }
    EXPECT_LT(greatest, vexia.sprite->w / 2 + window) << "blows land at the edge of the distances tried";
}

} // namespace
