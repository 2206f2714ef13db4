// Writes Tarvik's program icon: one 32 x 32 image with a 256-colour
// palette (8 bits a pixel) and a transparency mask, in the .ico format.
// Built and run on the build machine; usage: make_icon <output.ico>.
//
// The picture: a navy tile with rounded corners carrying a white "T", and
// an orange tick in its lower right corner (the configuration applied).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr int kPaletteSize = 256;

enum Colour : std::uint8_t {
  kClear = 0,  // outside the tile: transparent through the mask
  kNavy = 1,
  kNavyEdge = 2,
  kWhite = 3,
  kOrange = 4,
  kShadow = 5,
};

struct Rgb {
  std::uint8_t r, g, b;
};

const Rgb kColours[] = {
    {0, 0, 0},        // kClear
    {31, 58, 104},    // kNavy
    {18, 34, 64},     // kNavyEdge
    {255, 255, 255},  // kWhite
    {243, 146, 0},    // kOrange
    {150, 160, 180},  // kShadow
};

bool InsideTile(int x, int y) {
  // A square of 30 pixels with corners of radius 5.
  const int lo = 1, hi = 30, r = 5;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  int cx = x < lo + r ? lo + r : (x > hi - r ? hi - r : x);
  int cy = y < lo + r ? lo + r : (y > hi - r ? hi - r : y);
  int dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

bool OnTileEdge(int x, int y) {
  return InsideTile(x, y) && (!InsideTile(x - 1, y) || !InsideTile(x + 1, y) ||
                              !InsideTile(x, y - 1) || !InsideTile(x, y + 1));
}

bool InLetterT(int x, int y) {
  bool bar = y >= 6 && y <= 10 && x >= 6 && x <= 25;
  bool stem = y >= 6 && y <= 25 && x >= 13 && x <= 18;
  return bar || stem;
}

bool InTick(int x, int y) {
  // Two strokes, three pixels thick: down-right, then up-right.
  for (int t = 0; t < 3; ++t) {
    if (x >= 19 && x <= 22 && y == 21 + (x - 19) + t) return true;
    if (x >= 22 && x <= 28 && y == 24 - (x - 22) + t) return true;
  }
  return false;
}

// Top-down picture, one palette index a pixel.
std::vector<std::uint8_t> Draw() {
  std::vector<std::uint8_t> px(kSize * kSize, kClear);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::uint8_t c = kClear;
      if (InsideTile(x, y)) c = OnTileEdge(x, y) ? kNavyEdge : kNavy;
      if (InLetterT(x - 1, y - 1) && c != kClear) c = kShadow;
      if (InLetterT(x, y)) c = kWhite;
      if (InTick(x, y)) c = kOrange;
      px[y * kSize + x] = c;
    }
  }
  return px;
}

void Put16(std::vector<std::uint8_t>* out, unsigned v) {
  out->push_back(static_cast<std::uint8_t>(v & 0xFF));
  out->push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::vector<std::uint8_t> IconFile() {
  const std::vector<std::uint8_t> px = Draw();
  const std::uint32_t header = 40;
  const std::uint32_t palette = kPaletteSize * 4;
  const std::uint32_t colourBits = kSize * kSize;  // rows of 32 bytes
  const std::uint32_t maskBits = kSize * 4;        // rows of 4 bytes
  const std::uint32_t imageSize = header + palette + colourBits + maskBits;

  std::vector<std::uint8_t> out;
  // Icon directory: reserved, type 1 (icon), one image.
  Put16(&out, 0);
  Put16(&out, 1);
  Put16(&out, 1);
  // Its entry: 32 x 32, 0 = 256 colours, reserved, 1 plane, 8 bits.
  out.push_back(kSize);
  out.push_back(kSize);
  out.push_back(0);
  out.push_back(0);
  Put16(&out, 1);
  Put16(&out, 8);
  Put32(&out, imageSize);
  Put32(&out, 6 + 16);

  // The image: a bitmap header whose height counts colour and mask rows.
  Put32(&out, header);
  Put32(&out, kSize);
  Put32(&out, kSize * 2);
  Put16(&out, 1);
  Put16(&out, 8);
  Put32(&out, 0);  // uncompressed
  Put32(&out, colourBits + maskBits);
  Put32(&out, 0);
  Put32(&out, 0);
  Put32(&out, kPaletteSize);
  Put32(&out, 0);
  for (int i = 0; i < kPaletteSize; ++i) {
    Rgb c = i < static_cast<int>(sizeof kColours / sizeof kColours[0]) ? kColours[i] : Rgb{0, 0, 0};
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  // Colour rows and then mask rows, both bottom-up.
  for (int y = kSize - 1; y >= 0; --y) {
    for (int x = 0; x < kSize; ++x) out.push_back(px[y * kSize + x]);
  }
  for (int y = kSize - 1; y >= 0; --y) {
    for (int byte = 0; byte < 4; ++byte) {
      std::uint8_t bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (px[y * kSize + byte * 8 + bit] == kClear) bits |= 0x80 >> bit;
      }
      out.push_back(bits);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon <output.ico>\n");
    return 2;
  }
  const std::vector<std::uint8_t> bytes = IconFile();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return EXIT_SUCCESS;
}
