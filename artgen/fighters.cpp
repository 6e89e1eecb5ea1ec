// fighters.cpp - see fighters.h.
//
// A frame is painted back to front: trailing hair and sash, far leg, far
// arm, torso, near leg, head, near arm. "Near" is the side turned to the
// viewer, which for a fighter facing right is its lead side. Far limbs are
// lit a little darker so the two sides separate at a glance.
#include "fighters.h"

#include "palette_colours.h"
#include "raster.h"
#include "zorvants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// These values are array indices: pose_skeleton lists the near limb first and the far limb second,
// and every two-element array in Skeleton is read with them. Changing one means changing the order
// of those lists too.
constexpr int NEAR = 0, FAR = 1;

// FACE_OUT shares its shut eyes with FACE_HURT but its closed mouth with FACE_CALM, so draw_face
// tests eyes and mouth separately.
enum { FACE_CALM, FACE_SHOUT, FACE_HURT, FACE_OUT };
// A bit mask, one bit per hand: HANDS_OPEN is 1 | 2 = 3, and draw_arm tests only the bit of the
// side it is painting.
enum { HANDS_FISTS = 0, HAND_NEAR_OPEN = 1, HAND_FAR_OPEN = 2, HANDS_OPEN = 3 };

// Proportions, in strip pixels.
struct Body {
    // Also the unit of on_head: eyes, mouth, hair roots and headband are placed in multiples of
    // it, so a larger radius moves them all outwards together.
    float head_r;
    float neck, neck_r;
    float spine;
    float chest_w, chest_h, waist_r, hip_w, hip_h;
    float shoulder; // half the shoulder width as seen in three-quarter view
    float upper_arm, fore_arm, upper_r0, upper_r1, fore_r0, fore_r1, fist_r;
    float thigh, shin, foot, thigh_r0, thigh_r1, shin_r0, shin_r1;
};

// One frame. Angles in degrees on screen: 0 points right (towards the
// opponent), 90 down, -90 up. Limb angles are absolute, not relative.
struct Pose {
    // Added to home_x: the idle rows with 0 put the pelvis at column 38 of the cell, and a kick
    // row with 36 puts it at column 74.
    float x;     // pelvis, from the fighter's home column
    // Measured from the painted pixels in draw_frame, not from the joints. Every row below uses 0,
    // the jumps included, so even a frame with tucked legs rests on the bottom row of its cell.
    float lift;  // lowest pixel above the cell's bottom row
    // Upright is -90. Values nearer 0, such as -54, lean towards the opponent; values below -90,
    // such as -114, lean away; about 180 lays the fighter down with the head to the left.
    float spine; // pelvis to neck
    // The one angle here that is relative: pose_skeleton adds it to the spine, so a spine of -84
    // with a head of 10 gives a head axis of -74.
    float head;  // head tilt from the spine, clockwise
    std::array<float, 2> arm_near, arm_far; // upper arm, forearm
    std::array<float, 3> leg_near, leg_far; // thigh, shin, foot
    int hands;
    int face;
    float trail; // where loose hair and cloth stream, degrees
    // draw_trailing multiplies this by 1.2566, about a fifth of a full turn, so a wave of 5 brings
    // the ripple back to where it was at 0.
    float wave;  // phase of the ripple along them
    // Has a default so that a row may leave it out; it has to stay the last field for that to
    // work.
    float trail_len = 1.0f; // how far they stream, as a share of their length
};

enum HairStyle { HAIR_LONG, HAIR_SPIKY };

// Costume and build of one character.
struct Look {
    Body body;
    // These are material numbers, not palette indices: they go into a Paint or through shade_of,
    // which picks the colour for a given shade.
    int skin, hair, top, trim, pants, feet, hands;
    HairStyle hair_style;
    // armour decides more than the steel parts: it also selects boots over wrapped ankles, the
    // shape of the foot, the brows, the eyelid and the mouth colour.
    bool sleeves, sash, armour;
    // Only a pointer is kept, so neither the number of strips nor the number of rows is known
    // here. Readers rely on NUM_ANIMS and anim_frames[] for the bounds.
    const Pose *const *poses; // per animation, anim_frames[] rows each
};

// Where every joint lies in one frame.
struct Skeleton {
    Vec2 pelvis, neck, head;
    // Unit vectors at right angles to each other. With a spine of -90, up points to the top of the
    // screen and front points right; a leaning spine turns both.
    Vec2 up, front;           // along the spine, and towards the opponent
    Vec2 head_up, head_front; // the same for the head
    std::array<Vec2, 2> shoulder, elbow, wrist, hip, knee, ankle;
    std::array<Vec2, 2> fore_dir, foot_dir;
};

// ---------------------------------------------------------------------------
// Poses. Both characters share a build of motion but not its details:
// Vexia fights high and light, Quillane low and square.

constexpr float home_x = 38.0f;

