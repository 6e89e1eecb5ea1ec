// test_bad_datafiles.cpp - the game's loaders against every wrong or damaged
// copy of its three real datafiles: each is refused (or, for a flip that hit
// only pixels, loads and passes the shape checks), and nothing crashes.
#include "bad_datafiles.h"
#include "datafile.h"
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

// Loads in a child process running as an unprivileged user; true when the
// load was refused.
bool refused_as_nobody(const std::string &target, const std::string &path)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
            _exit(2);
        DATAFILE *dat = load_for(target, path);
        _exit(dat ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    for (const char *name : {"vexia.dat", "quillane.dat"}) {
        DATAFILE *dat = load_character_datafile((std::string(ZORVANTS_BUILD_DIR "/") + name).c_str());
        EXPECT_NE(dat, nullptr) << name;
        unload_datafile(dat);
    }
}

TEST_F(BadDatafileTest, EveryBadCopyIsRefusedOrStillFits)
{
    const std::vector<bad_case> cases = make_bad_cases(ZORVANTS_BUILD_DIR);
    ASSERT_FALSE(cases.empty()) << "the generated art is missing from the build";
    int refused = 0, loaded = 0;
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.target;
        ASSERT_TRUE(place_bad_case(c, path));
        if (c.kind == bad_kind::unreadable && geteuid() == 0) {
            EXPECT_TRUE(refused_as_nobody(c.target, path));
            refused++;
        } else {
            DATAFILE *dat = load_for(c.target, path);
            if (dat) {
                EXPECT_TRUE(c.may_load) << "loaded";
                loaded++;
                unload_datafile(dat);
            } else {
                refused++;
            }
        }
        remove_bad_case(c, path);
    }
    RecordProperty("cases", static_cast<int>(cases.size()));
    RecordProperty("refused", refused);
    RecordProperty("loaded", loaded);
    std::printf("%zu bad datafiles: %d refused, %d loaded (flips in pixels)\n", cases.size(),
                refused, loaded);
}

} // namespace
