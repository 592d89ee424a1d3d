/*
 * Paints synthetic RGBA pictures from fixed random seeds, so one build gives the same picture for
 * the same size on every run. A Canvas owns the frame while helpers draw rectangles, shaded icons
 * and lines of invented glyphs on it, later strokes covering earlier ones, and take hands the
 * result out. Each picture draws all its randomness from a single generator, so adding, removing
 * or reordering one draw changes everything painted after it.
 */
#include "generated_frames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace larkpin::bench {

namespace {

// Channels are plain ints so that shading and noise may leave 0..255 for a while; put clamps them.
struct Rgb {
  int r, g, b;
};

class Canvas {
 public:
  // Every byte starts at 255, an opaque white picture. Widening w first keeps the product from
  // overflowing 32 bits.
  Canvas(std::uint32_t w, std::uint32_t h) : frame_{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)} {}

  void put(int x, int y, Rgb c) {
    // Pixels outside the frame are dropped, so callers may draw across an edge.
    if (x < 0 || y < 0 || x >= static_cast<int>(frame_.width) || y >= static_cast<int>(frame_.height)) return;
    // Four bytes a pixel, rows without padding: in a 1920-wide frame (2, 1) starts at byte (1920 +
    // 2) * 4 = 7688.
    std::uint8_t* p = &frame_.rgba[(std::size_t{static_cast<std::uint32_t>(y)} * frame_.width + x) * 4];
    p[0] = static_cast<std::uint8_t>(std::clamp(c.r, 0, 255));
    p[1] = static_cast<std::uint8_t>(std::clamp(c.g, 0, 255));
    p[2] = static_cast<std::uint8_t>(std::clamp(c.b, 0, 255));
    p[3] = 255;
  }
  // Blends colour c over the pixel with coverage a (0..255).
  void blend(int x, int y, Rgb c, int a) {
    if (x < 0 || y < 0 || x >= static_cast<int>(frame_.width) || y >= static_cast<int>(frame_.height)) return;
    std::uint8_t* p = &frame_.rgba[(std::size_t{static_cast<std::uint32_t>(y)} * frame_.width + x) * 4];
    // Adding 127 rounds to nearest: black at coverage 128 over white gives (255 * 127 + 127) / 255
    // = 127. Nothing is clamped here, so c must already lie in 0..255. Alpha is left as it was.
    p[0] = static_cast<std::uint8_t>((c.r * a + p[0] * (255 - a) + 127) / 255);
    p[1] = static_cast<std::uint8_t>((c.g * a + p[1] * (255 - a) + 127) / 255);
    p[2] = static_cast<std::uint8_t>((c.b * a + p[2] * (255 - a) + 127) / 255);
  }
  void fill(int x0, int y0, int w, int h, Rgb c) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) put(x, y, c);
  }
  int width() const { return static_cast<int>(frame_.width); }
  int height() const { return static_cast<int>(frame_.height); }
  // Moves the pixels out, so this must be the last use of the canvas.
  GeneratedFrame take() { return std::move(frame_); }

 private:
  GeneratedFrame frame_;
};

// A small proportional font: each glyph a coverage bitmap made of a few
// strokes, smoothed so that edges carry grey levels like hinted text.
struct Glyph {
  int width = 0;
  std::array<std::array<std::uint8_t, 9>, 13> coverage{};
};