// clang-format off
// x, lift, spine, head, arm near, arm far, leg near, leg far, hands, face, trail, wave[, trail_len]
constexpr Pose vexia_block[] = {
    {1, 0, -84, 10, {2, -72}, {18, -84}, {56, 102, 0}, {122, 108, 12}, HANDS_FISTS, FACE_CALM, 100, 0.0f},
};
constexpr Pose vexia_crouch[] = {
    {2, 0, -64, 10, {44, -62}, {58, -34}, {2, 100, 0}, {66, 172, 95}, HANDS_FISTS, FACE_CALM, 120, 0.5f},
};
// The lean peaks in the second row at -114 and then comes back through -100 to -88, with the fists
// closed again, so the last row is already close to the idle stance.
constexpr Pose vexia_hit[] = {
    {2, 0, -106, -20, {105, 60}, {115, 80}, {50, 100, -5}, {118, 104, 12}, HANDS_OPEN, FACE_HURT, 60, 0.0f, 0.8f},
    {4, 0, -114, -26, {118, 80}, {125, 95}, {40, 94, -10}, {114, 100, 10}, HANDS_OPEN, FACE_HURT, 40, 1.0f, 0.8f},
    {1, 0, -100, -14, {95, 30}, {100, 60}, {48, 98, 0}, {118, 104, 12}, HANDS_FISTS, FACE_HURT, 70, 2.0f, 0.9f},
    {-1, 0, -88, -4, {62, -40}, {70, -20}, {52, 100, 0}, {122, 106, 12}, HANDS_FISTS, FACE_CALM, 95, 3.0f},
};
constexpr Pose vexia_jump[] = {
    {2, 0, -68, 10, {110, 80}, {125, 100}, {10, 112, 20}, {45, 125, 60}, HANDS_FISTS, FACE_CALM, 100, 0.0f},
    {0, 0, -86, -6, {-35, -60}, {115, 100}, {84, 96, 62}, {104, 112, 70}, HANDS_OPEN, FACE_SHOUT, 92, 1.0f},
    {4, 0, -64, 14, {40, -20}, {30, -40}, {-30, 112, 30}, {-12, 120, 40}, HANDS_FISTS, FACE_CALM, 120, 2.0f},
    {6, 0, -56, 16, {55, -10}, {35, -30}, {-38, 104, 20}, {-22, 116, 30}, HANDS_FISTS, FACE_CALM, 150, 3.0f},
    {7, 0, -84, 0, {-12, -42}, {116, 88}, {70, 104, 40}, {95, 112, 55}, HANDS_OPEN, FACE_CALM, 200, 4.0f, 0.8f},
    {2, 0, -68, 10, {46, -60}, {58, -32}, {18, 112, 0}, {64, 138, 15}, HANDS_FISTS, FACE_CALM, 170, 5.0f},
};
// The leg is drawn back in the second row and extended in the last. There the pelvis is at column
// 72, the hip about 75, and thigh, shin and foot add roughly 28, 28 and 12, so the toe comes to
// about column 143. A longer leg or a larger x can push it out of the cell, which draw_frame
// rejects.
constexpr Pose vexia_kick[] = {
    {36, 0, -98, -2, {60, -70}, {40, -85}, {-4, 2, -75}, {96, 94, 4}, HANDS_FISTS, FACE_SHOUT, 140, 0.0f, 0.75f},
    {34, 0, -102, -4, {70, -50}, {50, -80}, {-45, 95, 30}, {98, 95, 4}, HANDS_FISTS, FACE_CALM, 130, 1.0f, 0.75f},
    {30, 0, -108, -6, {85, -30}, {70, -60}, {-25, -10, -30}, {97, 94, 4}, HANDS_FISTS, FACE_SHOUT, 120, 2.0f, 0.75f},
    {34, 0, -114, -10, {100, 0}, {90, -30}, {-18, -15, -10}, {95, 93, 4}, HANDS_FISTS, FACE_SHOUT, 110, 3.0f, 0.75f},
};
// The spine of 184 puts the head to the left of the pelvis, which is why x is as large as 50. The
// trail length of 0.5 cuts the longest lock from 48 to 24 pixels, on the side where the body
// already reaches far left.
constexpr Pose vexia_ko[] = {
    {50, 0, 184, 14, {100, 20}, {12, 4}, {-65, 50, -10}, {-35, 40, -30}, HANDS_OPEN, FACE_OUT, 172, 0.0f, 0.5f},
};
// The pelvis moves back from 36 to 32 while the lean grows from -64 to -54, and the two cancel
// out: the wrist stays at about column 136 to 138 in all four rows. Changing x or the spine alone
// changes how far the punch reaches.
constexpr Pose vexia_punch[] = {
    {36, 0, -64, 6, {-5, -3}, {62, -100}, {34, 96, 0}, {128, 126, 14}, HANDS_FISTS, FACE_CALM, 150, 0.0f},
    {34, 0, -60, 7, {-4, -2}, {40, -60}, {30, 96, 0}, {130, 128, 14}, HANDS_FISTS, FACE_SHOUT, 158, 1.0f},
    {33, 0, -58, 8, {0, 4}, {55, -75}, {28, 96, 0}, {132, 130, 14}, HANDS_FISTS, FACE_SHOUT, 164, 2.0f},
    {32, 0, -54, 9, {-2, -2}, {70, -95}, {26, 96, 0}, {134, 132, 14}, HANDS_FISTS, FACE_SHOUT, 168, 3.0f},
};
// Limb angles change by at most two degrees from row to row, and from the last row back to the
// first, so the loop shows no jump.
constexpr Pose vexia_idle[] = {
    {0, 0, -78.0f, 4, {50, -60}, {50, -55}, {52, 100, 0}, {124, 106, 12}, HANDS_FISTS, FACE_CALM, 100, 0.0f},
    {0, 0, -78.6f, 4, {51, -59}, {51, -54}, {53, 101, 0}, {123, 107, 12}, HANDS_FISTS, FACE_CALM, 99, 1.2f},
    {0, 0, -79.4f, 5, {52, -58}, {52, -53}, {55, 103, 0}, {122, 109, 12}, HANDS_FISTS, FACE_CALM, 98, 2.4f},
    {0, 0, -79.0f, 5, {51.5, -58.5}, {51.5, -53.5}, {54, 102, 0}, {122, 108, 12}, HANDS_FISTS, FACE_CALM, 99, 3.6f},
    {0, 0, -78.4f, 4, {50.5, -59.5}, {50.5, -54.5}, {53, 101, 0}, {123, 107, 12}, HANDS_FISTS, FACE_CALM, 100, 4.8f},
};
// A full stride in four rows: the third repeats the first with the legs swapped, and the fourth
// repeats the second in the same way. Edit such rows in pairs or the fighter limps.
constexpr Pose vexia_walk[] = {
    {2, 0, -77, 4, {50, -60}, {50, -55}, {50, 92, 0}, {128, 108, 14}, HANDS_FISTS, FACE_CALM, 110, 0.0f},
    {2, 0, -79, 4, {52, -58}, {52, -53}, {98, 100, 0}, {58, 128, 40}, HANDS_FISTS, FACE_CALM, 106, 1.5f},
    {2, 0, -77, 4, {48, -62}, {48, -57}, {122, 106, 12}, {52, 94, 0}, HANDS_FISTS, FACE_CALM, 110, 3.0f},
    {2, 0, -79, 4, {52, -58}, {52, -53}, {58, 128, 40}, {100, 100, 0}, HANDS_FISTS, FACE_CALM, 106, 4.5f},
};

