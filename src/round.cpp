// round.cpp - one round: a fixed 60 Hz logic step fed by the timer counter,
// decoupled from drawing, and the picture of each frame with its display.
#include "round.h"

#include "audio.h"
#include "datafile.h"
#include "explosion.h"
#include "fighter.h"
#include "power.h"
#include "sprite.h"
#include "timers.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

DATAFILE *data = nullptr;
BITMAP *fighter_buf = nullptr;

namespace {

// A knock-out ends the round this many clock seconds later.
constexpr int KO_SECONDS = 3;

enum {
    COLOUR_OUTLINE = 0,
    COLOUR_BAR = 58,
    COLOUR_CLOCK = 58,
    COLOUR_FILL = 78,
    COLOUR_TEXT = 80,
};

// The frame of a strip to show. Before a sprite's first animation step, or
// with a frame left over from another strip, the frame would lie outside the
// strip; the strip's first frame stands in for it then.
int visible_frame(const SPRITE *s)
{
    const int frames = s->bmp->w / FRAME_SIZE;
    return (s->frame >= 0 && s->frame < frames) ? s->frame : 0;
}

// One strip of a character, every frame stretched to sprite size once, the
// frames stacked top to bottom; for each of their rows, the columns
// [begin, end) outside which it is all see-through.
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

// Frames are written straight into memory; anything else, the screen
// included, goes through the library.
bool writes_directly(BITMAP *bmp)
{
    return is_memory_bitmap(bmp) && bitmap_color_depth(bmp) == 8;
}

// Masked copies of one row: every byte of the source that is not 0 (the
// see-through colour) replaces the byte under it. Sixteen bytes at a time
// where the processor has SSE2 (every x86-64 has), eight elsewhere.
#if defined(__SSE2__)

// Bytes 15..0 of v as bytes 0..15.
__m128i reverse_bytes(__m128i v)
{
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Branch-free: the edges of a figure come too often for branches on
// whether a block is see-through to pay.
void put_opaque_block(unsigned char *d, __m128i v)
{
    const __m128i clear = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(_mm_and_si128(clear, under), v));
}

__m128i load_block(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// A row's last block may overlap the one before it: copying a byte twice
// from the same source changes nothing.
void copy_opaque_bytes(unsigned char *d, const unsigned char *s, int n)
{
    if (n < 16) {
        for (int i = 0; i < n; i++)
            if (s[i])
                d[i] = s[i];
        return;
    }
    for (int i = 0; i + 16 <= n; i += 16)
        put_opaque_block(d + i, load_block(s + i));
    if (n % 16)
        put_opaque_block(d + n - 16, load_block(s + n - 16));
}

// As copy_opaque_bytes, reading the source backwards from byte `end` - 1.
void copy_opaque_bytes_mirrored(unsigned char *d, const unsigned char *end, int n)
{
    if (n < 16) {
        for (int i = 0; i < n; i++)
            if (end[-1 - i])
                d[i] = end[-1 - i];
        return;
    }
    for (int i = 0; i + 16 <= n; i += 16)
        put_opaque_block(d + i, reverse_bytes(load_block(end - i - 16)));
    if (n % 16)
        put_opaque_block(d + n - 16, reverse_bytes(load_block(end - n)));
}

#else

// 0xff in every byte of v that is not 0, 0 elsewhere.
std::uint64_t opaque_bytes(std::uint64_t v)
{
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    const std::uint64_t top = (((v & low7) + low7) | v) & ~low7;
    return (top >> 7) * 0xff;
}

void put_opaque_word(unsigned char *d, std::uint64_t v)
{
    if (v == 0)
        return;
    const std::uint64_t m = opaque_bytes(v);
    std::uint64_t under;
    std::memcpy(&under, d, sizeof under);
    under = (under & ~m) | v;
    std::memcpy(d, &under, sizeof under);
}

void copy_opaque_bytes(unsigned char *d, const unsigned char *s, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, s + i, sizeof v);
        put_opaque_word(d + i, v);
    }
    for (; i < n; i++)
        if (s[i])
            d[i] = s[i];
}

// As copy_opaque_bytes, reading the source backwards from byte `end` - 1.
void copy_opaque_bytes_mirrored(unsigned char *d, const unsigned char *end, int n)
{
    int i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, end - i - 8, sizeof v);
        put_opaque_word(d + i, __builtin_bswap64(v));
    }
