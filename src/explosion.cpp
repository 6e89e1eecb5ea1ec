// explosion.cpp - the hit burst: a cube with a pyramid on each face, drawn as
// a wire frame that spins about all three axes, grows for half its life and
// shrinks for the other half. One burst at a time; all state is static.
#include "explosion.h"

#include "lines.h"
#include "palette.h"

#include <array>

namespace {

struct VERTEX {
    float x, y, z;
    float sx, sy;  // screen position, written by each tick's projection
};

// Every face keeps its own copies of its corners, so a shared corner is
// transformed and projected once per face that uses it.
struct FACE {
    VERTEX v[3];
};

struct EXPLOSION {
    int active;
    int life;
    float scale;
    float angle;  // in the 256-step circle, applied on all three axes
    int num_faces;
    FACE *faces;
};

constexpr int NUM_PEAKS = 6;
constexpr int PEAK_VERTICES = 5;  // four base corners, then the apex
constexpr int FACES_PER_PEAK = 4;
constexpr int NUM_FACES = NUM_PEAKS * FACES_PER_PEAK;

constexpr int BURST_LIFE = 30;
constexpr float START_SCALE = 5.0f;
constexpr double SCALE_STEP = 0.2;  // a double: the float sum drifts, on purpose
constexpr float ANGLE_STEP = 8.0f;
constexpr float DEPTH = 50.0f;  // how far in front of the eye the model turns
constexpr int VIEWPORT_SIZE = 100;

// The six bases together make the cube from (0, -2, 0) to (2, 0, 2); each
// apex stands 5 units out from its base, so the star is not centred on the
// model origin and swings about it as it turns.
constexpr VERTEX peaks[NUM_PEAKS][PEAK_VERTICES] = {
    {{0, -2, 0, 0, 0}, {0, -2, 2, 0, 0}, {2, -2, 0, 0, 0}, {2, -2, 2, 0, 0}, {1, -7, 1, 0, 0}},
    {{0, 0, 0, 0, 0}, {0, 0, 2, 0, 0}, {2, 0, 0, 0, 0}, {2, 0, 2, 0, 0}, {1, 5, 1, 0, 0}},
    {{0, 0, 0, 0, 0}, {0, 0, 2, 0, 0}, {0, -2, 0, 0, 0}, {0, -2, 2, 0, 0}, {-5, -1, 1, 0, 0}},
    {{2, -2, 0, 0, 0}, {2, -2, 2, 0, 0}, {2, 0, 0, 0, 0}, {2, 0, 2, 0, 0}, {7, -1, 1, 0, 0}},
    {{0, -2, 2, 0, 0}, {0, 0, 2, 0, 0}, {2, -2, 2, 0, 0}, {2, 0, 2, 0, 0}, {1, -1, 7, 0, 0}},
    {{0, -2, 0, 0, 0}, {0, 0, 0, 0, 0}, {2, -2, 0, 0, 0}, {2, 0, 0, 0, 0}, {1, -1, -5, 0, 0}},
};

static_assert(EXPLOSION_CORNERS == NUM_FACES * 3, "a saved burst holds every corner");

FACE faces[NUM_FACES];
EXPLOSION explosion;
// Scratch of one tick's update, made afresh before it is used.
MATRIX_f transform;
// Where the running burst started: the library's projection viewport, which
// a burst put back must set again.
int hit_x = 0;
int hit_y = 0;

void fill_faces()
{
    for (int j = 0; j < NUM_PEAKS; j++) {
        const VERTEX &b0 = peaks[j][0];
        const VERTEX &b1 = peaks[j][1];
        const VERTEX &b2 = peaks[j][2];
        const VERTEX &b3 = peaks[j][3];
        const VERTEX &p = peaks[j][4];
        // Around the base the corners run 0, 1, 3, 2.
        faces[4 * j] = FACE{{b0, p, b1}};
        faces[4 * j + 1] = FACE{{b1, p, b3}};
        faces[4 * j + 2] = FACE{{b3, p, b2}};
        faces[4 * j + 3] = FACE{{b2, p, b0}};
    }
}

void assemble_explosion()
{
    fill_faces();
    explosion.num_faces = NUM_FACES;
    explosion.faces = faces;
    explosion.angle = 0.0f;
    explosion.scale = START_SCALE;
    explosion.life = BURST_LIFE;
    explosion.active = 1;
}

void project(VERTEX *v)
{
    float x, y, z;
    apply_matrix_f(&transform, v->x, v->y, v->z, &x, &y, &z);
    persp_project_f(x, y, z, &v->sx, &v->sy);
}

// Screen coordinates are truncated toward zero, not rounded.
void draw_face(BITMAP *bmp, FACE face)
{
    const VERTEX &a = face.v[0];
    const VERTEX &b = face.v[1];
    const VERTEX &c = face.v[2];
    draw_line(bmp, (int)a.sx, (int)a.sy, (int)b.sx, (int)b.sy, COLOUR_BRIGHT);
    draw_line(bmp, (int)a.sx, (int)a.sy, (int)c.sx, (int)c.sy, COLOUR_BRIGHT);
    draw_line(bmp, (int)b.sx, (int)b.sy, (int)c.sx, (int)c.sy, COLOUR_BRIGHT);
}

}  // namespace