constexpr Pose quillane_block[] = {
    {0, 0, -86, 10, {2, -72}, {20, -84}, {54, 102, 0}, {124, 106, 8}, HANDS_FISTS, FACE_CALM, 100, 0.0f},
};
constexpr Pose quillane_crouch[] = {
    {-2, 0, -66, 10, {56, -66}, {66, -44}, {4, 100, 0}, {70, 172, 95}, HANDS_FISTS, FACE_CALM, 120, 0.5f},
};
constexpr Pose quillane_hit[] = {
    {2, 0, -104, -18, {102, 58}, {112, 78}, {52, 100, -5}, {118, 102, 10}, HANDS_OPEN, FACE_HURT, 60, 0.0f},
    {7, 0, -110, -24, {115, 78}, {122, 92}, {42, 96, -10}, {110, 100, 10}, HANDS_OPEN, FACE_HURT, 40, 1.0f},
    {1, 0, -98, -12, {92, 28}, {98, 58}, {50, 98, 0}, {118, 104, 10}, HANDS_FISTS, FACE_HURT, 70, 2.0f},
    {-1, 0, -90, -4, {64, -40}, {72, -22}, {54, 99, 0}, {120, 105, 10}, HANDS_FISTS, FACE_CALM, 95, 3.0f},
};
constexpr Pose quillane_jump[] = {
    {2, 0, -70, 10, {108, 78}, {122, 98}, {12, 112, 20}, {48, 125, 60}, HANDS_FISTS, FACE_CALM, 100, 0.0f},
    {0, 0, -88, -6, {-25, -52}, {112, 96}, {86, 94, 62}, {100, 110, 70}, HANDS_FISTS, FACE_SHOUT, 92, 1.0f},
    {4, 0, -66, 14, {42, -22}, {32, -42}, {-28, 112, 30}, {-10, 120, 40}, HANDS_FISTS, FACE_CALM, 120, 2.0f},
    {6, 0, -58, 16, {56, -12}, {36, -32}, {-36, 104, 20}, {-20, 116, 30}, HANDS_FISTS, FACE_CALM, 150, 3.0f},
    {4, 0, -86, 0, {-6, -44}, {126, 98}, {72, 104, 40}, {96, 110, 55}, HANDS_FISTS, FACE_CALM, 200, 4.0f},
    {2, 0, -70, 10, {50, -58}, {60, -34}, {20, 112, 0}, {66, 138, 15}, HANDS_FISTS, FACE_CALM, 170, 5.0f},
};
constexpr Pose quillane_kick[] = {
    {34, 0, -96, 0, {66, -66}, {42, -82}, {-4, 2, -75}, {97, 94, 4}, HANDS_FISTS, FACE_SHOUT, 140, 0.0f},
    {32, 0, -100, -2, {76, -40}, {48, -78}, {-45, 95, 30}, {99, 95, 4}, HANDS_FISTS, FACE_CALM, 130, 1.0f},
    {27, 0, -104, -4, {80, -34}, {54, -74}, {-22, -8, -30}, {98, 94, 4}, HANDS_FISTS, FACE_SHOUT, 125, 2.0f},
    {31, 0, -108, -6, {84, -30}, {58, -70}, {-16, -14, -10}, {97, 93, 4}, HANDS_FISTS, FACE_SHOUT, 140, 3.0f},
};
// No trail length is given, so it is 1. On this fighter it only governs the two headband ends, at
// most 14 pixels long, since the spiky hair does not trail.
constexpr Pose quillane_ko[] = {
    {40, 0, 182, 12, {100, 20}, {12, 4}, {-42, 40, -10}, {-14, 22, -40}, HANDS_OPEN, FACE_OUT, 172, 0.0f},
};
// The same trade as in Vexia's punch: x falls from 30 to 26 while the spine leans from -66 to -56,
// which keeps the fist at nearly the same reach.
constexpr Pose quillane_punch[] = {
    {30, 0, -66, 6, {-5, -3}, {64, -98}, {36, 96, 0}, {128, 124, 10}, HANDS_FISTS, FACE_CALM, 150, 0.0f},
    {28, 0, -62, 7, {-4, -2}, {44, -62}, {32, 96, 0}, {130, 126, 10}, HANDS_FISTS, FACE_SHOUT, 158, 1.0f},
    {27, 0, -60, 8, {0, 4}, {58, -75}, {30, 96, 0}, {132, 128, 10}, HANDS_FISTS, FACE_SHOUT, 164, 2.0f},
    {26, 0, -56, 9, {-2, -2}, {72, -95}, {28, 96, 0}, {134, 130, 10}, HANDS_FISTS, FACE_SHOUT, 168, 3.0f},
};
constexpr Pose quillane_idle[] = {
    {0, 0, -83.0f, 4, {54, -58}, {52, -54}, {50, 98, 0}, {126, 104, 8}, HANDS_FISTS, FACE_CALM, 100, 0.0f},
    {0, 0, -83.5f, 4, {55, -57}, {53, -53}, {51, 99, 0}, {125, 105, 8}, HANDS_FISTS, FACE_CALM, 99, 1.2f},
    {0, 0, -84.2f, 5, {56, -56}, {54, -52}, {53, 101, 0}, {124, 107, 8}, HANDS_FISTS, FACE_CALM, 98, 2.4f},
    {0, 0, -83.8f, 5, {55.5, -56.5}, {53.5, -52.5}, {52, 100, 0}, {124, 106, 8}, HANDS_FISTS, FACE_CALM, 99, 3.6f},
    {0, 0, -83.3f, 4, {54.5, -57.5}, {52.5, -53.5}, {51, 99, 0}, {125, 105, 8}, HANDS_FISTS, FACE_CALM, 100, 4.8f},
};
constexpr Pose quillane_walk[] = {
    {2, 0, -82, 4, {54, -58}, {52, -54}, {52, 92, 0}, {126, 106, 10}, HANDS_FISTS, FACE_CALM, 110, 0.0f},
    {2, 0, -84, 4, {56, -56}, {54, -52}, {98, 100, 0}, {60, 128, 40}, HANDS_FISTS, FACE_CALM, 106, 1.5f},
    {2, 0, -82, 4, {52, -60}, {50, -56}, {120, 104, 10}, {54, 94, 0}, HANDS_FISTS, FACE_CALM, 110, 3.0f},
    {2, 0, -84, 4, {56, -56}, {54, -52}, {60, 128, 40}, {100, 100, 0}, HANDS_FISTS, FACE_CALM, 106, 4.5f},
};
// clang-format on

// Strips in ANIM_* order.
constexpr std::array<const Pose *, NUM_ANIMS> vexia_poses = {
    vexia_block, vexia_crouch, vexia_hit,  vexia_jump, vexia_kick,
    vexia_ko,    vexia_punch,  vexia_idle, vexia_walk};
// draw_strip indexes this table with the ANIM_* number. The asserts below check the length of each
// named pose array but not its place here, so a new strip must be put at its own index by hand.
constexpr std::array<const Pose *, NUM_ANIMS> quillane_poses = {
    quillane_block, quillane_crouch, quillane_hit,  quillane_jump, quillane_kick,
    quillane_ko,    quillane_punch,  quillane_idle, quillane_walk};

// Taking the array by reference keeps its length N in the type; a pointer parameter would lose it,
// and the counts could not be checked at compile time.
template <size_t N> constexpr int rows(const Pose (&)[N]) { return (int)N; }

// draw_strip reads rows 0 to anim_frames[anim] - 1 through a bare pointer. A pose array that is
// too short would be read past its end, so a mismatch stops the build here.
static_assert(rows(vexia_block) == anim_frames[ANIM_BLOCK] && rows(vexia_crouch) == anim_frames[ANIM_CROUCH] &&
                  rows(vexia_hit) == anim_frames[ANIM_HIT] && rows(vexia_jump) == anim_frames[ANIM_JUMP] &&
                  rows(vexia_kick) == anim_frames[ANIM_KICK] && rows(vexia_ko) == anim_frames[ANIM_KO] &&
                  rows(vexia_punch) == anim_frames[ANIM_PUNCH] && rows(vexia_idle) == anim_frames[ANIM_IDLE] &&
                  rows(vexia_walk) == anim_frames[ANIM_WALK],
              "one Vexia pose per frame of every animation");