#endif
    for (; i < n; i++)
        if (end[-1 - i])
            d[i] = end[-1 - i];
}

#endif

// For each row of a w x h picture, the columns [begin, end) outside which
// it is all see-through (0 and 0 for an empty row).
void measure_rows(unsigned char *const *rows, int w, int h, std::int16_t *spans)
{
    for (int y = 0; y < h; y++) {
        const unsigned char *row = rows[y];
        int begin = 0;
        int end = w;
        while (begin < w && !row[begin])
            begin++;
        while (end > begin && !row[end - 1])
            end--;
        spans[2 * y] = static_cast<std::int16_t>(begin);
        spans[2 * y + 1] = static_cast<std::int16_t>(begin < end ? end : begin);
    }
}

// draw_sprite (or draw_sprite_h_flip when mirrored) of a w x h picture
// given by its rows, with the same clipping, for an 8-bit memory bitmap.
// With `spans` (from measure_rows), only the part of each row that may
// hold a pixel is visited.
void draw_opaque(BITMAP *bmp, unsigned char *const *rows, const std::int16_t *spans, int w, int h,
                 int x, int y, int mirrored)
{
    const int x0 = x > bmp->cl ? x : bmp->cl;
    const int x1 = x + w < bmp->cr ? x + w : bmp->cr;
    const int y0 = y > bmp->ct ? y : bmp->ct;
    const int y1 = y + h < bmp->cb ? y + h : bmp->cb;
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int dy = y0; dy < y1; dy++) {
        int from = x0;
        int to = x1;
        if (spans) {
            const int begin = spans[2 * (dy - y)];
            const int end = spans[2 * (dy - y) + 1];
            const int left = mirrored ? x + w - end : x + begin;
            const int right = mirrored ? x + w - begin : x + end;
            from = left > from ? left : from;
            to = right < to ? right : to;
            if (from >= to)
                continue;
        }
        const unsigned char *row = rows[dy - y];
        unsigned char *d = bmp->line[dy] + from;
        if (mirrored)
            copy_opaque_bytes_mirrored(d, row + w - (from - x), to - from);
        else
            copy_opaque_bytes(d, row + (from - x), to - from);
    }
}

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

void draw_prepared_fighter(BITMAP *bmp, FIGHTER *fighter)
{
    SPRITE *s = fighter->sprite;
    if (!s->bmp || !fighter_buf)
        return;
    const PREPARED_STRIP *prepared = find_prepared_strip(s->bmp);
    if (!prepared || s->w != pictures.w || s->h != pictures.h) {
        draw_fighter(bmp, fighter);
        return;
    }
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
        return;
    }
    for (int y = 0; y < s->h; y++)
        std::memcpy(fighter_buf->line[y], rows[y], s->w);
    draw_power(fighter_buf, fighter);
    draw_opaque(bmp, fighter_buf->line, nullptr, s->w, s->h, s->x, s->y, fighter->facing);
}

bool is_one_piece(const BITMAP *bmp)
{
    return bmp->line[bmp->h - 1] == bmp->line[0] + static_cast<std::ptrdiff_t>(bmp->w) * (bmp->h - 1);
}

void draw_background(BITMAP *bmp)
{
    BITMAP *background = static_cast<BITMAP *>(data[DATA_BACKGROUND].dat);
    const int w = SCREEN_W;
    const int h = SCREEN_H;
    // A stretch clipped by the target's clipping rectangle may sample other
    // source pixels than a crop of the whole stretch: only a target that
    // takes the whole screen gets the copy.
    if (pictures.background && pictures.background_source == background && bmp->cl <= 0 &&
        bmp->ct <= 0 && bmp->cr >= w && bmp->cb >= h) {
        // Both in one piece, row after row: one copy instead of one a row.
        if (bmp->w == w && is_one_piece(bmp) && is_one_piece(pictures.background))
            std::memcpy(bmp->line[0], pictures.background->line[0], static_cast<std::size_t>(w) * h);
        else
            blit(pictures.background, bmp, 0, 0, 0, 0, w, h);
    } else
        stretch_blit(background, bmp, 0, 0, background->w, background->h, 0, 0, w, h);
}

