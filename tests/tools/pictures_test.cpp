// Checks the generated run folder: every picture the program loads is there, in the one BMP
// layout the loader expects, with keys that hide only what they should.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kRun = KESTROV_PICTURES_DIR;

std::vector<std::uint8_t> Bytes(const std::string& name)
{
    std::ifstream in(kRun + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int size)
{
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

// A picture read independently of the generator, rows top first, pixels 0xRRGGBB.
struct Bmp {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    std::uint32_t Key() const { return At(0, height - 1); }
};

// Reads name, failing the test unless it is an uncompressed bottom-up 24-bit BMP with a
// BITMAPINFOHEADER and rows padded to 4 bytes.
Bmp Read(const std::string& name)
{
    const std::vector<std::uint8_t> b = Bytes(name);
    Bmp bmp;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        ADD_FAILURE() << name << ": missing or not a BMP file";
        return bmp;
    }
    EXPECT_EQ(Le(b, 2, 4), b.size()) << name << ": file size field";
    EXPECT_EQ(Le(b, 14, 4), 40u) << name << ": BITMAPINFOHEADER";
    EXPECT_EQ(Le(b, 26, 2), 1u) << name << ": planes";
    EXPECT_EQ(Le(b, 28, 2), 24u) << name << ": bits per pixel";
    EXPECT_EQ(Le(b, 30, 4), 0u) << name << ": compression";
    const auto height = static_cast<std::int32_t>(Le(b, 22, 4));
    EXPECT_GT(height, 0) << name << ": rows must be stored bottom-up";
    bmp.width = static_cast<int>(Le(b, 18, 4));
    bmp.height = height;
    const std::size_t offset = Le(b, 10, 4);
    const std::size_t stride = (static_cast<std::size_t>(bmp.width) * 3 + 3) & ~std::size_t{3};
    if (height <= 0 || offset + stride * static_cast<std::size_t>(height) != b.size()) {
        ADD_FAILURE() << name << ": pixel data does not match " << bmp.width << "x" << height;
        return Bmp{};
    }
    for (int y = 0; y < bmp.height; ++y) {
        const std::size_t row = offset + stride * static_cast<std::size_t>(bmp.height - 1 - y);
        for (int x = 0; x < bmp.width; ++x) {
            const std::size_t p = row + static_cast<std::size_t>(x) * 3;
            bmp.pixels.push_back(std::uint32_t{b[p + 2]} << 16 | std::uint32_t{b[p + 1]} << 8 | b[p]);
        }
    }
    return bmp;
}

int Brightness(std::uint32_t c) { return static_cast<int>((c >> 16 & 255) + (c >> 8 & 255) + (c & 255)); }

const char* const kGlyphs[] = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "V", "W", "Ohm", "Dot", "Bigger", "K", "Inf",
    "Blank", "P", "le", "ls", "lt", "lr", "lo", "lv", "lb", "ly", "ll", "li", "ln",
};

TEST(Pictures, EveryFileHasItsSize)
{
    struct Case { const char* name; int width, height; };
    const Case cases[] = {
        {"BMP/Skin.bmp", 684, 174},   {"BMP/BLON.bmp", 50, 39},     {"BMP/BLOFF.bmp", 50, 39},
        {"BMP/LEDGOFF.bmp", 16, 16},  {"BMP/LEDGON.bmp", 16, 16},   {"BMP/LEDROFF.bmp", 16, 16},
        {"BMP/LEDRON.bmp", 16, 16},   {"BMP/Connect.bmp", 100, 39}, {"BMP/Disconnect.bmp", 100, 39},
        {"BMP/Config.bmp", 50, 22},   {"BMP/Exit.bmp", 19, 19},     {"BMP/Graph.bmp", 24, 24},
        {"BMP/About.bmp", 100, 18},   {"BMP/Logo.bmp", 150, 33},    {"BMP/Close.bmp", 20, 20},
        {"BMP/Print.bmp", 20, 20},    {"BMP/Icon.bmp", 32, 32},
    };
    for (const Case& c : cases) {
        const Bmp bmp = Read(c.name);
        EXPECT_EQ(bmp.width, c.width) << c.name;
        EXPECT_EQ(bmp.height, c.height) << c.name;
    }
    // Cells line up only if every glyph has one size, and stay in their 40 x 44 cells.
    const Bmp first = Read("LCD/0.bmp");
    EXPECT_LE(first.width, 40);
    EXPECT_LE(first.height, 44);
    for (const char* glyph : kGlyphs) {
        const Bmp bmp = Read(std::string("LCD/") + glyph + ".bmp");
        EXPECT_EQ(bmp.width, first.width) << glyph;
        EXPECT_EQ(bmp.height, first.height) << glyph;
    }
    const std::vector<std::uint8_t> png = Bytes("kestrov.png");
    ASSERT_GE(png.size(), 24u) << "kestrov.png";
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    EXPECT_EQ(png[18] << 8 | png[19], 256);  // IHDR width and height, big-endian
    EXPECT_EQ(png[22] << 8 | png[23], 256);
}