static_assert(rows(quillane_block) == anim_frames[ANIM_BLOCK] &&
                  rows(quillane_crouch) == anim_frames[ANIM_CROUCH] &&
                  rows(quillane_hit) == anim_frames[ANIM_HIT] && rows(quillane_jump) == anim_frames[ANIM_JUMP] &&
                  rows(quillane_kick) == anim_frames[ANIM_KICK] && rows(quillane_ko) == anim_frames[ANIM_KO] &&
                  rows(quillane_punch) == anim_frames[ANIM_PUNCH] &&
                  rows(quillane_idle) == anim_frames[ANIM_IDLE] && rows(quillane_walk) == anim_frames[ANIM_WALK],
              "one Quillane pose per frame of every animation");

// Lean, long-limbed, long red hair and a golden sash.
const Look vexia_look = {
    {9.5f, 5, 3.4f, 39, 11.5f, 12.5f, 7.5f, 10.5f, 8.0f, 11.0f, 23, 21, 4.4f, 3.6f, 3.6f, 2.8f, 4.4f,
     30, 29, 12, 7.4f, 5.2f, 5.6f, 4.2f},
    MAT_SKIN_PALE, MAT_HAIR_RED, MAT_JADE, MAT_GOLD, MAT_INDIGO, MAT_CHARCOAL, MAT_SKIN_PALE,
    HAIR_LONG, false, true, false, vexia_poses.data()};

// Broad and heavy: spiky blond hair, steel pads and bracers, leather boots.
const Look quillane_look = {
    {10.0f, 6, 5.4f, 41, 17.0f, 15.5f, 11.5f, 13.0f, 9.5f, 16.0f, 24, 22, 6.8f, 5.4f, 5.8f, 4.6f, 6.0f,
     30, 29, 13, 9.4f, 7.0f, 7.0f, 5.4f},
    MAT_SKIN_TAN, MAT_HAIR_BLOND, MAT_PURPLE, MAT_STEEL, MAT_CHARCOAL, MAT_LEATHER, MAT_LEATHER,
    HAIR_SPIKY, true, false, true, quillane_poses.data()};

// ---------------------------------------------------------------------------
// Skeleton.

Skeleton pose_skeleton(const Body &b, const Pose &p, Vec2 pelvis)
{
    Skeleton s;
    // Everything below hangs from this point: the neck along the spine, the shoulders from the
    // neck, the hips from the pelvis, then each limb outwards. A joint has to be set before the
    // next one uses it.
    s.pelvis = pelvis;
    s.up = direction(p.spine);
    s.front = direction(p.spine + 90);
    s.neck = pelvis + s.up * b.spine;
    s.head_up = direction(p.spine + p.head);
    s.head_front = direction(p.spine + p.head + 90);
    // For Vexia the centre of the head lies 5 + 9.5 * 0.8 = 12.6 pixels along the head's own axis
    // from the neck, then 1.5 forward. Using less than the full radius sinks the chin towards the
    // neck.
    s.head = s.neck + s.head_up * (b.neck + b.head_r * 0.8f) + s.head_front * 1.5f;

    // Three-quarter view: the near shoulder and hip sit forward, the far
    // ones back, partly behind the body.
    s.shoulder[NEAR] = s.neck - s.up * 3.5f + s.front * (b.shoulder * 0.3f);
    // The uneven shares make the three-quarter view: with Vexia's half width of 11 the near
    // shoulder sits 3.3 pixels ahead of the spine and the far one 8.25 behind it.
    s.shoulder[FAR] = s.neck - s.up * 2.5f - s.front * (b.shoulder * 0.75f);
    s.hip[NEAR] = pelvis + s.front * (b.hip_w * 0.3f);
    s.hip[FAR] = pelvis - s.front * (b.hip_w * 0.4f);

    // Pointers to the pose's own arrays let one loop serve both sides. The order must follow NEAR
    // = 0 and FAR = 1.
    const std::array<const std::array<float, 2> *, 2> arms = {&p.arm_near, &p.arm_far};
    const std::array<const std::array<float, 3> *, 2> legs = {&p.leg_near, &p.leg_far};
    for (int side = 0; side < 2; side++) {
        // Limb angles are absolute, so turning an upper arm moves the elbow and carries the
        // forearm along without rotating it. In the block row {2, -72} the upper arm is almost
        // level while the forearm points nearly straight up.
        s.elbow[side] = s.shoulder[side] + direction((*arms[side])[0]) * b.upper_arm;
        s.fore_dir[side] = direction((*arms[side])[1]);
        s.wrist[side] = s.elbow[side] + s.fore_dir[side] * b.fore_arm;
        s.knee[side] = s.hip[side] + direction((*legs[side])[0]) * b.thigh;
        s.ankle[side] = s.knee[side] + direction((*legs[side])[1]) * b.shin;
        s.foot_dir[side] = direction((*legs[side])[2]);
    }
    return s;
}

// A point of the head: `f` head radii forward, `u` up.
Vec2 on_head(const Skeleton &s, const Body &b, float f, float u)
{
    // Negative f lies towards the back of the skull and negative u below its centre. For Vexia, f
    // = 0.5 is 4.75 pixels forward. The point turns with the head, so features keep their place
    // when it tilts.
    return s.head + s.head_front * (f * b.head_r) + s.head_up * (u * b.head_r);
}

// ---------------------------------------------------------------------------
// Body parts.

void draw_foot(Canvas &c, const Look &l, const Skeleton &s, int side, const Paint &shoe)
{
    const Vec2 d = s.foot_dir[side];
    // The heel sits a little behind the ankle, so the shin comes down into the foot instead of
    // ending at its back edge.
    const Vec2 heel = s.ankle[side] - d * 2.5f;
    const Vec2 toe = s.ankle[side] + d * l.body.foot;
    const float r = l.armour ? 3.6f : 3.0f;
    paint_capsule(c, heel, toe, r, r * 0.75f, shoe);
}

