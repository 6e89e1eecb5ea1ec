// contact_sheet.cpp - loads the three generated datafiles as the game loads
// them and lays every object out on one PNG: all frames of both fighters'
// strips, the stage, the title banner, the font and the palette, plus the
// menu and three moments of a round drawn by the game's own drawing code, so
// the art can be judged as the player will see it. A last row puts each
// fighter's striking frames against the other fighter as far away as a blow
// still lands, so a reader sees at a glance that a landing blow touches.
//
//   zorvants_contact_sheet DATA_DIR SHEET_PNG
#include "art.h"
#include "datafile.h"
#include "display.h"
#include "match.h"
#include "menu.h"
#include "palette_colours.h"
#include "png_writer.h"
#include "startup.h"
#include "timers.h"
#include "zorvants.h"

#include <allegro.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int margin = 16, gap = 6, label_w = 96, header_h = 34;
constexpr int column_w = label_w + 6 * (FRAME_SIZE + gap);
constexpr int screen_w = WINDOW_W, screen_h = WINDOW_H;
constexpr int sheet_w = 2 * margin + 2 * column_w + 24;
constexpr int strips_h = NUM_ANIMS * (FRAME_SIZE + gap);
constexpr int panels_y = margin + header_h + strips_h + 24;
constexpr int contact_w = 480, contact_h = 250;
constexpr int contacts_y = panels_y + 2 * (header_h + screen_h + 24);
constexpr int sheet_h = contacts_y + header_h + contact_h + margin;
static_assert(3 * screen_w + 2 * 24 <= sheet_w - 2 * margin, "three screens fit side by side");
static_assert(4 * contact_w + 3 * 24 <= sheet_w - 2 * margin, "four contact pairs fit side by side");

// Both fighters stand on the ground line at y 200 in 200x200 sprites. A
// strike box spans the striker's sprite and a body box the half of the
// defender's away from the striker, so the boxes of a standing pair still
// meet when their sprites are half a sprite apart.
constexpr int sprite_size = 200, ground_y = 200;
constexpr int farthest_landing = sprite_size / 2;

const int backdrop = shade_of(MAT_GREY, 10);
const int cell_back = shade_of(MAT_GREY, 12);
const int tick = shade_of(MAT_GREY, 5);
const int ink = shade_of(MAT_GREY, 1);

FONT *text_font() { return static_cast<FONT *>(data[DATA_FONT].dat); }

void draw_strip_row(BITMAP *sheet, FONT *f, BITMAP *strip, int frames, int x, int y, const char *label)
{
    textout_ex(sheet, f, label, x, y + FRAME_SIZE / 2 - text_height(f) / 2, ink, -1);
    for (int i = 0; i < frames; i++) {
        const int cx = x + label_w + i * (FRAME_SIZE + gap);
        rectfill(sheet, cx, y, cx + FRAME_SIZE - 1, y + FRAME_SIZE - 1, cell_back);
        // Marks at the middle of the cell: the body's half ends there.
        vline(sheet, cx + FRAME_SIZE / 2, y, y + 6, tick);
        vline(sheet, cx + FRAME_SIZE / 2, y + FRAME_SIZE - 7, y + FRAME_SIZE - 1, tick);
        masked_blit(strip, sheet, i * FRAME_SIZE, 0, cx, y, FRAME_SIZE, FRAME_SIZE);
    }
}

void draw_character(BITMAP *sheet, FONT *f, DATAFILE *dat, const char *name, int x)
{
    textout_ex(sheet, f, name, x, margin, ink, -1);
    for (int anim = 0; anim < NUM_ANIMS; anim++)
        draw_strip_row(sheet, f, static_cast<BITMAP *>(dat[anim].dat), anim_frames[anim], x,
                       margin + header_h + anim * (FRAME_SIZE + gap), strip_names[anim]);
}

// A fighter as a round would hold it: the frame of one of its strips, where
// it stands, and what the display shows of it.
void pose(FIGHTER *f, int anim, int frame, int x, bool facing_left, int health = 100,
          const char *shout = "")
{
    SPRITE *s = f->sprite;
    s->anim = anim;
    s->bmp = static_cast<BITMAP *>(s->dat[anim].dat);
    s->frame = frame;
    s->x = x;
    s->y = ground_y;
    f->facing = facing_left;
    f->health = health;
    f->text = shout;
}

// One moment of a round, drawn as the game draws its frames.
struct Moment {
    int vexia_anim, vexia_frame, vexia_x, vexia_health;
    const char *vexia_shout;
    int quillane_anim, quillane_frame, quillane_x, quillane_health;
    const char *quillane_shout;
    int clock;
};

