// round_pictures.cpp - see round_pictures.h.
#include "round_pictures.h"

#include "art.h"
#include "datafile.h"
#include "opaque_copy.h"
#include "power.h"
#include "sprite.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One strip of a character, every frame stretched to sprite size once, the
// frames stacked top to bottom, with the row spans of each (measure_rows).
struct PREPARED_STRIP {
    const BITMAP *strip;
    BITMAP *frames;
    std::vector<std::int16_t> spans;
};

constexpr int AURA_TURNS = 256;

struct ROUND_PICTURES {
    int ready;
    const BITMAP *background_source;
    BITMAP *background;
    int w, h; // the size of fighter_buf, which every prepared picture shares
    std::array<PREPARED_STRIP, 2 * NUM_ANIMS> strips;
    int num_strips;
    // The aura as rotate_sprite leaves it on an empty scratch picture, one
    // turn under the other; a turn is made the first time it shows.
    const BITMAP *aura_source;
    BITMAP *aura;
    std::vector<std::int16_t> aura_spans;
    std::array<bool, AURA_TURNS> aura_made;
};

ROUND_PICTURES pictures = {};

const PREPARED_STRIP *find_prepared_strip(const BITMAP *strip)
{
    for (int i = 0; i < pictures.num_strips; i++)
        if (pictures.strips[i].strip == strip)
            return &pictures.strips[i];
    return nullptr;
}

// The rows of the aura at `turn`, made on its first showing exactly as the
// long way draws it: rotated onto the scratch picture, here an empty one.
// Its row spans go to *spans.
unsigned char *const *aura_turn(int turn, const std::int16_t **spans)
{
    BITMAP *source = get_power_picture();
    if (source != pictures.aura_source) {
        pictures.aura_made.fill(false);
        pictures.aura_source = source;
    }
    unsigned char *const *rows = &pictures.aura->line[turn * pictures.h];
    if (!pictures.aura_made[turn]) {
        clear_bitmap(fighter_buf);
        rotate_sprite(fighter_buf, source, 0, 0, itofix(turn));
        for (int y = 0; y < pictures.h; y++)
            std::memcpy(rows[y], fighter_buf->line[y], pictures.w);
        measure_rows(rows, pictures.w, pictures.h, &pictures.aura_spans[2 * pictures.h * turn]);
        pictures.aura_made[turn] = true;
    }
    *spans = &pictures.aura_spans[2 * pictures.h * turn];
    return rows;
}

bool is_one_piece(const BITMAP *bmp)
{
    return bmp->line[bmp->h - 1] == bmp->line[0] + static_cast<std::ptrdiff_t>(bmp->w) * (bmp->h - 1);
}

void prepare_strips(const FIGHTER *fighter)
{
    const SPRITE *s = fighter->sprite;
    // A sprite of another size than the scratch picture is drawn the long
    // way, which is the only way that says what it looks like.
    if (!s->dat || s->w != pictures.w || s->h != pictures.h)
        return;
    const int w = pictures.w;
    const int h = pictures.h;
    for (int anim = 0; anim < NUM_ANIMS; anim++) {
        if (s->dat[anim].type != DAT_BITMAP)
            break;
        BITMAP *strip = static_cast<BITMAP *>(s->dat[anim].dat);
        const int frames = strip->w / FRAME_SIZE;
        if (find_prepared_strip(strip) || frames < 1 || strip->h < FRAME_SIZE ||
            bitmap_color_depth(strip) != 8)
            continue;
        BITMAP *stretched = create_bitmap(w, h * frames);
        if (!stretched)
            continue;
        // Each frame stretched on its own into the scratch picture, as the
        // long way does every frame, then kept.
        for (int frame = 0; frame < frames; frame++) {
            stretch_blit(strip, fighter_buf, FRAME_SIZE * frame, 0, FRAME_SIZE, FRAME_SIZE, 0, 0,
                         w, h);
            blit(fighter_buf, stretched, 0, 0, 0, h * frame, w, h);
        }
        PREPARED_STRIP &prepared = pictures.strips[pictures.num_strips++];
        prepared.strip = strip;
        prepared.frames = stretched;
        prepared.spans.assign(static_cast<std::size_t>(2) * h * frames, 0);
        measure_rows(stretched->line, w, h * frames, prepared.spans.data());
    }
}

} // namespace