void draw_leg(Canvas &c, const Look &l, const Skeleton &s, int side)
{
    const Body &b = l.body;
    // The far leg gets 0.78 of the light in each of its paints; draw_arm uses the same factor, and
    // the two should stay equal or the far side falls apart into two tones.
    const float light = side == FAR ? 0.78f : 1.0f;
    const Paint pants = {l.pants, light};
    const Paint shoe = {l.feet, light * (l.armour ? 0.85f : 1.0f), l.armour ? 0.3f : 0.0f};
    const Paint steel = {MAT_STEEL, light * 0.92f, 0.5f};
    const Vec2 hip = s.hip[side], knee = s.knee[side], ankle = s.ankle[side];
    paint_group(c, [&] {
        paint_capsule(c, hip, knee, b.thigh_r0, b.thigh_r1, pants);
        if (l.armour) {
            // Straight trousers into tall boots.
            paint_capsule(c, knee, lerp(knee, ankle, 0.45f), b.shin_r0, b.shin_r0 * 0.95f, pants);
            // The boot starts at 0.42 of the shin while the trousers end at 0.45, so the two
            // overlap and leave no gap at the seam. The wider cuff is painted last to cover it.
            paint_capsule(c, lerp(knee, ankle, 0.42f), ankle, b.shin_r1 + 1.2f, b.shin_r1 + 0.5f, shoe);
            // Turned-down cuff.
            paint_capsule(c, lerp(knee, ankle, 0.4f), lerp(knee, ankle, 0.52f), b.shin_r1 + 1.9f,
                          b.shin_r1 + 1.6f, Paint{l.feet, light * 0.7f});
        } else {
            // Loose trousers that billow above a wrapped ankle.
            const Vec2 mid = lerp(knee, ankle, 0.55f);
            // For Vexia the radius swells from 5.6 at the knee to 6.4 just past mid-shin and falls
            // to 4.6 at 0.8. The wraps start at 0.78, inside the cloth, so no gap opens between
            // them.
            paint_capsule(c, knee, mid, b.shin_r0, b.shin_r0 + 0.8f, pants);
            paint_capsule(c, mid, lerp(knee, ankle, 0.8f), b.shin_r0 + 0.8f, b.shin_r1 + 0.4f, pants);
            paint_capsule(c, lerp(knee, ankle, 0.78f), ankle, b.shin_r1, b.shin_r1 - 0.8f,
                          Paint{MAT_WRAPS, light});
        }
        draw_foot(c, l, s, side, shoe);
    });
    // A group of its own, painted after the leg, so the knee plate lies on top of the trousers.
    // The one-pixel shift is to the right on screen, whatever the bend of the knee.
    if (l.armour)
        paint_group(c, [&] {
            paint_ellipse(c, knee + direction(0) * 1.0f, 4.2f, 3.6f, 0, steel);
        });
}

void draw_hand(Canvas &c, const Look &l, const Skeleton &s, int side, bool open, const Paint &p)
{
    const Body &b = l.body;
    const Vec2 d = s.fore_dir[side];
    // Turns the forearm's unit vector back into degrees, the unit used for ellipse angles, so that
    // the hand lies in line with the forearm.
    const float deg = std::atan2(d.y, d.x) * 180.0f / 3.14159265f;
    if (open) {
        const Vec2 palm = s.wrist[side] + d * (b.fist_r * 1.1f);
        paint_ellipse(c, palm, b.fist_r * 1.35f, b.fist_r * 0.8f, deg, p);
        paint_capsule(c, s.wrist[side] + d * 1.5f + perpendicular(d) * 2.5f,
                      s.wrist[side] + d * 4.0f + perpendicular(d) * 4.5f, 1.4f, 1.1f, p);
    } else {
        const Vec2 fist = s.wrist[side] + d * (b.fist_r * 0.8f);
        paint_ellipse(c, fist, b.fist_r * 1.1f, b.fist_r, deg, p);
        // draw_hand runs inside a paint_group callback, where the canvas may be in another pass.
        // These dots are plotted straight into the bitmap, so they have to be held back until the
        // fill.
        if (c.pass == PASS_FILL) {
            // The curled fingers.
            const Vec2 n = perpendicular(d);
            const int crease = shade_of(p.material, 2);
            // The dots lie 0.2 fist radii apart across the knuckles, 0.88 pixels for Vexia and 1.2
            // for Quillane, so they read as one crease.
            for (float t = -0.7f; t <= 0.5f; t += 0.2f) {
                const Vec2 q = fist + d * (b.fist_r * 0.35f) + n * (t * b.fist_r);
                plot(c.bmp, (int)q.x, (int)q.y, crease);
            }
        }
    }
}

void draw_arm(Canvas &c, const Look &l, const Skeleton &s, const Pose &p, int side)
{
    const Body &b = l.body;
    const float light = side == FAR ? 0.78f : 1.0f;
    const Paint skin = {l.skin, light};
    const Paint top = {l.top, light};
    const Paint hand = {l.hands, light};
    const Vec2 sh = s.shoulder[side], el = s.elbow[side], wr = s.wrist[side];
    const bool open = (p.hands & (side == NEAR ? HAND_NEAR_OPEN : HAND_FAR_OPEN)) != 0;
    // Bare skin goes down first along the whole arm, then the sleeve, bracer or wraps over it with
    // a slightly larger radius; with an equal or smaller one, skin would show along their edges.
    // The hand comes last and covers the end at the wrist.
    paint_group(c, [&] {
        paint_capsule(c, sh, el, b.upper_r0, b.upper_r1, skin);
        paint_capsule(c, el, wr, b.fore_r0, b.fore_r1, skin);
        if (l.sleeves)
            paint_capsule(c, sh, lerp(sh, el, 0.5f), b.upper_r0 + 0.8f, b.upper_r0 * 0.9f + 0.6f, top);
        if (l.armour) {
            // Steel bracer over most of the forearm.
            paint_capsule(c, lerp(el, wr, 0.3f), lerp(el, wr, 0.95f), b.fore_r0 + 0.9f,
                          b.fore_r1 + 0.9f, Paint{MAT_STEEL, light * 0.92f, 0.5f});
        } else {
            paint_capsule(c, lerp(el, wr, 0.62f), wr, b.fore_r1 + 0.7f, b.fore_r1 + 0.6f,
                          Paint{MAT_WRAPS, light});
        }
        draw_hand(c, l, s, side, open, hand);
    });
    // The pad has to follow the arm's group, or the sleeve would cover it. It takes its angle from
    // shoulder to elbow, so it turns with the upper arm.
    if (l.armour) {
        // Shoulder pad, shaped to the upper arm.
        const Vec2 d = el - sh;
        const float deg = std::atan2(d.y, d.x) * 180.0f / 3.14159265f;
        paint_group(c, [&] {
            paint_ellipse(c, sh + d * 0.1f - s.up * 1.5f, 8.5f, 6.5f, deg, Paint{MAT_STEEL, light * 0.92f, 0.5f});
        });
        // A single glint, plotted after the group so that the pad's own fill cannot paint over it.
        plot(c.bmp, (int)(sh.x - s.up.x * 3), (int)(sh.y - s.up.y * 3), shade_of(MAT_STEEL, 7));
    }
}

