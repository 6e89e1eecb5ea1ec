// picture_reader.cpp - the Linux side of the browser checks. Reads pictures
// of the game with the very readers the end-to-end tests use (menu, clock,
// health bars, title card), so the browser is judged by the same knowledge of
// where things are drawn; and captures the Linux game's own menu from its X
// window, the picture the canvas must equal.
//
// A request a line on standard input, an answer a JSON line on standard
// output:
//   capture-menu PATH      plays the Linux game to its menu and writes the
//                          window's 640x480 pixels there as raw RGB
//   read W H               followed by W*H*4 bytes of RGBA: what they show
#include "harness.h"

#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr double MENU_SECONDS = 60;
constexpr double EXIT_SECONDS = 15;

std::string json_text(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if ((unsigned char)c < 0x20) {
            out += ' ';
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::string optional_number(const std::optional<int> &value)
{
    return value ? std::to_string(*value) : "null";
}

std::string capture_menu(const std::string &path)
{
    const GameArt *art = game_art();
    if (!art)
        return "{\"error\":\"data.dat of the native build cannot be read\"}";
    Player p;
    const ::testing::AssertionResult reached = reach_menu(p);
    if (!reached)
        return "{\"error\":" + json_text(reached.message()) + "}";
    Image last;
    const std::optional<Image> menu = p.wait_for_picture(menu_shows(0, 64), MENU_SECONDS, &last);
    if (!menu)
        return "{\"error\":\"the Linux menu never showed entry 0 at volume 64\"}";
    // The X server's picture, checked against the menu drawn from data.dat
    // (within the server's rounding), so a capture of anything else is never
    // taken as the reference.
    BITMAP *expected = compose_menu(*art, 0, 64);
    const int wrong = frame_mismatch(*menu, *art, expected);
    destroy_bitmap(expected);
    if (wrong != 0)
        return "{\"error\":\"the Linux menu differs from its drawing in " + std::to_string(wrong) +
               " pixels\"}";
    std::string rgb;
    rgb.reserve(menu->px.size() * 3);
    for (std::uint32_t px : menu->px) {
        rgb += char(px >> 16);
        rgb += char(px >> 8);
        rgb += char(px);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(rgb.data(), std::streamsize(rgb.size()));
    if (!out)
        return "{\"error\":\"cannot write " + path + "\"}";
    out.close();

    // Leaves as a player does, so that a game that cannot is seen here too.
    std::string exit_status = "null";
    if (select_entry(p, 5)) {
        p.key_down(XK_Return);
        exit_status = optional_number(p.process.wait_exit(EXIT_SECONDS));
        p.key_up(XK_Return);
    }
    return "{\"ok\":true,\"width\":" + std::to_string(menu->w) +
           ",\"height\":" + std::to_string(menu->h) + ",\"exitStatus\":" + exit_status + "}";
}

// First and last column of the fighters' band that show anything but the
// round's backdrop; -1 for both when none does.
std::pair<int, int> drawn_columns(const Image &img, const GameArt &art)
{
    int first = -1, last = -1;
    for (int x = 0; x < GAME_WIDTH; x++)
        if (changed_pixels(img, art, x, BAND_TOP, x, BAND_BOTTOM) > 0) {
            if (first < 0)
                first = x;
            last = x;
        }
    return {first, last};
}

std::string read_picture(const Image &img)
{
    const GameArt *art = game_art();
    if (!art)
        return "{\"error\":\"data.dat of the native build cannot be read\"}";
    std::ostringstream out;
    out << "{";
    const std::optional<MenuView> menu = read_menu(img, *art);
    if (menu) {
        BITMAP *expected = compose_menu(*art, menu->selected, menu->volume);
        out << "\"menu\":{\"selected\":" << menu->selected << ",\"volume\":" << menu->volume
            << ",\"mismatch\":" << frame_mismatch(img, *art, expected) << "},";
        destroy_bitmap(expected);
    } else {
        out << "\"menu\":null,";
    }
    const std::optional<Rgb> title = title_card_colour(img, *art);
    if (title)
        out << "\"title\":[" << int(title->r) << "," << int(title->g) << "," << int(title->b) << "],";
    else
        out << "\"title\":null,";
    const std::optional<int> clock = read_clock(img, *art);
    out << "\"clock\":" << optional_number(clock) << ",";
    if (clock) {
        out << "\"health\":[" << optional_number(read_health(img, *art, 0)) << ","
            << optional_number(read_health(img, *art, 1)) << "],";
        const bool names =
            text_shown(img, *art, art->round_backdrop, "Vexia", 20, 45, Align::left, 80) &&
            text_shown(img, *art, art->round_backdrop, "Quillane", 620, 45, Align::right, 80);
        const auto [first, last] = drawn_columns(img, *art);
        out << "\"names\":" << (names ? "true" : "false") << ",\"band\":[" << first << "," << last
            << "],";
    }
    out << "\"size\":[" << img.w << "," << img.h << "]}";
    return out.str();
}

std::string answer(const std::string &line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "capture-menu") {
        std::string path;
        words >> path;
        return path.empty() ? "{\"error\":\"capture-menu needs a path\"}" : capture_menu(path);
    }
    if (verb == "read") {
        int w = 0, h = 0;
        words >> w >> h;
        if (w <= 0 || h <= 0 || w > 4096 || h > 4096)
            return "{\"error\":\"bad size\"}";
        std::string rgba(std::size_t(w) * h * 4, '\0');
        if (std::fread(rgba.data(), 1, rgba.size(), stdin) != rgba.size())
            return "{\"error\":\"short picture\"}";
        Image img;
        img.w = w;
        img.h = h;
        img.px.resize(std::size_t(w) * h);
        for (std::size_t i = 0; i < img.px.size(); i++)
            img.px[i] = (std::uint32_t((unsigned char)rgba[4 * i]) << 16) |
                        (std::uint32_t((unsigned char)rgba[4 * i + 1]) << 8) |
                        std::uint32_t((unsigned char)rgba[4 * i + 2]);
        return read_picture(img);
    }
    return "{\"error\":" + json_text("unknown request: " + line) + "}";
}

} // namespace

int main()
{
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.empty())
            continue;
        const std::string reply = answer(line);
        std::fputs((reply + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
