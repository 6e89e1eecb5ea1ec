// bad_datafiles.h - every wrong or damaged datafile a player or a mod could
// put beside the game, made from the game's own good datafiles: missing,
// empty, truncated, bit-flipped, well formed but of the wrong shape, a
// directory in the file's place, and a file that cannot be read.
#ifndef BAD_DATAFILES_H
#define BAD_DATAFILES_H

#include "datafile_writer.h"

#include <string>
#include <vector>

enum class bad_kind {
    bytes,      // a file with these bytes
    missing,    // no file at all
    directory,  // a directory of the file's name
    unreadable, // these bytes, but no permission to read them
};

struct bad_case {
    std::string name;   // what was done, for test output
    std::string target; // data.dat, vexia.dat or quillane.dat
    bad_kind kind;
    byte_vector bytes;
    // What the game must make of it, and why: every case is refused but the
    // flips of a single pixel, which leave a picture the game can use.
    bool loads;
    std::string why;
};

// The cases for all three datafiles, from the good ones in `good_dir`.
// Pixel flips come from a fixed seed, so every run tries the same files.
std::vector<bad_case> make_bad_cases(const std::string &good_dir);

// The body of a font a fuzzing run found, which the library loads: 8-bit
// glyphs 'A' to 'D', 'B' 0 x 65535 and 'C' 65429 x 0.
extern const byte_vector fuzzed_font;

// Puts the case at `path`. For `unreadable` the file is made mode 000, which
// stops everyone but root.
bool place_bad_case(const bad_case &c, const std::string &path);

// Undoes place_bad_case, so the next case can be put there.
void remove_bad_case(const bad_case &c, const std::string &path);

// A datafile's stream once its packing is undone, with "slh." in front: the
// same file stored, where fields sit at fixed offsets. Empty on failure.
byte_vector unpacked_datafile(const std::string &path);

// One top-level object of a datafile, as split from a good file's bytes.
struct stored_object {
    std::size_t offset; // where its properties (or type) start in the file
    std::size_t header; // offset of its type
    int type;
    byte_vector body;
    byte_vector properties; // the raw property records before it
};

// Splits a stored (unpacked) good datafile into its top-level objects.
std::vector<stored_object> split_datafile(const byte_vector &stored);

#endif
