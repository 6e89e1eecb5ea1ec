// test_rollback.cpp - a round that can be rewound: its ticks run from
// records as from keys, every tick rolled back and run again gives the same
// ticks (and the check that says so catches each piece of state a save
// could leave out), a frame put back is the frame as it was, the checksum
// reads every field, and an online match starts alike whatever was played
// before it.
#include "built_art_fixture.h"
#include "audio.h"
#include "character.h"
#include "headless_match.h"
#include "match.h"
#include "online_sim.h"
#include "power.h"
#include "round.h"
#include "sync_test.h"
#include "timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int ROUND_TICKS = 3600;

// Both sides' keys for every tick of a round, random from the seed.
std::vector<INPUT_RECORD> random_records(std::uint64_t seed)
{
    return make_random_records(seed, ROUND_TICKS);
}

// A piece of state that a save leaves out keeps, after a load, the value it
// had before the load: what each of these does to the state being loaded.
using LEAVE_OUT = TAMPER_LOAD;

class Rollback : public BuiltArtTest {
protected:
    void TearDown() override { finish(); }

    void finish()
    {
        if (started)
            end_round(&round);
        started = false;
        end_match();
    }

    void start(int mode, ROUND_VIEW view = round_unseen)
    {
        ASSERT_EQ(mode == MODE_TWO_PLAYERS ? set_up_online_match() : set_up_match(mode), 1);
        ASSERT_EQ(start_round(&round, &vexia, &quillane, ROUND_ONLINE, view), 1);
        started = true;
    }

    // The round from its start, each tick's checksum in turn, until it ends.
    std::vector<std::uint64_t> run_straight(const std::vector<INPUT_RECORD> &records,
                                            std::vector<ROUND_STATE> *states = nullptr)
    {
        std::vector<std::uint64_t> sums;
        ROUND_STATE state;
        for (int t = 0; t < ROUND_TICKS && round_goes_on(&round); t++) {
            run_round_tick(&round, records[t], 1);
            save_round(&round, &state);
            sums.push_back(checksum_round_state(state));
            if (states)
                states->push_back(state);
        }
        return sums;
    }

    // The same round with every tick followed by a rollback of 1 to 8 ticks
    // and those ticks run again, silent, the state loaded going through
    // `leave_out`. Returns the first tick whose checksum differs from the
    // straight run's, or -1.
    int run_rolling_back(const std::vector<INPUT_RECORD> &records,
                         const std::vector<std::uint64_t> &straight, LEAVE_OUT leave_out)
    {
        ROUND_STATE start;
        save_round(&round, &start);
        return run_round_rolling_back(&round, start, records, straight, 0, leave_out)
            .first_mismatch;
    }

    ROUND round{};
    bool started = false;
};

TEST_F(Rollback, RecordsDriveARoundAsTheRunnersKeyScriptsDo)
{
    // The same two key streams as a key script, played by the runner's
    // headless round, and as records: the same trace, tick for tick.
    const std::vector<INPUT_RECORD> records = random_records(3);
    const KEY_SCRIPT script = script_from_records(records);
    ASSERT_EQ(set_up_online_match(), 1);
    const ROUND_RESULT scripted = play_headless_round(&vexia, &quillane, &script, nullptr);
    end_match();

    start(MODE_TWO_PLAYERS);
    std::uint64_t trace = TRACE_START;
    ROUND_STATE state;
    while (round_goes_on(&round)) {
        run_round_tick(&round, records[round.ticks], 1);
        save_round(&round, &state);
        trace = trace_tick(trace, state);
    }
    EXPECT_EQ(round.ticks, scripted.ticks);
    EXPECT_EQ(trace, scripted.trace);
}

TEST_F(Rollback, EveryTickRolledBackAndRunAgainGivesTheSameTicks)
{
    // Two players (the online round), and the computer on either side or
    // both, whose choices read the clock and the random stream.
    for (int mode : {MODE_TWO_PLAYERS, MODE_PLAYER_VS_VEXIA, MODE_VEXIA_VS_QUILLANE}) {
        SCOPED_TRACE(fight_modes[mode].name);
        const std::vector<INPUT_RECORD> records = random_records(2);
        start(mode);
        ROUND_STATE first;
        save_round(&round, &first);
        std::vector<ROUND_STATE> states;
        const std::vector<std::uint64_t> straight = run_straight(records, &states);
        // What the round went through, so that every piece of state moved.
        int bursts = 0, auras = 0;
        for (const ROUND_STATE &s : states) {
            bursts += s.burst.active;
            auras += s.power_active;
        }
        EXPECT_GT(bursts, 0);
        EXPECT_GT(auras, 0);
        EXPECT_EQ(states.back().round_end.knocked_out, 1);

        load_round(&round, first);
        EXPECT_EQ(run_rolling_back(records, straight, nullptr), -1);
        finish();
    }
}