std::vector<Glyph> make_font(std::mt19937& rng) {
  std::vector<Glyph> font(62);
  for (auto& glyph : font) {
    // 5 to 8 columns, within the 9 that the arrays hold.
    glyph.width = 5 + static_cast<int>(rng() % 4);
    std::array<std::array<int, 9>, 13> ink{};
    const int strokes = 2 + static_cast<int>(rng() % 3);
    for (int s = 0; s < strokes; ++s) {
      const bool vertical = rng() % 2 == 0;
      // A vertical stroke in one column over rows 3–11, or a horizontal one in one of those rows.
      const int at = vertical ? static_cast<int>(rng() % glyph.width) : 3 + static_cast<int>(rng() % 9);
      for (int k = 0; k < (vertical ? 9 : glyph.width); ++k) {
        if (vertical) ink[3 + k][at] = 255;
        else ink[at][k] = 255;
      }
    }
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < glyph.width; ++x) {
        // A weighted mean over the 3 x 3 neighbourhood, the centre counting 4 and each neighbour
        // inside the glyph 1, so n is 12 inside and 7 in a corner. The result is doubled and
        // capped: a lone vertical stroke well inside keeps 6 * 255 * 2 / 12 = 255, and the columns
        // beside it get 127.
        int sum = 0, n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int yy = y + dy, xx = x + dx;
            if (yy < 0 || yy >= 13 || xx < 0 || xx >= glyph.width) continue;
            sum += ink[yy][xx] * (dx == 0 && dy == 0 ? 4 : 1);
            n += dx == 0 && dy == 0 ? 4 : 1;
          }
        glyph.coverage[y][x] = static_cast<std::uint8_t>(std::min(255, sum * 2 / n));
      }
  }
  return font;
}

void draw_text_line(Canvas& c, const std::vector<Glyph>& font, std::mt19937& rng, int x, int y, int max_width,
                    Rgb colour) {
  // The limit is tested before each glyph, not after, so the last one may reach up to 7 pixels
  // past it. A width of zero or less draws nothing.
  const int end = x + max_width;
  while (x < end) {
    const int word = 2 + static_cast<int>(rng() % 9);
    for (int k = 0; k < word && x < end; ++k) {
      const Glyph& g = font[rng() % font.size()];
      for (int gy = 0; gy < 13; ++gy)
        for (int gx = 0; gx < g.width; ++gx)
          if (g.coverage[gy][gx] != 0) c.blend(x + gx, y + gy, colour, g.coverage[gy][gx]);
      x += g.width + 1;
    }
    // Added to the one-pixel gap after the last glyph, which makes 5 pixels between words.
    x += 4;
  }
}

void draw_icon(Canvas& c, int x, int y, int size, Rgb base) {
  for (int dy = 0; dy < size; ++dy)
    for (int dx = 0; dx < size; ++dx) {
      // Darkens towards the lower right corner: at size 14 the last pixel has (13 + 13) * 40 / 14
      // = 74 taken off each channel.
      const int shade = (dx + dy) * 40 / size;
      c.put(x + dx, y + dy, Rgb{base.r - shade, base.g - shade, base.b - shade});
    }
}

}  // namespace

