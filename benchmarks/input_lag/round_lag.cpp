// round_lag.cpp - Vexia's punch in a "[ 2 Players ]" round until the first
// picture of her outside those she shows standing still. Her pictures are
// learned by watching her stand and punch.
#include "input_lag.h"

#include <algorithm>
#include <cstdio>

namespace {

struct FIGHTER_VIEW {
    Rect region;
    std::unordered_set<std::size_t> idle; // every picture of her standing still
    double round_start = 0;
};

// Every picture of the region over a few seconds without a key, until none
// new has come for a while: what standing still looks like.
std::unordered_set<std::size_t> learn_idle(const Rect &region)
{
    watch(region);
    std::unordered_set<std::size_t> idle = {last().hash};
    const double start = now_ms();
    double newest = start;
    Picture p;
    while (now_ms() < start + 12000 && (now_ms() < start + 3000 || now_ms() < newest + 1500)) {
        if (next_picture(now_ms() + 100, &p) && idle.insert(p.hash).second)
            newest = seen_ms(p);
    }
    return idle;
}

// The pixels that change when Vexia punches and never while everyone stands:
// those that change within WATCH_MS of the press in each of a few punches (a
// clock second that happens to turn during one drops out). The fighter's
// region is their box, with a margin.
Rect learn_fighter_region(XKeySym punch)
{
    const Rect all = whole_window();
    watch(all);
    // What changes while nobody presses anything.
    std::vector<bool> varies(std::size_t(all.w) * all.h, false);
    const Picture still = last();
    Picture p;
    const double end = now_ms() + 3000;
    while (next_picture(end, &p))
        for (std::size_t i = 0; i < varies.size(); i++)
            varies[i] = varies[i] || p.image.px[i] != still.image.px[i];

    std::vector<bool> punched(varies.size(), true);
    for (int trial = 0; trial < 3; trial++) {
        sleep_ms(1000);
        watch(all);
        const Picture before = last();
        const double start = press(punch);
        std::vector<bool> changed(varies.size(), false);
        bool found = false;
        while (next_picture(start + WATCH_MS, &p))
            for (std::size_t i = 0; i < varies.size(); i++)
                if (p.image.px[i] != before.image.px[i] && !varies[i])
                    changed[i] = found = true;
        release(punch);
        if (!found)
            fail("a punch changed nothing in the window");
        for (std::size_t i = 0; i < varies.size(); i++)
            punched[i] = punched[i] && changed[i];
    }
    const Rect region = bounding_box(punched, all.w, all.h, 8);
    if (region.w == 0)
        fail("found no pixels that every punch changes");
    sleep_ms(1000);
    return region;
}

// A round of "[ 2 Players ]" from the menu (on its first entry); one
// punch first, so that her shout is already on the screen when her standing
// pictures are learned.
void start_round(MENU *menu, FIGHTER_VIEW *view, XKeySym punch, bool learn_region)
{
    choose_entry(menu, 0);
    view->round_start = now_ms();
    sleep_ms(1500);
    press(punch);
    sleep_ms(100);
    release(punch);
    sleep_ms(1500);
    if (learn_region)
        view->region = learn_fighter_region(punch);
    view->idle = learn_idle(view->region);
    if (learn_region)
        std::printf("round: Vexia watched in %dx%d px at (%d, %d), %zu pictures of her standing\n",
                    view->region.w, view->region.h, view->region.x, view->region.y,
                    view->idle.size());
}

// Escape, and back at the menu's first entry.
void leave_round(MENU *menu)
{
    press(XK_Escape);
    sleep_ms(100);
    release(XK_Escape);
    watch(menu->region);
    const double end = now_ms() + 15000;
    Picture p;
    while (last().hash != menu->entries[0])
        if (!next_picture(end, &p))
            fail("Escape did not lead back to the menu");
    menu->entry = 0;
}

// Waits until the region has shown only standing pictures for `calm_ms`.
void wait_idle(const FIGHTER_VIEW &view, double calm_ms)
{
    const double give_up = now_ms() + 10000;
    double calm_since = view.idle.count(last().hash) ? now_ms() : -1;
    for (;;) {
        const double now = now_ms();
        if (calm_since >= 0 && now >= calm_since + calm_ms)
            return;
        if (now >= give_up)
            fail("Vexia did not come back to standing still");
        Picture p;
        if (next_picture(calm_since >= 0 ? std::min(calm_since + calm_ms, give_up) : give_up, &p)) {
            if (!view.idle.count(p.hash))
                calm_since = -1;
            else if (calm_since < 0)
                calm_since = seen_ms(p);
        }
    }
}

} // namespace

SAMPLES measure_round(MENU *menu, int presses, XKeySym punch, std::mt19937_64 &random)
{
    SAMPLES s;
    FIGHTER_VIEW view;
    start_round(menu, &view, punch, true);
    const std::vector<bool> trials = shuffled_trials(presses, random);
    for (std::size_t trial = 0; trial < trials.size();) {
        const bool is_press = trials[trial];
        if (now_ms() > view.round_start + ROUND_BUDGET_MS) {
            leave_round(menu);
            start_round(menu, &view, punch, false);
        }
        watch(view.region);
        wait_idle(view, 300);
        sleep_ms(random_wait(random));
        if (!catch_up([&](std::size_t hash) { return view.idle.count(hash) > 0; })) {
            // She showed a picture never seen standing, unpressed: wait for
            // calm again, and count it, as a control would.
            if (++s.unprompted > 50)
                fail("Vexia keeps showing pictures never seen while she stood");
            continue;
        }
        bool timed = false;
        const double start = begin_trial(is_press, punch, &trial, &s, &timed);
        const double end = start + WATCH_MS;
        Picture p;
        bool reacted = false;
        while (!reacted && next_picture(end, &p))
            reacted = !view.idle.count(p.hash);
        if (is_press) {
            release(punch);
            if (!timed)
                continue;
            if (reacted)
                s.ms.push_back(seen_ms(p) - start);
            else
                s.missed++;
        } else {
            s.controls++;
            if (reacted)
                s.controls_moved++;
        }
    }
    leave_round(menu);
    return s;
}

