// menu_lag.cpp - Down at the menu until the next entry shows highlighted.
// The menu's pictures are learned by stepping through it.
#include "input_lag.h"

// Finds the pixels that tell the entries apart by stepping Down through one full lap. The whole
// window has to be watched first, since the region is known only once the pictures can be
// compared. The lap ends where it began, so entries[0] is the entry that was highlighted at the
// start.
MENU learn_menu()
{
    const Rect all = whole_window();
    watch(all);
    std::vector<Picture> pictures = {wait_still(1000, 30000, "at the menu")};
    for (;;) {
        if (!press_until_change(XK_Down, 2000))
            fail("Down did not change the menu");
        const Picture p = wait_still(300, 5000, "after Down in the menu");
        // The picture that closes the lap is compared but not stored, which leaves one picture for
        // each entry. Up to 16 entries pass; storing a 17th picture gives up.
        if (p.image.px == pictures.front().image.px)
            break;
        pictures.push_back(p);
        if (pictures.size() > 16)
            fail("the menu did not come round to its first entry");
    }
    std::vector<bool> moved(std::size_t(all.w) * all.h, false);
    // Comparing with the first picture alone is enough: a pixel that differs between two later
    // pictures must differ from the first in at least one of them.
    for (const Picture &p : pictures)
        for (std::size_t i = 0; i < moved.size(); i++)
            moved[i] = moved[i] || p.image.px[i] != pictures.front().image.px[i];
    MENU menu;
    menu.region = bounding_box(moved, all.w, all.h, 0);
    if (menu.region.w == 0 || pictures.size() < 2)
        fail("the menu shows no highlight that moves");
    watch(menu.region);
    for (std::size_t i = 0; i < pictures.size(); i++) {
        // Read each entry's picture of the region off the whole window.
        Image cut;
        cut.w = menu.region.w;
        cut.h = menu.region.h;
        for (int y = 0; y < menu.region.h; y++)
            for (int x = 0; x < menu.region.w; x++)
                cut.px.push_back(pictures[i].image.pixel(menu.region.x + x, menu.region.y + y));
        menu.entries.push_back(picture_hash(cut));
    }
    // Also proves that a hash worked out from a cut equals the one the watcher gives for the same
    // region; the measurements compare the two kinds.
    if (last().hash != menu.entries[0])
        fail("the menu is not back on its first entry");
    return menu;
}

// Gives -1 for a picture that was not learned, which callers use to tell a strange picture from a
// known entry.
static int entry_shown(const MENU &menu, std::size_t hash)
{
    for (std::size_t i = 0; i < menu.entries.size(); i++)
        if (menu.entries[i] == hash)
            return int(i);
    return -1;
}

// Each trial starts from a still menu on a known entry and ends by reading the entry from the
// screen again. The loop header does not step `trial`: begin_trial gets its address, and nothing
// else here moves it on.
SAMPLES measure_menu(MENU *menu, int presses, std::mt19937_64 &random)
{
    SAMPLES s;
    watch(menu->region);
    const std::vector<bool> trials = shuffled_trials(presses, random);
    for (std::size_t trial = 0; trial < trials.size();) {
        const bool is_press = trials[trial];
        wait_still(100, 5000, "at the menu");
        if (entry_shown(*menu, last().hash) != menu->entry)
            fail("the menu shows an entry it should not");
        sleep_ms(random_wait(random));
        // A change during the random wait would otherwise be taken for the answer to the press
        // that follows.
        if (!catch_up([&](std::size_t hash) { return entry_shown(*menu, hash) == menu->entry; }))
            fail("the menu changed with no key pressed");
        // Wraps round: with 4 entries, 3 is followed by (3 + 1) % 4 = 0.
        const int next = (menu->entry + 1) % int(menu->entries.size());
        bool timed = false;
        const double start = begin_trial(is_press, XK_Down, &trial, &s, &timed);
        const double end = start + WATCH_MS;
        Picture p;
        bool reacted = false;
        while (next_picture(end, &p)) {
            const int shown = entry_shown(*menu, p.hash);
            // A press that begin_trial leaves untimed is still followed to its picture, but adds
            // neither a sample nor a miss.
            if (is_press && shown == next) {
                if (timed)
                    s.ms.push_back(seen_ms(p) - start);
                reacted = true;
                break;
            }
            // For a control the first change of any kind counts as a reaction. After a press, a
            // picture other than the next entry's only adds to `strange`, and the wait goes on.
            if (!is_press) {
                s.controls_moved++;
                break;
            }
            s.strange++;
        }
        if (is_press) {
            release(XK_Down);
            if (!reacted && timed)
                s.missed++;
            menu->entry = next;
        } else {
            s.controls++;
        }
        // A missed press may still move the highlight, late: a starved game
        // must not answer it during the next trial.
        wait_still(reacted || !is_press ? 100 : 1000, 5000, "after a press in the menu");
        const int shown = entry_shown(*menu, last().hash);
        if (shown < 0)
            fail("the menu shows a picture never seen in learning");
        menu->entry = shown;
    }
    return s;
}

// `entry` must be an index among the learned entries, and menu->entry must match the screen on the
// way in.
void choose_entry(MENU *menu, int entry)
{
    watch(menu->region);
    while (menu->entry != entry) {
        if (!press_until_change(XK_Down, 2000))
            fail("Down did not move the menu");
        wait_still(100, 5000, "after Down in the menu");
        menu->entry = entry_shown(*menu, last().hash);
        if (menu->entry < 0)
            fail("the menu shows a picture never seen in learning");
    }
    // This waits only for the first change in the menu's region, not for a round to be ready, so
    // callers sleep before they go on.
    if (!press_until_change(XK_Return, 5000))
        fail("Enter did not leave the menu");
}