void prepare_round_pictures(const FIGHTER *first, const FIGHTER *second)
{
    release_round_pictures();
    if (!fighter_buf || !data)
        return;
    pictures.w = fighter_buf->w;
    pictures.h = fighter_buf->h;

    BITMAP *background = static_cast<BITMAP *>(data[DATA_BACKGROUND].dat);
    pictures.background = create_bitmap(SCREEN_W, SCREEN_H);
    if (pictures.background) {
        stretch_blit(background, pictures.background, 0, 0, background->w, background->h, 0, 0,
                     SCREEN_W, SCREEN_H);
        pictures.background_source = background;
    }

    prepare_strips(first);
    prepare_strips(second);

    pictures.aura = create_bitmap(pictures.w, pictures.h * AURA_TURNS);
    if (pictures.aura)
        pictures.aura_spans.assign(static_cast<std::size_t>(2) * pictures.h * AURA_TURNS, 0);
    pictures.aura_made.fill(false);
    pictures.aura_source = nullptr;
    pictures.ready = 1;
}

void release_round_pictures()
{
    if (pictures.background)
        destroy_bitmap(pictures.background);
    for (int i = 0; i < pictures.num_strips; i++)
        destroy_bitmap(pictures.strips[i].frames);
    if (pictures.aura)
        destroy_bitmap(pictures.aura);
    pictures = {};
}

int can_draw_prepared(BITMAP *bmp)
{
    // Frames are written straight into memory; anything else, the screen
    // included, goes through the library.
    return pictures.ready && is_memory_bitmap(bmp) && bitmap_color_depth(bmp) == 8;
}

int draw_prepared_background(BITMAP *bmp)
{
    const BITMAP *background = static_cast<BITMAP *>(data[DATA_BACKGROUND].dat);
    const int w = SCREEN_W;
    const int h = SCREEN_H;
    // A stretch clipped by the target's clipping rectangle may sample other
    // source pixels than a crop of the whole stretch: only a target that
    // takes the whole screen gets the copy.
    if (!pictures.background || pictures.background_source != background || bmp->cl > 0 ||
        bmp->ct > 0 || bmp->cr < w || bmp->cb < h)
        return 0;
    // Both in one piece, row after row: one copy instead of one a row.
    if (bmp->w == w && is_one_piece(bmp) && is_one_piece(pictures.background))
        std::memcpy(bmp->line[0], pictures.background->line[0], static_cast<std::size_t>(w) * h);
    else
        blit(pictures.background, bmp, 0, 0, 0, 0, w, h);
    return 1;
}

int draw_prepared_fighter(BITMAP *bmp, FIGHTER *fighter)
{
    SPRITE *s = fighter->sprite;
    if (!s->bmp || !fighter_buf)
        return 1; // nothing to draw either way
    const PREPARED_STRIP *prepared = find_prepared_strip(s->bmp);
    if (!prepared || s->w != pictures.w || s->h != pictures.h)
        return 0;
    const int frame = visible_frame(s);
    unsigned char *const *rows = &prepared->frames->line[frame * s->h];
    const std::int16_t *spans = &prepared->spans[2 * s->h * frame];
    if (pictures.aura) {
        // The fighter, then the aura's own pixels over it: the same pixels
        // as composing both in fighter_buf and drawing that.
        const int turn = turn_power(fighter);
        draw_opaque(bmp, rows, spans, s->w, s->h, s->x, s->y, fighter->facing);
        if (turn >= 0) {
            const std::int16_t *aura_spans = nullptr;
            unsigned char *const *aura_rows = aura_turn(turn, &aura_spans);
            draw_opaque(bmp, aura_rows, aura_spans, s->w, s->h, s->x, s->y, fighter->facing);
        }
        return 1;
    }
    for (int y = 0; y < s->h; y++)
        std::memcpy(fighter_buf->line[y], rows[y], s->w);
    draw_power(fighter_buf, fighter);
    draw_opaque(bmp, fighter_buf->line, nullptr, s->w, s->h, s->x, s->y, fighter->facing);
    return 1;
}