void draw_round_moment(BITMAP *bmp, const Moment &m)
{
    pose(&vexia, m.vexia_anim, m.vexia_frame, m.vexia_x, false, m.vexia_health, m.vexia_shout);
    pose(&quillane, m.quillane_anim, m.quillane_frame, m.quillane_x, true, m.quillane_health,
         m.quillane_shout);
    seconds_timer = m.clock;
    update_graphics(bmp, &vexia, &quillane);
}

void draw_font_and_palette(BITMAP *bmp)
{
    FONT *f = text_font();
    BITMAP *bg = static_cast<BITMAP *>(data[DATA_BACKGROUND].dat);
    BITMAP *title = static_cast<BITMAP *>(data[DATA_TITLE].dat);
    clear_to_color(bmp, backdrop);
    // The title banner on a checker, so its see-through parts show.
    for (int y = 0; y < title->h; y += 10)
        for (int x = 0; x < title->w; x += 10)
            rectfill(bmp, x, y, x + 9, y + 9, ((x + y) / 10) & 1 ? shade_of(MAT_GREY, 8) : shade_of(MAT_GREY, 11));
    draw_sprite(bmp, title, 0, 0);

    // Text in each of its colours on what it is drawn over in the game.
    const char *lines[] = {" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                           "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"};
    int y = title->h + 8;
    blit(bg, bmp, 0, 40, 0, y, screen_w, 48);
    textout_ex(bmp, f, lines[0], 4, y + 4, COLOUR_BRIGHT, -1);
    textout_ex(bmp, f, lines[1], 4, y + 26, COLOUR_HUD_RED, -1);
    y += 52;
    rectfill(bmp, 0, y, screen_w - 1, y + 47, COLOUR_MENU_BACKGROUND);
    textout_ex(bmp, f, lines[0], 4, y + 4, COLOUR_MENU_ENTRY, -1);
    textout_ex(bmp, f, lines[1], 4, y + 26, COLOUR_BLACK, -1);
    textout_ex(bmp, f, "[ Selected ]", 380, y + 26, COLOUR_BRIGHT, -1);
    y += 52;
    blit(bg, bmp, 0, 440, 0, y, screen_w, 40);
    textout_ex(bmp, f, "Hyper Fractal Attack!  You win", 4, y + 10, COLOUR_BRIGHT, -1);

    // The palette, sixteen to a row.
    const int cell = 8, px = screen_w - 16 * cell, py = y + 48;
    for (int i = 0; i < PAL_SIZE; i++)
        rectfill(bmp, px + (i % 16) * cell, py + (i / 16) * cell, px + (i % 16) * cell + cell - 2,
                 py + (i / 16) * cell + cell - 2, i);
}

// One fighter striking the other from as far as the blow still lands: the
// striker's striking frame against the defender's first idle frame, drawn
// as a round draws them, cropped round the pair. A tick over their heads
// marks the column where the two boxes meet.
void draw_contact(BITMAP *panel, FIGHTER *striker, FIGHTER *defender, int anim, bool striker_left)
{
    BITMAP *round_bmp = create_bitmap_ex(8, screen_w, screen_h);
    BITMAP *bg = static_cast<BITMAP *>(data[DATA_BACKGROUND].dat);
    stretch_blit(bg, round_bmp, 0, 0, bg->w, bg->h, 0, 0, screen_w, screen_h);
    const int left_x = (screen_w - sprite_size - farthest_landing) / 2;
    const int right_x = left_x + farthest_landing;
    constexpr int striking_frame = 3;
    const int striker_x = striker_left ? left_x : right_x, defender_x = striker_left ? right_x : left_x;
    pose(defender, ANIM_IDLE, 0, defender_x, striker_left);
    pose(striker, anim, striking_frame, striker_x, !striker_left);
    draw_fighter(round_bmp, defender);
    draw_fighter(round_bmp, striker);
    const int meet = striker_left ? striker_x + sprite_size : striker_x;
    const int top = ground_y - 10;
    vline(round_bmp, meet, top - 12, top, COLOUR_BRIGHT);
    const int crop_x = (screen_w - contact_w) / 2, crop_y = top - 24;
    blit(round_bmp, panel, crop_x, crop_y, 0, 0, contact_w, contact_h);
    destroy_bitmap(round_bmp);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_DIR SHEET_PNG\n", argv[0]);
        return 2;
    }
    if (!start_headless_library())
        return 1;
    // The game reads its datafiles by name from the working folder.
    const std::string sheet_path = std::filesystem::absolute(argv[2]).string();
    std::error_code ec;
    std::filesystem::current_path(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "contact sheet: cannot enter %s\n", argv[1]);
        return 1;
    }
    data = load_game_datafile(datafile_names[DATAFILE_GAME]);
    if (!data || !set_up_match(MODE_TWO_PLAYERS)) {
        std::fprintf(stderr, "contact sheet: cannot load the datafiles in %s\n", argv[1]);
        end_match();
        return 1;
    }
    if (!create_fighter_buf(&vexia)) {
        std::fprintf(stderr, "contact sheet: not enough memory\n");
        end_match();
        return 1;
    }
    RGB *pal = static_cast<RGB *>(data[DATA_PALETTE].dat);
    FONT *f = text_font();

    BITMAP *sheet = create_bitmap_ex(8, sheet_w, sheet_h);
    clear_to_color(sheet, backdrop);
    draw_character(sheet, f, vexia.sprite->dat, vexia.name, margin);
    draw_character(sheet, f, quillane.sprite->dat, quillane.name, margin + column_w + 24);

    const Moment start = {ANIM_IDLE, 0, 50, 100, "", ANIM_IDLE, 0, 300, 100, "", 60};
    // The punch has just landed from as far as it reaches: Quillane, struck,
    // has been knocked back one step.
    const Moment blow = {ANIM_PUNCH, 3, 195, 100, "Vexia punch!", ANIM_HIT, 0, 300, 72, "Awww!!", 41};
    const Moment knock_out = {ANIM_IDLE, 2, 120, 35, "You win", ANIM_KO, 0, 330, 0, "You lose", 12};
    struct Panel {
        const char *label;
        void (*draw)(BITMAP *, const Moment *);
        const Moment *moment;
    };
    const Panel panels[2][3] = {
        {{"Stage (object 0)",
          [](BITMAP *b, const Moment *) {
              blit(static_cast<BITMAP *>(data[DATA_BACKGROUND].dat), b, 0, 0, 0, 0, screen_w, screen_h);
          },
          nullptr},
         {"Round start, as the game draws it", [](BITMAP *b, const Moment *m) { draw_round_moment(b, *m); },
          &start},
         {"Menu", [](BITMAP *b, const Moment *) { draw_menu(b, MODE_PLAYER_VS_VEXIA); }, nullptr}},
        {{"Title (object 2), font (object 1), palette (object 3)",
          [](BITMAP *b, const Moment *) { draw_font_and_palette(b); }, nullptr},
         {"A punch lands", [](BITMAP *b, const Moment *m) { draw_round_moment(b, *m); }, &blow},
         {"Knock-out", [](BITMAP *b, const Moment *m) { draw_round_moment(b, *m); }, &knock_out}},
    };
    BITMAP *panel = create_bitmap_ex(8, screen_w, screen_h);
    for (int row = 0; row < 2; row++) {
        const int y = panels_y + row * (header_h + screen_h + 24);
        for (int col = 0; col < 3; col++) {
            const Panel &p = panels[row][col];
            const int x = margin + col * (screen_w + 24);
            textout_ex(sheet, f, p.label, x, y, ink, -1);
            p.draw(panel, p.moment);
            blit(panel, sheet, 0, 0, x, y + header_h, screen_w, screen_h);
        }
    }

    struct Contact {
        const char *label;
        FIGHTER *striker, *defender;
        int anim;
        bool striker_left;
    };
    const Contact contacts[] = {
        {"Vexia's punch lands, 100 apart", &vexia, &quillane, ANIM_PUNCH, true},
        {"Vexia's kick lands, 100 apart", &vexia, &quillane, ANIM_KICK, true},
        {"Quillane's punch lands, 100 apart", &quillane, &vexia, ANIM_PUNCH, false},
        {"Quillane's kick lands, 100 apart", &quillane, &vexia, ANIM_KICK, false},
    };
    BITMAP *contact = create_bitmap_ex(8, contact_w, contact_h);
    for (int i = 0; i < 4; i++) {
        const Contact &c = contacts[i];
        const int x = margin + i * (contact_w + 24);
        textout_ex(sheet, f, c.label, x, contacts_y, ink, -1);
        draw_contact(contact, c.striker, c.defender, c.anim, c.striker_left);
        blit(contact, sheet, 0, 0, x, contacts_y + header_h, contact_w, contact_h);
    }
    destroy_bitmap(contact);

    const int ok = save_png(sheet_path.c_str(), sheet, pal);
    if (!ok)
        std::fprintf(stderr, "contact sheet: cannot write %s\n", sheet_path.c_str());
    destroy_bitmap(panel);
    destroy_bitmap(sheet);
    destroy_fighter_buf();
    end_match();
    unload_datafile(data);
    data = nullptr;
    allegro_exit();
    return ok ? 0 : 1;
}
END_OF_MAIN()