void draw_torso(Canvas &c, const Look &l, const Skeleton &s)
{
    const Body &b = l.body;
    // The angle of front, which is the spine plus 90 degrees. It lays the first radius of the
    // chest and hip ellipses across the body and the second along the spine, however far the
    // fighter leans.
    const float across = std::atan2(s.front.y, s.front.x) * 180.0f / 3.14159265f;
    const Paint top = {l.top};
    const Paint pants = {l.pants};
    const Paint skin = {l.skin};
    // Heights are shares of the spine: for Vexia the chest is 0.68 * 39 = 26.5 pixels above the
    // pelvis and the waist 13.65. A longer spine stretches the torso without changing its
    // proportions.
    const Vec2 chest = s.pelvis + s.up * (b.spine * 0.68f) + s.front * 1.0f;
    const Vec2 waist = s.pelvis + s.up * (b.spine * 0.35f);
    paint_group(c, [&] {
        paint_capsule(c, s.neck - s.up * 2.0f, s.neck + s.head_up * (b.neck + 2.0f), b.neck_r,
                      b.neck_r * 0.9f, skin);
        paint_capsule(c, s.pelvis + s.up * 4.0f, waist, b.waist_r + 1.0f, b.waist_r, top);
        paint_capsule(c, waist, chest, b.waist_r, b.chest_w * 0.8f, top);
        paint_ellipse(c, chest, b.chest_w, b.chest_h, across, top);
        // The shoulder line, so the chest reads broad in three-quarter view.
        paint_capsule(c, lerp(s.shoulder[FAR], s.shoulder[NEAR], 0.1f),
                      lerp(s.shoulder[FAR], s.shoulder[NEAR], 0.8f), b.chest_h * 0.42f,
                      b.chest_h * 0.42f, top);
        // Trousers over the hips, covering the foot of the top.
        paint_ellipse(c, s.pelvis + s.up * 1.5f, b.hip_w, b.hip_h, across, pants);
    });
    // Collar band, and the front edge of the top running down to the belt.
    c.pass = PASS_FILL;
    // Painted directly, without paint_group, so it depends on the pass having just been set to
    // PASS_FILL.
    paint_capsule(c, s.neck - s.up * 1.0f - s.front * (b.neck_r + 0.5f),
                  s.neck - s.up * 0.5f + s.front * (b.neck_r + 1.0f), 1.5f, 1.5f, Paint{l.trim, 1.0f, 0.4f});
    const Vec2 a = s.neck - s.up * 2.0f + s.front * (b.neck_r + 0.5f);
    const Vec2 m = chest + s.front * (b.chest_w * 0.5f);
    const Vec2 e = waist + s.front * (b.waist_r * 0.55f) - s.up * 4.0f;
    const int lit = shade_of(l.trim, l.armour ? 3 : 6), dark = shade_of(l.armour ? l.top : l.trim, 1);
    // Walks a quadratic curve from collar to belt. The chest point only pulls the line outwards
    // and is not itself on it. Dividing by 23 makes the 24 steps include both ends: i = 0 gives
    // the collar point and i = 23 the belt point.
    for (int i = 0; i < 24; i++) {
        const float t = i / 23.0f, u = 1 - t;
        const Vec2 q = a * (u * u) + m * (2 * u * t) + e * (t * t);
        plot(c.bmp, (int)q.x, (int)q.y, dark);
        plot(c.bmp, (int)q.x + 1, (int)q.y, lit);
    }
}

void draw_belt(Canvas &c, const Look &l, const Skeleton &s)
{
    const Body &b = l.body;
    // Half a pixel wider than the hips at each end, so the trousers do not stick out beyond the
    // belt. draw_figure calls this after the near leg, whose top would otherwise cover it.
    const Vec2 at = s.pelvis + s.up * 5.5f;
    const Vec2 back = at - s.front * (b.hip_w + 0.5f), front = at + s.front * (b.hip_w + 0.5f);
    if (l.sash) {
        paint_group(c, [&] {
            paint_capsule(c, back, front, 2.6f, 2.6f, Paint{l.trim, 1.0f, 0.3f});
        });
    } else {
        paint_group(c, [&] {
            paint_capsule(c, back, front, 2.8f, 2.8f, Paint{MAT_LEATHER});
            paint_ellipse(c, at + s.front * (b.hip_w * 0.5f), 3.0f, 2.6f, 0, Paint{MAT_STEEL, 1.0f, 1.4f});
        });
    }
}

// Loose hair or sash ends: each strand leaves its root along `out`, then
// bends into the trail direction with a ripple.
void draw_trailing(Canvas &c, const Pose &p, Vec2 root, Vec2 out, float len, float r0, float r1,
                   float ripple, int seed, const Paint &paint)
{
    const Vec2 trail = direction(p.trail);
    // Shortened before the points are worked out, so the bend shrinks with the strand; the ripple
    // is a fixed number of pixels and does not.
    len *= p.trail_len;
    const Vec2 side = perpendicular(trail);
    // Each strand's seed shifts its phase by 1.7 radians so that neighbours do not swing together.
    // The second wave runs 1.9 radians ahead of the first, which bends the strand into an S rather
    // than swaying it as a whole.
    const float w1 = std::sin(p.wave * 1.2566f + seed * 1.7f) * ripple;
    const float w2 = std::sin(p.wave * 1.2566f + seed * 1.7f + 1.9f) * ripple;
    // The share of out fades from 0.25 to 0.1 while that of trail grows from 0 to 1. A lock 48
    // pixels long thus ends 48 pixels along the trail and 4.8 along out, before the ripple.
    const Vec2 p1 = root + out * (len * 0.25f);
    const Vec2 p2 = root + out * (len * 0.2f) + trail * (len * 0.55f) + side * w1;
    const Vec2 p3 = root + out * (len * 0.1f) + trail * len + side * w2;
    paint_strand(c, root, p1, p2, p3, r0, r1, paint);
}

void draw_back_hair(Canvas &c, const Look &l, const Skeleton &s, const Pose &p)
{
    // The spiky style has nothing behind the body; its hair is painted entirely in draw_head.
    if (l.hair_style != HAIR_LONG)
        return;
    const Paint hair = {l.hair, 0.92f, 0.5f};
    // Roots round the back of the skull, long strands first so the short
    // ones lie over them.
    struct Lock {
        float f, u, len, r;
    };
    constexpr std::array<Lock, 7> locks = {{{-0.6f, 0.7f, 44, 3.6f},
                                            {-0.85f, 0.35f, 48, 4.0f},
                                            {-0.9f, 0.0f, 46, 4.0f},
                                            {-0.8f, -0.35f, 42, 3.6f},
                                            {-0.3f, 0.9f, 36, 3.2f},
                                            {-0.65f, -0.6f, 36, 3.2f},
                                            {-0.95f, 0.2f, 40, 3.4f}}};
    paint_group(c, [&] {
        // Counted inside the callback so that each run starts again from 0. Declared outside, a
        // second run for another pass would give every lock a different ripple and the passes
        // would not line up.
        int seed = 0;
        for (const Lock &k : locks) {
            const Vec2 root = on_head(s, l.body, k.f, k.u);
            draw_trailing(c, p, root, s.head_front * -1.0f, k.len, k.r, 1.0f, 5.0f, seed++, hair);
        }
    });
}

