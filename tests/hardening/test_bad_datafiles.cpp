// test_bad_datafiles.cpp - the game's loaders against every wrong or damaged
// copy of its three real datafiles: each is refused, or loads where its case
// says it must (a flip that hit only a pixel), and nothing crashes.
#include "bad_datafiles.h"
#include "datafile.h"
#include "datafile_compare.h"
#include "headless.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// An unprivileged user for the unreadable file: root reads it anyway.
constexpr uid_t NOBODY = 65534;

std::string make_temp_dir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvants-bad-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return {};
    // Reachable by the unprivileged user too.
    chmod(name.data(), 0755);
    return name.data();
}

DATAFILE *load_for(const std::string &target, const std::string &path)
{
    return target == "data.dat" ? load_game_datafile(path.c_str())
                                : load_character_datafile(path.c_str());
}

enum class nobody_load { refused, not_refused, no_other_user };

// Loads in a child process running as an unprivileged user. Root in a user
// namespace that maps no other user (a build run under `unshare -r`, as
// reprotest varies the host name) cannot become one.
nobody_load load_as_nobody(const std::string &target, const std::string &path)
{
    constexpr int NO_OTHER_USER = 2;
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
            _exit(NO_OTHER_USER);
        DATAFILE *dat = load_for(target, path);
        _exit(dat ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return nobody_load::not_refused;
    return WEXITSTATUS(status) == 0               ? nobody_load::refused
           : WEXITSTATUS(status) == NO_OTHER_USER ? nobody_load::no_other_user
                                                  : nobody_load::not_refused;
}

class BadDatafileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_headless_allegro();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { rmdir(dir.c_str()); }
    std::string dir;
};

TEST_F(BadDatafileTest, GoodDatafilesLoad)
{
    DATAFILE *data = load_game_datafile(ZORVANTS_BUILD_DIR "/data.dat");
    EXPECT_NE(data, nullptr);
    unload_datafile(data);
    for (int character = DATAFILE_VEXIA; character < NUM_DATAFILES; character++) {
        const char *name = datafile_names[character];
        DATAFILE *dat = load_character_datafile((std::string(ZORVANTS_BUILD_DIR "/") + name).c_str());
        EXPECT_NE(dat, nullptr) << name;
        unload_datafile(dat);
    }
}

TEST_F(BadDatafileTest, EveryBadCopyIsRefusedOrLoadsAsItsCaseSays)
{
    const std::vector<bad_case> cases = make_bad_cases(ZORVANTS_BUILD_DIR);
    ASSERT_FALSE(cases.empty()) << "the generated art is missing from the build";
    int refused = 0, loaded = 0;
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name + ": " + (c.loads ? "loads, " : "refused, ") + c.why);
        // Root reads any file: the unreadable copies have a test of their own.
        if (c.kind == bad_kind::unreadable && geteuid() == 0)
            continue;
        const std::string path = dir + "/" + c.target;
        ASSERT_TRUE(place_bad_case(c, path));
        if (DATAFILE *dat = load_for(c.target, path)) {
            EXPECT_TRUE(c.loads);
            // What loads is what the library makes of the same file.
            DATAFILE *library = load_datafile(path.c_str());
            EXPECT_EQ(datafile_difference(dat, library), "");
            unload_datafile(library);
            unload_datafile(dat);
            loaded++;
        } else {
            EXPECT_FALSE(c.loads);
            refused++;
        }
        remove_bad_case(c, path);
    }
    RecordProperty("cases", static_cast<int>(cases.size()));
    RecordProperty("refused", refused);
    RecordProperty("loaded", loaded);
    std::printf("%zu bad datafiles: %d refused, %d loaded (flips in pixels)\n", cases.size(),
                refused, loaded);
}

// Run as root, the unreadable copies are loaded by an unprivileged user,
// where there is one to become.
TEST_F(BadDatafileTest, UnreadableCopiesAreRefusedToOtherUsers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: the copies of the test above were unreadable to it already";
    int tried = 0;
    for (const bad_case &c : make_bad_cases(ZORVANTS_BUILD_DIR)) {
        if (c.kind != bad_kind::unreadable)
            continue;
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.target;
        ASSERT_TRUE(place_bad_case(c, path));
        const nobody_load result = load_as_nobody(c.target, path);
        remove_bad_case(c, path);
        if (result == nobody_load::no_other_user)
            GTEST_SKIP() << "root here cannot become another user";
        EXPECT_EQ(result, nobody_load::refused);
        tried++;
    }
    EXPECT_GT(tried, 0) << "no unreadable copy among the cases";
}

// Where each real datafile keeps its structure: the magic numbers and count,
// and every object's properties, type, sizes and picture header, in the
// stored form; the first bytes of the packed form, which unpack to them.
struct header_bytes {
    std::string name;
    byte_vector bytes;
    std::vector<std::pair<std::size_t, std::size_t>> ranges; // [from, to)
};

std::vector<header_bytes> real_headers()
{
    std::vector<header_bytes> forms;
    for (const char *name : datafile_names) {
        const std::string path = std::string(ZORVANTS_BUILD_DIR "/") + name;
        header_bytes packed{std::string(name) + " as built", read_bytes(path), {{0, 64}}};
        header_bytes stored{std::string(name) + " stored", unpacked_datafile(path), {{0, 12}}};
        for (const stored_object &o : split_datafile(stored.bytes))
            stored.ranges.emplace_back(o.offset, o.header + 18);
        forms.push_back(std::move(packed));
        forms.push_back(std::move(stored));
    }
    return forms;
}

