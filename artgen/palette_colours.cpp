// palette_colours.cpp - see palette_colours.h. Ramps run from a cool, dark shadow through the
// material's own colour to a warm highlight, the way the sprites are lit.
#include "palette_colours.h"

#include <array>

namespace {

struct Rgb {
    int r, g, b;
};

// One material: where its ramp sits and three stops (shadow, body, light)
// that the shades are spread over.
struct RampDef {
    int first;
    int shades;
    Rgb dark, mid, light;
};

constexpr std::array<RampDef, NUM_MATERIALS> ramps = {{
    {16, 8, {66, 30, 46}, {206, 134, 112}, {255, 230, 206}},  // MAT_SKIN_PALE
    {24, 8, {46, 22, 22}, {168, 100, 62}, {246, 196, 144}},   // MAT_SKIN_TAN
    {34, 8, {40, 4, 22}, {176, 28, 44}, {255, 130, 96}},      // MAT_HAIR_RED
    {42, 8, {70, 46, 22}, {208, 170, 72}, {255, 250, 196}},   // MAT_HAIR_BLOND
    {59, 8, {6, 34, 44}, {22, 142, 122}, {160, 244, 206}},    // MAT_JADE
    {67, 8, {70, 38, 8}, {214, 152, 34}, {255, 244, 160}},    // MAT_GOLD
    {81, 8, {12, 10, 32}, {46, 46, 106}, {124, 136, 206}},    // MAT_INDIGO
    {89, 8, {24, 8, 42}, {104, 40, 146}, {206, 156, 244}},    // MAT_PURPLE
    {97, 8, {20, 24, 38}, {92, 102, 126}, {214, 222, 240}},   // MAT_STEEL
    {105, 8, {30, 14, 10}, {116, 62, 32}, {208, 148, 94}},    // MAT_LEATHER
    {51, 7, {92, 80, 84}, {194, 184, 168}, {252, 250, 238}},  // MAT_WRAPS
    {113, 8, {14, 12, 18}, {54, 48, 60}, {136, 126, 138}},    // MAT_CHARCOAL
    {121, 16, {6, 6, 28}, {96, 36, 112}, {252, 168, 96}},     // MAT_SKY
    {137, 8, {34, 20, 64}, {92, 54, 118}, {176, 112, 158}},   // MAT_MOUNTAIN
    {145, 8, {26, 22, 34}, {104, 92, 98}, {200, 186, 170}},   // MAT_STONE
    {153, 8, {40, 8, 14}, {156, 32, 32}, {246, 118, 76}},     // MAT_LACQUER
    {161, 8, {10, 14, 24}, {32, 64, 76}, {96, 150, 148}},     // MAT_ROOF
    {169, 8, {6, 14, 16}, {22, 54, 42}, {82, 122, 76}},       // MAT_FOLIAGE
    {177, 8, {22, 16, 22}, {112, 80, 70}, {216, 174, 132}},   // MAT_FLOOR
    {185, 8, {96, 22, 12}, {236, 112, 40}, {255, 236, 156}},  // MAT_LANTERN
    {193, 8, {120, 88, 60}, {228, 206, 160}, {255, 252, 234}}, // MAT_CREAM
    {201, 8, {112, 90, 128}, {222, 204, 204}, {255, 252, 238}}, // MAT_MOON
    {209, 16, {18, 18, 22}, {120, 120, 128}, {234, 234, 240}}, // MAT_GREY
}};

struct Fixed {
    int index;
    Rgb colour;
};

// The colours with a fixed meaning in the game, chosen for WCAG's 4.5:1 text
// contrast. The menu background carries black text (the footer, and entries
// in a blue-black) and the highlighted entry in a warm white: only a teal
// within a hair of luminance 0.18 holds 4.5:1 against both ends, so it sits
// there. The clock and bar back are a bright orange-red that reads on the
// dark sky.
constexpr std::array<Fixed, 20> fixed_colours = {{
    {COLOUR_BLACK, {0, 0, 0}},
    {1, {156, 16, 10}},
    {2, {184, 26, 14}},
    {3, {206, 40, 22}},
    {4, {226, 66, 16}},
    {5, {240, 96, 16}},
    {6, {250, 126, 20}},
    {7, {255, 156, 30}},
    {8, {255, 186, 50}},
    {9, {255, 212, 92}},
    {10, {255, 236, 152}},
    {COLOUR_AURA_TRUNK, {255, 255, 232}},
    {COLOUR_ART_OUTLINE, {22, 12, 26}},
    {COLOUR_EYE_WHITE, {250, 250, 246}},
    {COLOUR_MOUTH, {112, 28, 40}},
    {COLOUR_LIP, {196, 84, 92}},
    {COLOUR_MENU_BACKGROUND, {62, 126, 146}},
    {COLOUR_MENU_ENTRY, {0, 0, 14}},
    {COLOUR_HUD_RED, {250, 80, 52}},
    {COLOUR_HEALTH, {252, 198, 24}},
}};

// Names, shouts, the highlighted entry, the title card and the hit burst.
constexpr Rgb bright_colour = {255, 255, 236};

// No two ramps share an index, and none covers a fixed colour.
constexpr bool layout_ok()
{
    std::array<int, PAL_SIZE> used{};
    for (const Fixed &f : fixed_colours)
        used[f.index]++;
    used[COLOUR_BRIGHT]++;
    for (const RampDef &r : ramps) {
        if (r.first < 0 || r.first + r.shades > PAL_SIZE)
            return false;
        for (int i = r.first; i < r.first + r.shades; i++)
            used[i]++;
    }
    for (int u : used)
        if (u > 1)
            return false;
    return true;
}
static_assert(layout_ok(), "palette ramps overlap each other or a fixed colour");

int mix(int a, int b, int t, int span)
{
    return a + (b - a) * t / span;
}

void put(PALETTE pal, int index, Rgb c)
{
    // Round to the 6-bit VGA range.
    pal[index].r = (unsigned char)((c.r * 63 + 127) / 255);
    pal[index].g = (unsigned char)((c.g * 63 + 127) / 255);
    pal[index].b = (unsigned char)((c.b * 63 + 127) / 255);
    pal[index].filler = 0;
}

} // namespace

Ramp material_ramp(int material)
{
    return {ramps[material].first, ramps[material].shades};
}

int shade_of(int material, int shade)
{
    const RampDef &r = ramps[material];
    if (shade < 0)
        shade = 0;
    if (shade > r.shades - 1)
        shade = r.shades - 1;
    return r.first + shade;
}

void build_palette(PALETTE pal)
{
    for (int i = 0; i < PAL_SIZE; i++)
        put(pal, i, {0, 0, 0});
    for (const Fixed &f : fixed_colours)
        put(pal, f.index, f.colour);
    put(pal, COLOUR_BRIGHT, bright_colour);
    for (const RampDef &r : ramps) {
        // The first half of the shades climbs from dark to mid, the rest
        // from mid to light, so the body colour sits in the middle.
        const int half = (r.shades - 1) / 2;
        for (int s = 0; s < r.shades; s++) {
            Rgb c;
            if (s <= half) {
                c = {mix(r.dark.r, r.mid.r, s, half), mix(r.dark.g, r.mid.g, s, half),
                     mix(r.dark.b, r.mid.b, s, half)};
            } else {
                const int span = r.shades - 1 - half;
                c = {mix(r.mid.r, r.light.r, s - half, span), mix(r.mid.g, r.light.g, s - half, span),
                     mix(r.mid.b, r.light.b, s - half, span)};
            }
            put(pal, r.first + s, c);
        }
    }
}
