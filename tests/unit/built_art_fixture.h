// built_art_fixture.h - a suite that plays matches with the game's own art,
// set up by set_up_match as the game sets them up (FightFixture has the two
// fighters on strips built in memory instead): the library headless, the
// working folder the build folder (where the art target writes data.dat,
// vexia.dat and quillane.dat), data.dat loaded for the whole suite.
#ifndef BUILT_ART_FIXTURE_H
#define BUILT_ART_FIXTURE_H

#include "art.h"
#include "datafile.h"
#include "headless.h"

#include <gtest/gtest.h>
#include <unistd.h>

class BuiltArtTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        start_headless_allegro();
        ASSERT_EQ(chdir(ZORVANTS_BUILD_DIR), 0);
        data = load_game_datafile("data.dat");
    }

    static void TearDownTestSuite()
    {
        if (data)
            unload_datafile(data);
        data = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(data, nullptr) << "data.dat is built by the art target, beside the game";
    }
};

#endif