// Every glyph shows the same full 5 x 8 matrix of dots: if a key colour matched a dot colour,
// that glyph would lose dots on the glass and its dot mask would differ from the others.
TEST(Pictures, GlyphKeysHideTheMarginsOnly)
{
    const Bmp blank = Read("LCD/Blank.bmp");
    ASSERT_GT(blank.width, 0);
    std::set<std::vector<bool>> litPatterns;
    for (const char* glyph : kGlyphs) {
        const Bmp bmp = Read(std::string("LCD/") + glyph + ".bmp");
        ASSERT_EQ(bmp.pixels.size(), blank.pixels.size()) << glyph;
        std::vector<bool> lit;
        int top = -1;
        for (std::size_t i = 0; i < bmp.pixels.size(); ++i) {
            const bool dot = bmp.pixels[i] != bmp.Key();
            EXPECT_EQ(dot, blank.pixels[i] != blank.Key()) << glyph << ": dot mask differs at pixel " << i;
            lit.push_back(dot && Brightness(bmp.pixels[i]) > 600);
            if (lit.back() && top < 0) top = static_cast<int>(i) / bmp.width;
        }
        EXPECT_EQ(top >= 0, std::string(glyph) != "Blank") << glyph << ": lit dots";
        if (std::string(glyph) == "Dot") {
            EXPECT_GT(top, bmp.height / 2) << "the point sits low in the cell";
        }
        EXPECT_TRUE(litPatterns.insert(lit).second) << glyph << " looks like another glyph";
    }
}

TEST(Pictures, ButtonsAndLampsKeepTheirFaces)
{
    // a lamp's key lies only outside its round LED; a lit lamp is brighter than a dark one
    for (const auto& [off, on] : {std::pair{"BMP/LEDGOFF.bmp", "BMP/LEDGON.bmp"}, {"BMP/LEDROFF.bmp", "BMP/LEDRON.bmp"}}) {
        const Bmp dark = Read(off);
        const Bmp lit = Read(on);
        ASSERT_EQ(dark.width, 16);
        ASSERT_EQ(lit.width, 16);
        for (const Bmp* lamp : {&dark, &lit}) {
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const int dx = 2 * x + 1 - 16, dy = 2 * y + 1 - 16;
                    if (dx * dx + dy * dy < 12 * 12) {
                        EXPECT_NE(lamp->At(x, y), lamp->Key()) << on << " at " << x << "," << y;
                    }
                }
            }
        }
        EXPECT_GT(Brightness(lit.At(8, 8)), Brightness(dark.At(8, 8)) + 150) << on;
    }
    // strips hold a normal glyph and a different, greyed one, both keyed alike
    for (const char* name : {"BMP/Connect.bmp", "BMP/Disconnect.bmp", "BMP/Config.bmp"}) {
        const Bmp strip = Read(name);
        ASSERT_GT(strip.width, 0);
        const int half = strip.width / 2;
        EXPECT_EQ(strip.At(half, strip.height - 1), strip.Key()) << name;
        int normalDots = 0, disabledDots = 0, differing = 0;
        for (int y = 0; y < strip.height; ++y) {
            for (int x = 0; x < half; ++x) {
                normalDots += strip.At(x, y) != strip.Key();
                disabledDots += strip.At(x + half, y) != strip.Key();
                differing += strip.At(x, y) != strip.At(x + half, y);
            }
        }
        EXPECT_GT(normalDots, 50) << name;
        EXPECT_EQ(disabledDots, normalDots) << name << ": the disabled glyph has the same shape";
        EXPECT_GT(differing, normalDots / 2) << name;
    }
}

// The window's shape is the skin's non-black pixels: every control and the display glass must
// lie inside it, and the bottom-left pixel (the skin's own key) must be black.
TEST(Pictures, SkinShapeHoldsEveryControl)
{
    const Bmp skin = Read("BMP/Skin.bmp");
    ASSERT_EQ(skin.width, 684);
    EXPECT_EQ(skin.Key(), 0u);
    EXPECT_EQ(skin.At(0, 0), 0u);
    EXPECT_EQ(skin.At(683, 173), 0u);
    struct Box { const char* name; int x, y, w, h; };
    const Box boxes[] = {
        {"display glass", 21, 16, 644, 93}, {"ExitBtn", 608, 136, 31, 22},      {"ConnectBtn", 280, 120, 53, 41},
        {"DisconnectBtn", 340, 120, 63, 41}, {"ConfigBtn", 120, 128, 41, 29},   {"BackLightBtn", 36, 120, 57, 41},
        {"SpeedButton1", 208, 128, 37, 29}, {"AboutBtn", 484, 136, 100, 18},   {"RX label", 416, 124, 15, 13},
        {"Error label", 412, 144, 22, 13},  {"RX lamp", 440, 120, 16, 16},     {"Error lamp", 440, 140, 16, 16},
    };
    for (const Box& b : boxes) {
        int black = 0;
        for (int y = b.y; y < b.y + b.h; ++y) {
            for (int x = b.x; x < b.x + b.w; ++x) black += skin.At(x, y) == 0;
        }
        EXPECT_EQ(black, 0) << b.name << " has see-through pixels";
    }
}

}  // namespace