TEST_F(BadDatafileTest, EveryTruncationIsRefused)
{
    // Byte by byte through the first 4 KB, then every 61st byte to the end.
    for (const header_bytes &form : real_headers()) {
        SCOPED_TRACE(form.name);
        const byte_vector &bytes = form.bytes;
        ASSERT_GT(bytes.size(), 4096u);
        DATAFILE *whole = load_datafile_bytes(bytes.data(), bytes.size(), any_datafile_shape);
        ASSERT_NE(whole, nullptr);
        unload_datafile(whole);
        for (std::size_t size = 0; size < bytes.size(); size += size < 4096 ? 1 : 61)
            ASSERT_EQ(load_datafile_bytes(bytes.data(), size, any_datafile_shape), nullptr)
                << size << " bytes";
    }
}

TEST_F(BadDatafileTest, FlipsInTheHeadersAreRefusedOrLoadAsTheLibraryLoadsThem)
{
    // Every bit of every header: wherever the walk still accepts the file (a
    // flip in an object's name, say), the library must load it by name, and
    // to the same objects.
    const std::string path = dir + "/flipped.dat";
    int accepted = 0, refused = 0;
    for (const header_bytes &form : real_headers()) {
        SCOPED_TRACE(form.name);
        // The stored form was split into its objects.
        ASSERT_TRUE(form.ranges.size() > 1 || form.ranges[0].second == 64);
        // One copy, each bit flipped and flipped back in turn.
        byte_vector bytes = form.bytes;
        for (const auto &[from, to] : form.ranges) {
            for (std::size_t at = from; at < to; at++) {
                for (int bit = 0; bit < 8; bit++) {
                    SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
                    const auto flip = static_cast<unsigned char>(1 << bit);
                    bytes[at] ^= flip;
                    DATAFILE *dat =
                        load_datafile_bytes(bytes.data(), bytes.size(), any_datafile_shape);
                    if (dat) {
                        accepted++;
                        ASSERT_TRUE(write_bytes(path, bytes));
                        DATAFILE *library = load_datafile(path.c_str());
                        ASSERT_NE(library, nullptr);
                        EXPECT_EQ(datafile_difference(dat, library), "");
                        unload_datafile(library);
                        unload_datafile(dat);
                    } else {
                        refused++;
                    }
                    bytes[at] ^= flip;
                }
            }
        }
    }
    std::remove(path.c_str());
    std::printf("header flips: %d refused, %d still well formed and loaded as the library does\n",
                refused, accepted);
}

// A font body of several ranges, each given as a one-range font_body.
byte_vector font_of_ranges(const std::vector<byte_vector> &one_range_fonts)
{
    byte_vector b;
    put_be16(&b, 0);
    put_be16(&b, static_cast<std::uint32_t>(one_range_fonts.size()));
    for (const byte_vector &f : one_range_fonts)
        b.insert(b.end(), f.begin() + 4, f.end());
    return b;
}

TEST_F(BadDatafileTest, GlyphSizesAndRangesAreThoseOfARealFont)
{
    // Each font whole to its last byte, so only its sizes or ranges decide.
    // The library loads every one of them.
    enum outcome { loads, refused, refused_for_sizes };
    struct font_case {
        const char *name;
        byte_vector body;
        outcome expected;
    };
    const std::vector<font_case> cases = {
        {"found by fuzzing (glyphs 0 x 65535 and 65429 x 0)", fuzzed_font, refused_for_sizes},
        {"mono glyphs 0 wide", font_body(0, ' ', '~', 0, 12), refused_for_sizes},
        {"8-bit glyphs 0 high", font_body(8, ' ', '~', 9, 0), refused_for_sizes},
        {"mono glyph wider than the window", font_body(0, 'A', 'A', MAX_GLYPH_W + 1, 2),
         refused_for_sizes},
        {"8-bit glyph taller than the window", font_body(8, 'A', 'A', 2, MAX_GLYPH_H + 1),
         refused_for_sizes},
        {"ranges overlapping",
         font_of_ranges({font_body(0, 'A', 'C', 5, 7), font_body(0, 'C', 'E', 5, 7)}), refused},
        {"ranges falling",
         font_of_ranges({font_body(0, 'a', 'c', 5, 7), font_body(0, 'A', 'C', 5, 7)}), refused},
        {"mono glyphs as large as the window", font_body(0, 'A', 'B', MAX_GLYPH_W, MAX_GLYPH_H),
         loads},
        {"8-bit glyph as large as the window", font_body(8, 'A', 'A', MAX_GLYPH_W, MAX_GLYPH_H),
         loads},
        {"glyphs of one pixel, ranges touching from code 0 to the last code point",
         font_of_ranges({font_body(0, 0, 2, 1, 1), font_body(0, 3, 3, 1, 1),
                         font_body(0, 0x10FFFF, 0x10FFFF, 1, 1)}),
         loads},
    };
    const std::string path = dir + "/font.dat";
    for (const font_case &c : cases) {
        SCOPED_TRACE(c.name);
        const byte_vector bytes = datafile_bytes({{DAT_FONT, c.body}});
        ASSERT_TRUE(write_bytes(path, bytes));
        DATAFILE *library = load_datafile(path.c_str());
        ASSERT_NE(library, nullptr);
        DATAFILE *dat = load_datafile_bytes(bytes.data(), bytes.size(), any_datafile_shape);
        EXPECT_EQ(dat != nullptr, c.expected == loads);
        if (dat) {
            EXPECT_EQ(datafile_difference(dat, library), "");
        }
        // The comparison itself stays safe on a font the check refuses: a
        // glyph of a size no checked font has is a difference, where drawing
        // the fuzzed font's 'C' at its height once asked for 4 GB.
        EXPECT_EQ(datafile_difference(library, library),
                  c.expected == refused_for_sizes ? "object 0: other glyphs" : "");
        unload_datafile(library);
        unload_datafile(dat);
    }
    std::remove(path.c_str());
}

} // namespace