void draw_health_bars(BITMAP *bmp, const FIGHTER *first, const FIGHTER *second)
{
    const int w = SCREEN_W;
    const int fill1 = (int)(20 + 2.5 * first->health);
    const int fill2 = (int)((w - 20) - 2.5 * second->health);
    rectfill(bmp, 20, 20, 270, 40, COLOUR_BAR);
    rectfill(bmp, 20, 20, fill1, 40, COLOUR_FILL);
    rect(bmp, 20, 20, 270, 40, COLOUR_OUTLINE);
    rectfill(bmp, w - 270, 20, w - 20, 40, COLOUR_BAR);
    rectfill(bmp, w - 20, 20, fill2, 40, COLOUR_FILL);
    rect(bmp, w - 270, 20, w - 20, 40, COLOUR_OUTLINE);
}

// The display written with the library's formatted text calls. They
// allocate on every call, so frames of a round use draw_ui instead.
void draw_ui_formatted(BITMAP *bmp, FIGHTER *first, FIGHTER *second)
{
    const int w = SCREEN_W;
    const int h = SCREEN_H;
    FONT *font_ = static_cast<FONT *>(data[DATA_FONT].dat);
    draw_health_bars(bmp, first, second);
    textprintf_centre_ex(bmp, font_, w / 2, 20, COLOUR_CLOCK, -1, "%d", seconds_timer.load());
    textprintf_ex(bmp, font_, 20, 45, COLOUR_TEXT, -1, "%s", first->name);
    textprintf_right_ex(bmp, font_, w - 20, 45, COLOUR_TEXT, -1, "%s", second->name);
    textprintf_ex(bmp, font_, 20, h - 35, COLOUR_TEXT, -1, "%s", first->text);
    textprintf_right_ex(bmp, font_, w - 20, h - 35, COLOUR_TEXT, -1, "%s", second->text);
}

void draw_frame_the_long_way(BITMAP *bmp, FIGHTER *first, FIGHTER *second,
                             void (*draw_display)(BITMAP *, FIGHTER *, FIGHTER *))
{
    BITMAP *background = static_cast<BITMAP *>(data[DATA_BACKGROUND].dat);
    stretch_blit(background, bmp, 0, 0, background->w, background->h, 0, 0, SCREEN_W, SCREEN_H);
    draw_display(bmp, first, second);
    draw_fighter(bmp, second);
    draw_fighter(bmp, first);
    draw_explosion(bmp);
}

} // namespace

void apply_knockout_rule(ROUND_END *round_end, const FIGHTER *first, const FIGHTER *second,
                         int clock)
{
    // A separate flag, not a zero end, marks the rule as spent: a knock-out
    // at clock 3 sets the end to 0 and must not be moved by a later tick.
    if (!round_end->knocked_out && (first->health == 0 || second->health == 0)) {
        round_end->knocked_out = 1;
        round_end->end = clock - KO_SECONDS;
    }
}

void update_logic(FIGHTER *first, FIGHTER *second)
{
    update_fighter(first);
    update_fighter(second);
    play_sprite(first->sprite);
    play_sprite(second->sprite);
    update_explosion();
}

void draw_ui(BITMAP *bmp, FIGHTER *first, FIGHTER *second)
{
    const int w = SCREEN_W;
    const int h = SCREEN_H;
    FONT *font_ = static_cast<FONT *>(data[DATA_FONT].dat);
    draw_health_bars(bmp, first, second);
    // The clock is formatted here, on the stack: the library's own formatted
    // text calls allocate, and nothing may allocate per frame.
    char clock[16];
    std::snprintf(clock, sizeof clock, "%d", seconds_timer.load());
    textout_centre_ex(bmp, font_, clock, w / 2, 20, COLOUR_CLOCK, -1);
    textout_ex(bmp, font_, first->name, 20, 45, COLOUR_TEXT, -1);
    textout_right_ex(bmp, font_, second->name, w - 20, 45, COLOUR_TEXT, -1);
    textout_ex(bmp, font_, first->text, 20, h - 35, COLOUR_TEXT, -1);
    textout_right_ex(bmp, font_, second->text, w - 20, h - 35, COLOUR_TEXT, -1);
}