void draw_sash_tails(Canvas &c, const Look &l, const Skeleton &s, const Pose &p)
{
    if (!l.sash)
        return;
    const Vec2 knot = s.pelvis + s.up * 5.0f + s.front * (l.body.hip_w * 0.45f);
    const Paint sash = {l.trim, 1.0f, 0.3f};
    paint_group(c, [&] {
        // The two tails differ in root, length and seed, so they swing apart instead of lying on
        // each other. The knot is painted last to hide both roots.
        draw_trailing(c, p, knot, s.up * -1.0f, 22, 2.4f, 1.9f, 3.0f, 3, sash);
        draw_trailing(c, p, knot + s.front * 2.0f, s.up * -1.0f + s.front * 0.3f, 17, 2.2f, 1.7f, 3.0f, 5,
                      sash);
        paint_ellipse(c, knot, 3.4f, 3.0f, 0, sash);
    });
}

void draw_face(Canvas &c, const Look &l, const Skeleton &s, const Pose &p)
{
    const Body &b = l.body;
    // Only the anchor points turn with the head. The pixels round them are offset along the screen
    // axes and assume a face turned right, with the dark pupil at ex + 1.
    const Vec2 eye = on_head(s, b, 0.5f, 0.02f);
    const int ex = (int)eye.x, ey = (int)eye.y;
    const int brow = shade_of(l.hair, 1);
    if (p.face == FACE_OUT || p.face == FACE_HURT) {
        // Eyes squeezed shut.
        plot(c.bmp, ex - 1, ey - 1, COLOUR_ART_OUTLINE);
        plot(c.bmp, ex, ey, COLOUR_ART_OUTLINE);
        plot(c.bmp, ex + 1, ey, COLOUR_ART_OUTLINE);
    } else {
        plot(c.bmp, ex - 1, ey, COLOUR_EYE_WHITE);
        plot(c.bmp, ex, ey, COLOUR_EYE_WHITE);
        plot(c.bmp, ex + 1, ey, COLOUR_ART_OUTLINE);
        // Adding !l.armour makes the upper lid one pixel longer without armour: dx runs from -1 to
        // 2 for Vexia and from -1 to 1 for Quillane.
        for (int dx = -1; dx <= 1 + !l.armour; dx++)
            plot(c.bmp, ex + dx, ey - 1, COLOUR_ART_OUTLINE);
    }
    // Brows: level and heavy on Quillane, arched on Vexia; both knit when
    // shouting or hurt.
    const int knit = p.face == FACE_CALM ? 0 : 1;
    // Rows grow downwards, so knit lowers a brow pixel. Vexia's calm brow is at heights -3, -4, -3
    // relative to the eye, an arch; knitted it is -3, -3, -2 and slopes down towards the nose.
    plot(c.bmp, ex - 1, ey - 3, brow);
    plot(c.bmp, ex, ey - 3 - !l.armour + knit, brow);
    plot(c.bmp, ex + 1, ey - 3 + knit, brow);
    // One extra pixel at the back and a second row in the middle: calm, the middle fills rows -4
    // and -3, and knitted, rows -3 and -2.
    if (l.armour) {
        plot(c.bmp, ex - 2, ey - 3, brow);
        plot(c.bmp, ex, ey - 4 + knit, brow);
    }

    const Vec2 mouth = on_head(s, b, 0.62f, -0.5f);
    const int mx = (int)mouth.x, my = (int)mouth.y;
    // FACE_OUT is left out here on purpose of the mouth only: it takes the closed-mouth branch
    // although its eyes were drawn shut above.
    if (p.face == FACE_SHOUT || p.face == FACE_HURT) {
        plot(c.bmp, mx, my, COLOUR_MOUTH);
        plot(c.bmp, mx + 1, my, COLOUR_MOUTH);
        plot(c.bmp, mx, my + 1, COLOUR_MOUTH);
        plot(c.bmp, mx + 1, my + 1, COLOUR_ART_OUTLINE);
    } else {
        plot(c.bmp, mx, my, l.armour ? shade_of(l.skin, 1) : COLOUR_LIP);
        plot(c.bmp, mx + 1, my, shade_of(l.skin, 2));
    }
    // Ear.
    const Vec2 ear = on_head(s, b, -0.12f, 0.0f);
    plot(c.bmp, (int)ear.x, (int)ear.y, shade_of(l.skin, 2));
    plot(c.bmp, (int)ear.x, (int)ear.y + 1, shade_of(l.skin, 3));
}

