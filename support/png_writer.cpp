// png_writer.cpp - see png_writer.h.
#include "png_writer.h"

#include <png.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Writes a w x h PNG of `colour_type`, asking `fill_row` for each row.
int write_png(const char *path, int w, int h, int colour_type,
              const std::function<const png_byte *(int y)> &fill_row)
{
    FILE *out = std::fopen(path, "wb");
    if (!out)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With no error handlers given, libpng reports an error by jumping back to this setjmp, which
    // then returns non-zero. It has to be armed before the first call below that can fail, and it
    // shares the clean-up for a failed create.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return 0;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, w, h, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++)
        png_write_row(png, fill_row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered output may only reach the disk here, so a full disk can show up as a failed close
    // after every row seemed written.
    return std::fclose(out) == 0;
}

} // namespace

int save_png(const char *path, BITMAP *bmp, const RGB *pal)
{
    if (!bmp || bitmap_color_depth(bmp) != 8)
        return 0;
    // One buffer serves every row, since write_png is done with a row before it asks for the next.
    // It lives in this frame, outside write_png, so libpng's error jump does not skip its
    // destructor.
    std::vector<png_byte> row(bmp->w * 3);
    return write_png(path, bmp->w, bmp->h, PNG_COLOR_TYPE_RGB, [&](int y) {
        for (int x = 0; x < bmp->w; x++) {
            // Palette entries are 6-bit; spread them over the full byte.
            const RGB &c = pal[bmp->line[y][x]];
            // Integer arithmetic that keeps both ends exact: 0 stays 0, 63 becomes 255, and 32
            // becomes 8160 / 63 = 129.
            row[x * 3 + 0] = (png_byte)(c.r * 255 / 63);
            row[x * 3 + 1] = (png_byte)(c.g * 255 / 63);
            row[x * 3 + 2] = (png_byte)(c.b * 255 / 63);
        }
        return row.data();
    });
}

int save_rgba_png(const char *path, int w, int h, const unsigned char *pixels)
{
    return write_png(path, w, h, PNG_COLOR_TYPE_RGBA,
                     [&](int y) { return pixels + static_cast<std::size_t>(y) * w * 4; });
}
