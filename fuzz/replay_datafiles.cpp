// replay_datafiles.cpp - runs the fuzz target over files without libFuzzer or
// sanitizers, so that valgrind can watch the library's own code load them;
// with --write-seeds it writes the small seed datafiles of the corpus.
#include "datafile_writer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

std::vector<std::string> files_under(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return {};
    if (!S_ISDIR(info.st_mode))
        return {path};
    std::vector<std::string> files;
    if (DIR *dir = opendir(path.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                files.push_back(path + "/" + entry->d_name);
        closedir(dir);
    }
    return files;
}

// Small datafiles of every kind the game loads and every packing, and one
// whose objects after data.dat's four are of kinds it never loads, for
// mutations to start from beside the game's own, larger ones.
int write_seeds(const std::string &dir)
{
    std::vector<test_object> packed = game_objects();
    for (test_object &o : packed)
        o.packed = true;
    byte_vector grabber_font = font_body(8, 'A', 'D', 3, 2);
    grabber_font[4] = 0; // the grabber's kind for 8-bit glyphs
    byte_vector sample;
    put_be16(&sample, 0xFFF0); // 16-bit stereo
    put_be16(&sample, 11025);
    put_be32(&sample, 4);
    sample.resize(sample.size() + 16, 0x40);
    std::vector<test_object> trailing = game_objects();
    trailing.push_back({DAT_RLE_SPRITE, rle_sprite_body()});
    trailing.push_back({DAT_SAMPLE, sample});
    trailing.push_back({DAT_FILE, objects_bytes({{DAT_DATA, {1, 2, 3}}})});
    const std::vector<std::pair<const char *, byte_vector>> seeds = {
        {"game-stored.dat", datafile_bytes(game_objects())},
        {"game-packed-file.dat", datafile_bytes(game_objects(), true)},
        {"game-packed-objects.dat", datafile_bytes(packed)},
        {"kinds.dat",
         datafile_bytes({{DAT_FONT, font_body(8, 'A', 'D', 3, 2)},
                         {DAT_FONT, grabber_font},
                         {DAT_FONT, font_body(0, 0x3B1, 0x3C9, 7, 9)},
                         {DAT_BITMAP, bitmap_body(8, 5, 3)},
                         {DAT_PALETTE, palette_body()}})},
        {"game-then-others.dat", datafile_bytes(trailing)},
    };
    for (const auto &[name, bytes] : seeds)
        if (!write_bytes(dir + "/" + name, bytes))
            return 1;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0)
        return write_seeds(argv[2]);
    int count = 0;
    for (int i = 1; i < argc; i++) {
        for (const std::string &file : files_under(argv[i])) {
            const byte_vector bytes = read_bytes(file);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            count++;
        }
    }
    std::printf("replayed %d files\n", count);
    return 0;
}