void start_explosion(int x, int y)
{
    // One burst at a time: a hit during a running burst neither restarts nor moves it.
    if (explosion.active)
        return;
    assemble_explosion();
    hit_x = x;
    hit_y = y;
    // The model origin lands in the middle of this square, at (x, y + 50).
    set_projection_viewport(x - VIEWPORT_SIZE / 2, y, VIEWPORT_SIZE, VIEWPORT_SIZE);
}

void update_explosion()
{
    if (!explosion.active)
        return;

    MATRIX_f translation, rotation, scaling;
    get_translation_matrix_f(&translation, 0.0f, 0.0f, DEPTH);
    get_rotation_matrix_f(&rotation, explosion.angle, explosion.angle, explosion.angle);
    get_scaling_matrix_f(&scaling, explosion.scale, explosion.scale, explosion.scale);
    // Scale, then turn about the model origin, then push away from the eye.
    matrix_mul_f(&scaling, &rotation, &transform);
    matrix_mul_f(&transform, &translation, &transform);

    for (int i = 0; i < explosion.num_faces; i++) {
        FACE &face = explosion.faces[i];
        project(&face.v[0]);
        project(&face.v[1]);
        project(&face.v[2]);
    }

    if (explosion.life > BURST_LIFE / 2)
        explosion.scale = (float)(explosion.scale + SCALE_STEP);
    else
        explosion.scale = (float)(explosion.scale - SCALE_STEP);
    explosion.angle += ANGLE_STEP;

    explosion.life--;
    if (explosion.life < 0)
        end_explosion();
}

void draw_explosion(BITMAP *bmp)
{
    if (!explosion.active)
        return;
    for (int i = 0; i < explosion.num_faces; i++)
        draw_face(bmp, explosion.faces[i]);
}

void end_explosion()
{
    explosion.active = 0;
}

EXPLOSION_STATUS inspect_explosion()
{
    return EXPLOSION_STATUS{explosion.active, explosion.life, explosion.scale, explosion.angle};
}

void save_explosion(EXPLOSION_STATE *state)
{
    state->active = explosion.active;
    state->life = explosion.life;
    state->scale = explosion.scale;
    state->angle = explosion.angle;
    state->hit_x = hit_x;
    state->hit_y = hit_y;
    for (int i = 0; i < NUM_FACES; i++)
        for (int k = 0; k < 3; k++)
            state->screen[3 * i + k] = {faces[i].v[k].sx, faces[i].v[k].sy};
}

void load_explosion(const EXPLOSION_STATE &state)
{
    // A burst put back may never have started in this run: its model and its
    // projection are made as a start makes them.
    if (state.active) {
        fill_faces();
        set_projection_viewport(state.hit_x - VIEWPORT_SIZE / 2, state.hit_y, VIEWPORT_SIZE,
                                VIEWPORT_SIZE);
    }
    explosion.num_faces = NUM_FACES;
    explosion.faces = faces;
    explosion.active = state.active;
    explosion.life = state.life;
    explosion.scale = state.scale;
    explosion.angle = state.angle;
    hit_x = state.hit_x;
    hit_y = state.hit_y;
    for (int i = 0; i < NUM_FACES; i++)
        for (int k = 0; k < 3; k++) {
            faces[i].v[k].sx = state.screen[3 * i + k][0];
            faces[i].v[k].sy = state.screen[3 * i + k][1];
        }
}