GeneratedFrame text_heavy_ui_frame(std::uint32_t width, std::uint32_t height) {
  Canvas c(width, height);
  std::mt19937 rng(20240611);
  const auto font = make_font(rng);
  const Rgb page{246, 247, 249}, side{236, 238, 242}, title{32, 36, 44}, ink{38, 40, 46}, muted{110, 116, 128},
      link{30, 90, 200}, rule{214, 218, 224};
  c.fill(0, 0, c.width(), c.height(), page);
  c.fill(0, 0, c.width(), 36, title);
  draw_text_line(c, font, rng, 16, 11, 420, Rgb{230, 232, 236});
  c.fill(0, 36, 280, c.height() - 36, side);
  for (int k = 0; k < 40; ++k) {
    const int y = 56 + k * 24;
    // The remainders vary the colours from row to row yet keep each channel between 80 and 239
    // before shading.
    draw_icon(c, 16, y, 14, Rgb{80 + (k * 37) % 150, 120 + (k * 53) % 120, 200 - (k * 29) % 120});
    draw_text_line(c, font, rng, 40, y, 200 - static_cast<int>(rng() % 80), k % 7 == 0 ? link : ink);
  }
  // The document: headings, paragraphs, a table with rules.
  int y = 60;
  // Stops 80 pixels above the bottom to leave room for the buttons, whose top is at height - 56.
  while (y < c.height() - 80) {
    // One block in five is a heading. Of the others one in six is a table, and what remains is a
    // paragraph.
    if (rng() % 5 == 0) {
      draw_text_line(c, font, rng, 320, y, 500, title);
      y += 28;
      continue;
    }
    if (rng() % 6 == 0) {
      for (int row = 0; row < 8 && y < c.height() - 80; ++row) {
        c.fill(320, y - 4, c.width() - 360, 1, rule);
        for (int col = 0; col < 5; ++col) draw_text_line(c, font, rng, 330 + col * 300, y, 200, col == 0 ? ink : muted);
        y += 22;
      }
      y += 10;
      continue;
    }
    const int lines = 3 + static_cast<int>(rng() % 5);
    for (int k = 0; k < lines && y < c.height() - 80; ++k) {
      // Only a paragraph's last planned line is shortened, by up to 799 pixels: at width 1920 it
      // is between 741 and 1540 wide.
      draw_text_line(c, font, rng, 320, y, c.width() - 380 - static_cast<int>(k + 1 == lines ? rng() % 800 : 0),
                     ink);
      y += 19;
    }
    y += 14;
  }
  for (int b = 0; b < 6; ++b) {
    // Placed from the right edge: at width 1920 the first button, the blue one, starts at 1760 and
    // the sixth at 1060.
    const int bx = c.width() - 140 * (b + 1) - 20, by = c.height() - 56;
    c.fill(bx, by, 124, 32, b == 0 ? Rgb{37, 99, 235} : Rgb{226, 230, 236});
    draw_text_line(c, font, rng, bx + 18, by + 10, 88, b == 0 ? Rgb{255, 255, 255} : ink);
  }
  return c.take();
}

GeneratedFrame photo_like_desktop_frame(std::uint32_t width, std::uint32_t height) {
  Canvas c(width, height);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 2.5);
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const double fx = static_cast<double>(x) / c.width(), fy = static_cast<double>(y) / c.height();
      // Sky to hills: broad fields of colour with some texture.
      const double horizon = 0.55 + 0.08 * std::sin(fx * 7.0) + 0.03 * std::sin(fx * 31.0);
      double r, g, b;
      // The horizon waves between 0.44 and 0.66 of the height; pixels above it are sky, the rest
      // hills.
      if (fy < horizon) {
        r = 90 + 90 * fy + 12 * std::sin(fx * 3 + fy * 5);
        g = 140 + 70 * fy + 10 * std::sin(fx * 4 - fy * 3);
        b = 215 - 30 * fy + 8 * std::cos(fx * 5);
      } else {
        // A product of two sines, so it stays within 12 either way. Red and green take it whole
        // and blue half, which keeps the texture mostly a change of brightness.
        const double t = 12 * std::sin(fx * 90 + fy * 40) * std::sin(fx * 37 - fy * 150);
        r = 70 + 40 * (fy - horizon) + t;
        g = 110 + 30 * std::sin(fx * 9) + t;
        b = 50 + 20 * fy + t * 0.5;
      }
      // Each channel gets its own noise sample. Braces evaluate their elements from left to right,
      // which fixes the order of the draws; with a function call's parentheses it would be
      // unspecified.
      c.put(x, y, Rgb{static_cast<int>(std::lround(r + noise(rng))), static_cast<int>(std::lround(g + noise(rng))),
                      static_cast<int>(std::lround(b + noise(rng)))});
    }
  // Painted after the photograph so that it covers the lowest 48 rows; the 32-pixel icons start 8
  // rows below its top, leaving 8 beneath.
  c.fill(0, c.height() - 48, c.width(), 48, Rgb{28, 30, 36});
  for (int k = 0; k < 10; ++k) draw_icon(c, 12 + k * 52, c.height() - 40, 32, Rgb{200 - k * 12, 120 + k * 9, 90 + k * 14});
  for (int k = 0; k < 6; ++k) draw_icon(c, 24, 24 + k * 96, 48, Rgb{230, 190 - k * 20, 80 + k * 25});
  return c.take();
}

}  // namespace larkpin::bench