TEST_F(Rollback, ThatCheckCatchesEachPieceOfStateLeftOutOfTheSave)
{
    // Every piece a tick reads back. (A shout and the burst's projected
    // corners are left out of this table: each tick makes them afresh before
    // anything reads them, so only a frame drawn right after a load could
    // show them; AFramePutBackIsTheFrameAsItWas covers that.)
    struct Case {
        const char *piece;
        LEAVE_OUT leave_out;
    };
    const Case cases[] = {
        {"health", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[1].health = l.fighters[1].health; }},
        {"facing", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[0].facing = l.fighters[0].facing; }},
        {"fighter state", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[0].state = l.fighters[0].state; }},
        {"damage", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[0].damage = l.fighters[0].damage; }},
        {"special-move memory",
         [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[0].special_memory = l.fighters[0].special_memory; }},
        {"animation done", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[1].done = l.fighters[1].done; }},
        {"velocity", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[0].dx = l.fighters[0].dx; }},
        {"position", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[1].x = l.fighters[1].x; }},
        {"height", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[0].y = l.fighters[0].y; }},
        {"hit box", [](ROUND_STATE *s, const ROUND_STATE &l) {
             s->fighters[1].x1 = l.fighters[1].x1;
             s->fighters[1].x2 = l.fighters[1].x2;
         }},
        {"animation", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[0].anim = l.fighters[0].anim; }},
        {"frame", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[1].frame = l.fighters[1].frame; }},
        {"frame delay", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[0].delay = l.fighters[0].delay; }},
        {"strip shown", [](ROUND_STATE *s, const ROUND_STATE &l) { s->fighters[0].strip = l.fighters[0].strip; }},
        {"burst", [](ROUND_STATE *s, const ROUND_STATE &l) { s->burst = l.burst; }},
        {"aura switch", [](ROUND_STATE *s, const ROUND_STATE &l) { s->power_active = l.power_active; }},
        {"random stream", [](ROUND_STATE *s, const ROUND_STATE &l) { s->random = l.random; }},
        {"clock", [](ROUND_STATE *s, const ROUND_STATE &l) { s->clock = l.clock; }},
        {"ticks", [](ROUND_STATE *s, const ROUND_STATE &l) { s->ticks = l.ticks; }},
        {"knock-out rule", [](ROUND_STATE *s, const ROUND_STATE &l) { s->round_end = l.round_end; }},
    };
    const std::vector<INPUT_RECORD> records = random_records(2);
    start(MODE_TWO_PLAYERS);
    ROUND_STATE first;
    save_round(&round, &first);
    const std::vector<std::uint64_t> straight = run_straight(records);
    for (const Case &c : cases) {
        load_round(&round, first);
        EXPECT_NE(run_rolling_back(records, straight, c.leave_out), -1)
            << "a save without the " << c.piece << " passes the check";
    }
}

// The aura turns once per drawn frame: back to its first turn, still on or
// off, so that two drawings of one state show the same turn.
void restart_aura_turn()
{
    const int on = is_power_active();
    end_power();
    init_power();
    if (on)
        activate_power();
}

// Rows of `frame` that differ from `kept`.
int differing_rows(BITMAP *frame, BITMAP *kept)
{
    int rows = 0;
    for (int y = 0; y < frame->h; y++)
        rows += std::memcmp(frame->line[y], kept->line[y], frame->w) != 0;
    return rows;
}