void draw_fighter(BITMAP *bmp, FIGHTER *fighter)
{
    SPRITE *s = fighter->sprite;
    if (!s->bmp || !fighter_buf)
        return;
    stretch_blit(s->bmp, fighter_buf, FRAME_SIZE * visible_frame(s), 0, FRAME_SIZE, FRAME_SIZE, 0,
                 0, s->w, s->h);
    draw_power(fighter_buf, fighter);
    if (fighter->facing)
        draw_sprite_h_flip(bmp, fighter_buf, s->x, s->y);
    else
        draw_sprite(bmp, fighter_buf, s->x, s->y);
}

void update_graphics(BITMAP *bmp, FIGHTER *first, FIGHTER *second)
{
    if (!pictures.ready || !writes_directly(bmp)) {
        draw_frame_the_long_way(bmp, first, second, draw_ui);
        return;
    }
    draw_background(bmp);
    draw_ui(bmp, first, second);
    draw_prepared_fighter(bmp, second);
    draw_prepared_fighter(bmp, first);
    draw_explosion(bmp);
}

void update_graphics_literal(BITMAP *bmp, FIGHTER *first, FIGHTER *second)
{
    draw_frame_the_long_way(bmp, first, second, draw_ui_formatted);
}

void keep_round_memory()
{
#if defined(__GLIBC__)
    // Large blocks come from the heap, not from mappings of their own, and
    // the heap is not trimmed below what a match uses.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void prepare_round_pictures(const FIGHTER *first, const FIGHTER *second)
{
    release_round_pictures();
    if (!fighter_buf || !data)
        return;
    const int w = fighter_buf->w;
    const int h = fighter_buf->h;
    pictures.w = w;
    pictures.h = h;

    BITMAP *background = static_cast<BITMAP *>(data[DATA_BACKGROUND].dat);
    pictures.background = create_bitmap(SCREEN_W, SCREEN_H);
    if (pictures.background) {
        stretch_blit(background, pictures.background, 0, 0, background->w, background->h, 0, 0,
                     SCREEN_W, SCREEN_H);
        pictures.background_source = background;
    }

    for (const FIGHTER *f : {first, second}) {
        const SPRITE *s = f->sprite;
        // A sprite of another size than the scratch picture is drawn the
        // long way, which is the only way that says what it looks like.
        if (!s->dat || s->w != w || s->h != h)
            continue;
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
            // Each frame stretched on its own into the scratch picture, as
            // the long way does every frame, then kept.
            for (int frame = 0; frame < frames; frame++) {
                stretch_blit(strip, fighter_buf, FRAME_SIZE * frame, 0, FRAME_SIZE, FRAME_SIZE, 0,
                             0, w, h);
                blit(fighter_buf, stretched, 0, 0, 0, h * frame, w, h);
            }
            PREPARED_STRIP &prepared = pictures.strips[pictures.num_strips++];
            prepared.strip = strip;
            prepared.frames = stretched;
            prepared.spans.assign(static_cast<std::size_t>(2) * h * frames, 0);
            measure_rows(stretched->line, w, h * frames, prepared.spans.data());
        }
    }

    pictures.aura = create_bitmap(w, h * AURA_TURNS);
    if (pictures.aura)
        pictures.aura_spans.assign(static_cast<std::size_t>(2) * h * AURA_TURNS, 0);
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

void play_round(FIGHTER *first, FIGHTER *second)
{
    BITMAP *back = create_bitmap(SCREEN_W, SCREEN_H);
    if (!back)
        return;
    fighter_buf = create_bitmap(first->sprite->w, first->sprite->h);
    if (!fighter_buf) {
        destroy_bitmap(back);
        return;
    }
    prepare_round_pictures(first, second);
    install_interrupts();
    init_audio();
    init_power();

    ROUND_END round_end = round_end_at_start;
    while (seconds_timer > round_end.end) {
        while (logic_timer > 0) {
            poll_keyboard();
            update_logic(first, second);
            apply_knockout_rule(&round_end, first, second, seconds_timer);
            update_audio();
            logic_timer.fetch_sub(1);
        }
        if (key[KEY_ESC])
            break;
        update_graphics(back, first, second);
        blit(back, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    }

    end_power();
    end_audio();
    fade_out(2);
    remove_interrupts();
    release_round_pictures();
    destroy_bitmap(back);
    destroy_bitmap(fighter_buf);
    fighter_buf = nullptr;
}
