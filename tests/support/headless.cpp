// headless.cpp - see headless.h.
#include "headless.h"

#include "datafile.h"
#include "startup.h"
#include "zorvants.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// A null proc marks a free slot; fire_test_timers compares speed for exact equality.
struct TEST_TIMER {
    void (*proc)(void);
    long speed;
};

// The callbacks the library has handed the test timer driver.
std::mutex test_timers_lock;
std::array<TEST_TIMER, 8> test_timers{};
TIMER_DRIVER test_timer_driver;

int install_test_int(void (*proc)(void), long speed)
{
    // The table is shared by whatever threads install, remove or fire timers, so each of them
    // takes this lock first.
    std::lock_guard<std::mutex> hold(test_timers_lock);
    for (TEST_TIMER &t : test_timers)
        if (!t.proc || t.proc == proc) {
            t = {proc, speed};
            return 0;
        }
    // With no slot to take, the caller gets a nonzero result, the library's sign that a timer was
    // not installed.
    return -1;
}

void remove_test_int(void (*proc)(void))
{
    std::lock_guard<std::mutex> hold(test_timers_lock);
    for (TEST_TIMER &t : test_timers)
        if (t.proc == proc)
            t = {};
}

} // namespace

void start_headless_allegro()
{
    // The function returns nothing, so a failed start ends the whole test program here.
    if (!start_headless_library())
        std::abort();
}

void install_test_timer()
{
    start_headless_allegro();
    // Detaches the record before it is wiped below, and empties the slots so that no callback of
    // an earlier test survives.
    remove_test_timer();
    // The library gives install_int_ex and remove_int to a driver that has
    // its own; nothing else of the record is used.
    std::memset(&test_timer_driver, 0, sizeof test_timer_driver);
    test_timer_driver.name = test_timer_driver.desc = test_timer_driver.ascii_name = "test timer";
    test_timer_driver.install_int = install_test_int;
    test_timer_driver.remove_int = remove_test_int;
    timer_driver = &test_timer_driver;
}

void remove_test_timer()
{
    // A driver other than the test one is left in place.
    if (timer_driver == &test_timer_driver)
        timer_driver = nullptr;
    std::lock_guard<std::mutex> hold(test_timers_lock);
    test_timers.fill({});
}

int fire_test_timers(long speed)
{
    // Copied out first: a callback may install or remove timers itself.
    std::array<TEST_TIMER, 8> due;
    {
        // The lock ends with this block: std::mutex is not recursive, so a callback that installed
        // a timer under it would deadlock. A timer removed during the pass is still called from
        // the copy.
        std::lock_guard<std::mutex> hold(test_timers_lock);
        due = test_timers;
    }
    int fired = 0;
    for (const TEST_TIMER &t : due)
        if (t.proc && t.speed == speed) {
            t.proc();
            fired++;
        }
    return fired;
}

void make_test_palette(PALETTE pal)
{
    // Components stay within 0 to 63. Red repeats every 64 entries and green tells the repeats
    // apart: index 1 gives 1, 0, 7 and index 65 gives 1, 16, 7.
    for (int i = 0; i < PAL_SIZE; i++) {
        pal[i].r = (unsigned char)(i & 63);
        pal[i].g = (unsigned char)((i >> 2) & 63);
        pal[i].b = (unsigned char)((i * 7) & 63);
        pal[i].filler = 0;
    }
}

BITMAP *make_test_strip(int frames, int first_colour)
{
    BITMAP *strip = create_bitmap_ex(8, FRAME_SIZE * frames, FRAME_SIZE);
    if (!strip)
        return nullptr;
    // rectfill includes both corners, hence the - 1: frame f covers FRAME_SIZE columns and stops
    // just before frame f + 1.
    for (int f = 0; f < frames; f++)
        rectfill(strip, f * FRAME_SIZE, 0, f * FRAME_SIZE + FRAME_SIZE - 1, FRAME_SIZE - 1,
                 first_colour + f);
    return strip;
}

DATAFILE *make_test_character_datafile()
{
    DATAFILE *dat = static_cast<DATAFILE *>(std::calloc(NUM_ANIMS + 1, sizeof(DATAFILE)));
    for (int i = 0; i < NUM_ANIMS; i++) {
        dat[i].type = DAT_BITMAP;
        // Animation 0 starts at colour 1, animation 3 at 31, so colours of different animations
        // stay apart up to ten frames each.
        dat[i].dat = make_test_strip(anim_frames[i], 10 * i + 1);
        dat[i].size = 0;
        dat[i].prop = nullptr;
    }
    dat[NUM_ANIMS].type = DAT_END;
    return dat;
}

void free_test_datafile(DATAFILE *dat)
{
    if (!dat)
        return;
    for (int i = 0; dat[i].type != DAT_END; i++)
        if (dat[i].type == DAT_BITMAP)
            destroy_bitmap(static_cast<BITMAP *>(dat[i].dat));
    std::free(dat);
}

DATAFILE *make_test_data_dat(TEST_DATA_DAT *d, BITMAP *background, BITMAP *title)
{
    static_assert(sizeof d->objects / sizeof d->objects[0] == DATA_PALETTE + 2,
                  "the four objects of data.dat and the end marker");
    // The palette object points into d itself, so d must outlive every use of the returned
    // objects.
    make_test_palette(d->palette);
    std::memset(d->objects, 0, sizeof d->objects);
    d->objects[DATA_BACKGROUND] = {background, DAT_BITMAP, 0, nullptr};
    d->objects[DATA_FONT] = {font, DAT_FONT, 0, nullptr};
    d->objects[DATA_TITLE] = {title, DAT_BITMAP, 0, nullptr};
    d->objects[DATA_PALETTE] = {d->palette, DAT_PALETTE, sizeof(PALETTE), nullptr};
    d->objects[DATA_PALETTE + 1].type = DAT_END;
    return d->objects;
}