TEST_F(Rollback, AFramePutBackIsTheFrameAsItWas)
{
    // A frame drawn after going back to a tick, one with a burst and one
    // with the aura, is the frame drawn at that tick the first time: the
    // strips shown and the burst's projection come back with the state.
    const std::vector<INPUT_RECORD> records = random_records(2);
    start(MODE_TWO_PLAYERS);
    std::vector<ROUND_STATE> states;
    run_straight(records, &states);
    finish();
    int with_burst = -1, with_aura = -1;
    for (int t = 0; t < static_cast<int>(states.size()); t++) {
        const bool special = states[t].fighters[0].state == STATE_SPECIAL ||
                             states[t].fighters[1].state == STATE_SPECIAL;
        if (with_burst < 0 && states[t].burst.active && states[t].burst.life < 20)
            with_burst = t;
        if (with_aura < 0 && states[t].power_active && special)
            with_aura = t;
    }
    ASSERT_GE(with_burst, 0);
    ASSERT_GE(with_aura, 0);

    for (int t : {with_burst, with_aura}) {
        SCOPED_TRACE(t);
        start(MODE_TWO_PLAYERS, round_kept);
        for (int u = 0; u <= t; u++)
            run_round_tick(&round, records[u], 1);
        restart_aura_turn();
        BITMAP *frame = draw_round_frame(&round);
        ASSERT_NE(frame, nullptr);
        BITMAP *kept = create_bitmap(frame->w, frame->h);
        blit(frame, kept, 0, 0, 0, 0, frame->w, frame->h);
        ROUND_STATE saved;
        save_round(&round, &saved);
        for (int u = t + 1; u < t + 12; u++)
            run_round_tick(&round, records[u], 1);
        draw_round_frame(&round);
        load_round(&round, saved);
        restart_aura_turn();
        EXPECT_EQ(differing_rows(draw_round_frame(&round), kept), 0);
        destroy_bitmap(kept);
        finish();
    }
}

TEST_F(Rollback, TheChecksumReadsEveryFieldAndNothingElse)
{
    const std::vector<INPUT_RECORD> records = random_records(2);
    start(MODE_TWO_PLAYERS);
    std::vector<ROUND_STATE> states;
    run_straight(records, &states);
    // A state with a burst running and one without.
    ROUND_STATE running = states[0], idle = states[0];
    for (const ROUND_STATE &s : states)
        (s.burst.active ? running : idle) = s;
    ASSERT_TRUE(running.burst.active);
    ASSERT_FALSE(idle.burst.active);

    using CHANGE = void (*)(ROUND_STATE *);
    const CHANGE changes[] = {
        [](ROUND_STATE *s) { s->fighters[0].text = "You win"; },
        [](ROUND_STATE *s) { s->fighters[1].health--; },
        [](ROUND_STATE *s) { s->fighters[0].facing ^= 1; },
        [](ROUND_STATE *s) { s->fighters[1].state++; },
        [](ROUND_STATE *s) { s->fighters[0].damage += 5; },
        [](ROUND_STATE *s) { s->fighters[1].special_memory ^= 1; },
        [](ROUND_STATE *s) { s->fighters[0].done ^= 1; },
        [](ROUND_STATE *s) { s->fighters[1].dx++; },
        [](ROUND_STATE *s) { s->fighters[0].dy++; },
        [](ROUND_STATE *s) { s->fighters[1].x++; },
        [](ROUND_STATE *s) { s->fighters[0].y--; },
        [](ROUND_STATE *s) { s->fighters[1].x1++; },
        [](ROUND_STATE *s) { s->fighters[0].y1++; },
        [](ROUND_STATE *s) { s->fighters[1].x2++; },
        [](ROUND_STATE *s) { s->fighters[0].y2++; },
        [](ROUND_STATE *s) { s->fighters[1].anim++; },
        [](ROUND_STATE *s) { s->fighters[0].frame++; },
        [](ROUND_STATE *s) { s->fighters[1].delay++; },
        [](ROUND_STATE *s) { s->fighters[0].strip++; },
        [](ROUND_STATE *s) { s->burst.life--; },
        [](ROUND_STATE *s) { s->burst.scale += 0.2f; },
        [](ROUND_STATE *s) { s->burst.angle += 8; },
        [](ROUND_STATE *s) { s->burst.hit_x++; },
        [](ROUND_STATE *s) { s->burst.screen[71][1] += 1; },
        [](ROUND_STATE *s) { s->burst.active = 0; },
        [](ROUND_STATE *s) { s->random.words[30]++; },
        [](ROUND_STATE *s) { s->random.front = (s->random.front + 1) % RANDOM_WORDS; },
        [](ROUND_STATE *s) { s->power_active ^= 1; },
        [](ROUND_STATE *s) { s->clock--; },
        [](ROUND_STATE *s) { s->ticks++; },
        [](ROUND_STATE *s) { s->round_end.end--; },
        [](ROUND_STATE *s) { s->round_end.knocked_out ^= 1; },
    };
    const std::uint64_t sum = checksum_round_state(running);
    for (std::size_t i = 0; i < std::size(changes); i++) {
        ROUND_STATE changed = running;
        changes[i](&changed);
        EXPECT_NE(checksum_round_state(changed), sum) << "change " << i;
    }

    // What a field means, not the bytes that hold it: the same shout at
    // another address, and an idle burst's leftovers, change nothing.
    ROUND_STATE same = running;
    static const std::string copy = running.fighters[0].text;
    same.fighters[0].text = copy.c_str();
    EXPECT_EQ(checksum_round_state(same), sum);
    ROUND_STATE leftovers = idle;
    leftovers.burst.life = 17;
    leftovers.burst.scale = 6.4f;
    leftovers.burst.screen[5][0] = 99;
    EXPECT_EQ(checksum_round_state(leftovers), checksum_round_state(idle));
}