void draw_head(Canvas &c, const Look &l, const Skeleton &s, const Pose &p)
{
    const Body &b = l.body;
    // The direction in which the face points, so the 0.92 radius of the skull runs from front to
    // back. It is 0 for an upright head.
    const float tilt = p.spine + p.head + 90;
    const Paint skin = {l.skin};
    const Paint hair = {l.hair, 1.0f, 0.6f};
    paint_group(c, [&] {
        paint_ellipse(c, s.head, b.head_r * 0.92f, b.head_r, tilt, skin);
        // Jaw and chin, then the nose that breaks the profile.
        paint_capsule(c, on_head(s, b, 0.0f, -0.2f), on_head(s, b, 0.5f, -0.78f),
                      b.head_r * (l.armour ? 0.62f : 0.5f), b.head_r * 0.3f, skin);
        paint_capsule(c, on_head(s, b, 0.75f, -0.05f), on_head(s, b, 0.98f, -0.25f), 1.3f, 1.1f, skin);
    });
    if (l.hair_style == HAIR_LONG) {
        paint_group(c, [&] {
            // The cap of hair sits up and behind the centre of the head, leaving the front of the
            // face bare for the strands of the fringe.
            paint_ellipse(c, on_head(s, b, -0.3f, 0.42f), b.head_r * 0.9f, b.head_r * 0.7f, tilt, hair);
            // Fringe swept forward over the brow, and a lock by the ear.
            paint_strand(c, on_head(s, b, -0.2f, 0.95f), on_head(s, b, 0.4f, 1.05f),
                         on_head(s, b, 0.75f, 0.75f), on_head(s, b, 0.82f, 0.38f), 2.6f, 0.8f, hair);
            paint_strand(c, on_head(s, b, -0.4f, 0.8f), on_head(s, b, 0.1f, 0.9f),
                         on_head(s, b, 0.4f, 0.6f), on_head(s, b, 0.5f, 0.35f), 2.4f, 0.8f, hair);
            paint_strand(c, on_head(s, b, -0.55f, 0.4f), on_head(s, b, -0.45f, 0.0f),
                         on_head(s, b, -0.35f, -0.5f), on_head(s, b, -0.45f, -1.1f), 2.2f, 0.8f, hair);
        });
    } else {
        paint_group(c, [&] {
            paint_ellipse(c, on_head(s, b, -0.45f, 0.45f), b.head_r * 0.75f, b.head_r * 0.64f, tilt, hair);
            // Spikes swept up and back.
            struct Spike {
                float f, u, deg, len;
            };
            // Angles are relative to the way the face points. On an upright head -35 is forward
            // and up, -95 just behind vertical, and -165 almost straight back.
            constexpr std::array<Spike, 7> spikes = {{{0.25f, 0.85f, -35, 7},
                                                      {0.0f, 0.95f, -50, 10},
                                                      {-0.25f, 0.85f, -70, 11},
                                                      {-0.55f, 0.65f, -95, 11},
                                                      {-0.8f, 0.35f, -120, 10},
                                                      {-0.9f, 0.0f, -145, 8},
                                                      {-0.75f, -0.3f, -165, 6}}};
            for (const Spike &k : spikes) {
                // Pulled in to 0.8 of the listed position, so each spike grows out of the head
                // instead of touching it at the rim.
                const Vec2 root = on_head(s, b, k.f * 0.8f, k.u * 0.8f);
                const Vec2 tip = root + direction(p.spine + p.head + 90 + k.deg) * k.len;
                paint_capsule(c, root, tip, 3.4f, 0.6f, hair);
            }
        });
        // Red headband with its knot ends flying behind.
        const Paint band = {MAT_LACQUER, 1.0f, 0.2f};
        // Painted after the hair so that the band crosses it. Its two ends start at slightly
        // different heights and use seeds 1 and 4, so they flutter apart.
        paint_group(c, [&] {
            paint_capsule(c, on_head(s, b, -0.85f, 0.2f), on_head(s, b, 0.72f, 0.36f), 2.0f, 1.7f, band);
            draw_trailing(c, p, on_head(s, b, -0.9f, 0.22f), s.head_front * -1.0f, 14, 1.7f, 1.2f, 3.0f,
                          1, band);
            draw_trailing(c, p, on_head(s, b, -0.9f, 0.18f), s.head_front * -1.0f + s.head_up * -0.4f,
                          11, 1.6f, 1.1f, 3.0f, 4, band);
        });
    }
    // Has to come after hair and headband: the face consists of single plotted pixels, which the
    // strands of the fringe would cover.
    draw_face(c, l, s, p);
}

void draw_figure(Canvas &c, const Look &l, const Pose &p, Vec2 pelvis)
{
    // Built once and shared by all the parts, so that they meet at the same joints. Paint order is
    // the only depth there is: the sash tails follow the belt so their knot lies on it, and the
    // near arm comes last so a raised guard crosses the face.
    const Skeleton s = pose_skeleton(l.body, p, pelvis);
    draw_back_hair(c, l, s, p);
    draw_leg(c, l, s, FAR);
    draw_arm(c, l, s, p, FAR);
    draw_torso(c, l, s);
    draw_leg(c, l, s, NEAR);
    draw_belt(c, l, s);
    draw_sash_tails(c, l, s, p);
    draw_head(c, l, s, p);
    draw_arm(c, l, s, p, NEAR);
}

// Paints one pose into a roomy scratch picture, then copies it into the
// cell so that its lowest pixel sits `lift` rows above the cell's bottom.
bool draw_frame(BITMAP *strip, int cell, const Look &l, const Pose &p, const char *what)
{
    // Spare columns on both sides of the cell, so limbs or hair that stick out are still painted
    // and can be measured rather than being cut off unseen.
    constexpr int margin = 60;
    BITMAP *scratch = create_bitmap_ex(8, FRAME_SIZE + 2 * margin, 2 * FRAME_SIZE + margin);
    if (!scratch)
        return false;
    // Colour 0 means empty: the scan below counts every other value as part of the figure.
    clear_to_color(scratch, 0);
    Canvas c = {scratch, PASS_FILL, COLOUR_ART_OUTLINE};
    // The pelvis row is only provisional, with a full cell height free above it; the copy at the
    // end settles the final height.
    draw_figure(c, l, p, {margin + home_x + p.x, (float)FRAME_SIZE});

    // top stays -1 when nothing was painted, and the check below then fails the frame.
    int top = -1, bottom = -1, left = scratch->w, right = -1;
    for (int y = 0; y < scratch->h; y++)
        for (int x = 0; x < scratch->w; x++)
            if (scratch->line[y][x]) {
                if (top < 0)
                    top = y;
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // Where the lowest pixel has to land, less where it is. With lift 0 and a lowest pixel at row
    // FRAME_SIZE + 60, shift is -61, so the copy starts at scratch row 61 and that pixel ends on
    // row FRAME_SIZE - 1.
    const int shift = (FRAME_SIZE - 1 - (int)p.lift) - bottom;
    // Columns are compared in scratch coordinates, where the cell begins at margin. The bottom
    // edge needs no test, since shift places it by construction.
    bool fits = top >= 0 && top + shift >= 0 && left >= margin && right < margin + FRAME_SIZE;
    if (!fits)
        std::fprintf(stderr, "artgen: %s frame %d leaves its cell (rows %d..%d, columns %d..%d)\n", what,
                     cell, top + shift, bottom + shift, left - margin, right - margin);
    // A frame that does not fit is copied too, cropped to its cell; the false result is what makes
    // draw_strip throw the strip away.
    blit(scratch, strip, margin, -shift, cell * FRAME_SIZE, 0, FRAME_SIZE, FRAME_SIZE);
    destroy_bitmap(scratch);
    return fits;
}

} // namespace

// The caller owns the returned bitmap. Null means either that memory ran out or that at least one
// frame did not fit its cell. Any character other than CHARACTER_VEXIA gets Quillane's look.
BITMAP *draw_strip(int character, int anim)
{
    const Look &look = character == CHARACTER_VEXIA ? vexia_look : quillane_look;
    const int frames = anim_frames[anim];
    BITMAP *strip = create_bitmap_ex(8, FRAME_SIZE * frames, FRAME_SIZE);
    if (!strip)
        return nullptr;
    clear_to_color(strip, 0);
    char what[48];
    std::snprintf(what, sizeof what, "%s strip %d", character == CHARACTER_VEXIA ? "vexia" : "quillane",
                  anim);
    bool ok = true;
    // The call stands to the left of && so that it runs even after an earlier failure; one run
    // then reports every frame that leaves its cell, not just the first.
    for (int f = 0; f < frames; f++)
        ok = draw_frame(strip, f, look, look.poses[anim][f], what) && ok;
    if (!ok) {
        destroy_bitmap(strip);
        return nullptr;
    }
    return strip;
}
