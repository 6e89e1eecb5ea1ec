// fuzz_replay.cpp - a libFuzzer target: any bytes as a replay (after
// unpacking) from anyone. The reader never reads past the bytes, never
// takes more ticks than a round holds, and whatever it takes it writes back
// to the very same bytes. With -DREPLAY_SEEDS it is instead a program that
// writes a corpus of good replays into the folder it is given.
#include "online/replay.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#if !defined(REPLAY_SEEDS)
namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_replay: %s\n", what);
    std::abort();
}

// A replay read is written back byte for byte: a replay has one way to be
// written, so bytes read well another way would be a second meaning.
void check_round_trip(const std::uint8_t *data, std::size_t size)
{
    if (size > static_cast<std::size_t>(MAX_REPLAY_BYTES) * 2)
        return;
    auto replay = std::make_unique<REPLAY>();
    if (read_replay(data, static_cast<int>(size), replay.get()) != REPLAY_OK)
        return;
    if (replay->ticks < 1 || replay->ticks > MAX_REPLAY_TICKS ||
        replay->checksum_count > MAX_REPLAY_CHECKSUMS)
        fail("a replay out of range was taken");
    auto bytes = std::make_unique<unsigned char[]>(MAX_REPLAY_BYTES);
    const int written = write_replay(*replay, bytes.get());
    if (written < 0 || written > MAX_REPLAY_BYTES)
        fail("a replay wrote past its largest size");
    if (written != static_cast<int>(size) || std::memcmp(bytes.get(), data, size) != 0)
        fail("a replay written back differs from the bytes it was read from");
}

} // namespace
#endif

#if defined(REPLAY_SEEDS)

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_replay_seeds FOLDER\n");
        return 2;
    }
    int written = 0;
    auto bytes = std::make_unique<unsigned char[]>(MAX_REPLAY_BYTES);
    for (int ticks : {1, 59, 60, 61, 600, MAX_REPLAY_TICKS}) {
        auto replay = std::make_unique<REPLAY>();
        start_replay(replay.get(), 0, 2, 1);
        for (int t = 0; t < ticks; t++) {
            const std::uint16_t a = static_cast<std::uint16_t>((t / 7) % 5 ? HELD_RIGHT : HELD_PUNCH1);
            const std::uint16_t b = static_cast<std::uint16_t>((t / 11) % 3 ? 0 : HELD_BLOCK);
            (void)add_replay_tick(replay.get(), INPUT_RECORD{{a, b}},
                                  0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(t + 1));
        }
        close_replay(replay.get(), 42, 0x123456789abcdefULL);
        const int size = write_replay(*replay, bytes.get());
        const std::string path = std::string(argv[1]) + "/replay-" + std::to_string(ticks);
        std::FILE *out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(bytes.get(), 1, static_cast<std::size_t>(size), out) !=
                        static_cast<std::size_t>(size) || std::fclose(out) != 0)
            return 1;
        written++;
    }
    std::printf("%d seeds\n", written);
    return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    check_round_trip(data, size);
    return 0;
}

#endif