TEST_F(Rollback, AnOnlineMatchStartsAsAFreshProgramDoes)
{
    // A fresh runner's first "2 Players" round with a key script ...
    const std::vector<INPUT_RECORD> records = random_records(9);
    const std::string script_path = std::string(ZORVANTS_BUILD_DIR) + "/rollback-fresh-keys.txt";
    std::FILE *out = std::fopen(script_path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    write_key_script(out, script_from_records(records));
    std::fclose(out);
    const std::string command = std::string("cd '") + ZORVANTS_BUILD_DIR +
                                "' && ./zorvants-runner --mode keys-keys --keys '" + script_path + "'";
    std::FILE *runner = popen(command.c_str(), "r");
    ASSERT_NE(runner, nullptr);
    char line[256] = "";
    ASSERT_NE(std::fgets(line, sizeof line, runner), nullptr);
    ASSERT_EQ(pclose(runner), 0);
    const char *trace = std::strstr(line, "trace ");
    ASSERT_NE(trace, nullptr) << line;

    // ... is the round this process plays as an online match after a round
    // that leaves everything behind it could: a burst running, a special
    // cut short with the aura on, a Down armed, fighters crossed over with
    // the boxes, damage and shouts of their last blows.
    ASSERT_EQ(set_up_match(MODE_TWO_PLAYERS), 1);
    ASSERT_EQ(start_round(&round, &vexia, &quillane, ROUND_STEPPED, round_unseen), 1);
    for (int t = 0; t < 700; t++)
        run_round_tick(&round, records[t], 1);
    end_round(&round);
    start_explosion(320, 200);
    activate_power();
    for (FIGHTER *f : {&vexia, &quillane}) {
        *find_special_memory(f) = 1;
        f->facing ^= 1;
        f->damage = 15;
        f->text = "Aaarghhh!";
        f->sprite->x1 = 123;
        f->sprite->x2 = 456;
    }
    end_match();
    ROUND_STATE state;
    start(MODE_TWO_PLAYERS);
    std::uint64_t online_trace = TRACE_START;
    while (round_goes_on(&round)) {
        run_round_tick(&round, records[round.ticks], 1);
        save_round(&round, &state);
        online_trace = trace_tick(online_trace, state);
    }
    char hex[32];
    std::snprintf(hex, sizeof hex, "trace %016llx", static_cast<unsigned long long>(online_trace));
    EXPECT_EQ(std::string(trace, std::strlen(hex)), hex);
}

TEST_F(Rollback, OnlineRoundsDrawTheSameRandomNumbersWithOrWithoutSound)
{
    // The sound's seeds come from the random stream the fighters share: a
    // machine that can play them and one that cannot must draw alike.
    const std::vector<INPUT_RECORD> records = random_records(2);
    std::vector<std::uint64_t> sums[2];
    for (int sound : {0, 1}) {
        use_audio = sound;
        start(MODE_TWO_PLAYERS);
        sums[sound] = run_straight(records);
        finish();
    }
    use_audio = 0;
    EXPECT_EQ(sums[0], sums[1]);
}

} // namespace
