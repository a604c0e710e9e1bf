/*
 * Measures and paints text with FreeType glyphs when a face opens, and as fixed-width boxes
 * otherwise. The constructor settles which: a null face is the sign of the fallback that the other
 * methods read. With a face, measure() and draw() both go through layout(), which runs over the
 * same cached glyphs that draw() blends, so their extents agree. The cache fills on first use,
 * even in const calls, so one Font must not be used from two threads at once.
 */
#include "standin/font.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstdlib>
#include <vector>

#if HALORIM_STANDIN_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace standin {

namespace {

constexpr const char *kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kFallbackAdvance = 7;

#if HALORIM_STANDIN_FREETYPE
// Non-ASCII bytes show as '?': the panels only ever label in ASCII.
unsigned char glyphOf(char c) {
    // The cast comes first because plain char may be signed. The result lies in 0x20..0x7E, so it
    // indexes the 128 glyph slots directly.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u > 0x7E ? '?' : u;
}
#endif

#if HALORIM_STANDIN_FREETYPE
// One rendered glyph. At namespace scope: clang does not let std::optional default-construct a
// class nested in the class still being defined when its members have initialisers.
struct RenderedGlyph {
    bool ok = false;
    int64_t left = 0, top = 0, advance = 0;
    unsigned width = 0, rows = 0;
    std::vector<uint8_t> alpha; // rows x width
};
#endif

} // namespace

struct Font::Impl {
    int32_t size;
#if HALORIM_STANDIN_FREETYPE
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int32_t ascender = 0, height = 0;

    // Each glyph rendered once: a scripted user repaints the panel thousands of times.
    using Glyph = RenderedGlyph;
    mutable std::array<std::optional<Glyph>, 128> glyphs;

    // Renders on the first request and returns a reference into the array, whose slots are not
    // cleared or moved. A failed load stays in its slot with ok false and is not tried again;
    // layout() and draw() both skip it without advancing.
    const Glyph &glyph(char c) const {
        std::optional<Glyph> &g = glyphs[glyphOf(c)];
        if (!g) {
            g.emplace();
            if (FT_Load_Char(face, glyphOf(c), FT_LOAD_RENDER) == 0) {
                const FT_GlyphSlot slot = face->glyph;
                const FT_Bitmap &bm = slot->bitmap;
                g->ok = true;
                g->left = slot->bitmap_left;
                g->top = slot->bitmap_top;
                // FreeType advances are in 1/64 pixel, and adding 32 rounds to the nearest: 480
                // (7.5 pixels) gives 512 >> 6 = 8.
                g->advance = (slot->advance.x + 32) >> 6;
                g->width = bm.width;
                g->rows = bm.rows;
                // The next load reuses the slot, so the pixels are copied. Source rows lie pitch
                // bytes apart but are packed at width here, as draw() indexes them.
                for (unsigned row = 0; row < bm.rows; ++row)
                    for (unsigned col = 0; col < bm.width; ++col)
                        g->alpha.push_back(bm.buffer[static_cast<ptrdiff_t>(row) * bm.pitch + col]);
            }
        }
        return *g;
    }

    // Pen positions and ink of one text: where each glyph goes and the text's extent.
    struct Layout {
        int64_t shift = 0; // moves the pen right so no ink lies left of the origin
        int64_t width = 0;
    };
    Layout layout(const std::string &text) const {
        int64_t pen = 0, inkLeft = 0, inkRight = 0;
        for (char c : text) {
            // Rendered, so the extent is that of the very bitmaps draw() paints.
            const Glyph &g = glyph(c);
            if (!g.ok)
                continue;
            const int64_t left = pen + g.left;
            const int64_t right = left + g.width;
            if (g.width > 0) {
                inkLeft = std::min(inkLeft, left);
                inkRight = std::max(inkRight, right);
            }
            pen += g.advance;
        }
        // One glyph with left -1, width 6 and advance 7 has ink from -1 to 5 and leaves the pen at
        // 7: shift 1, width 7 + 1 = 8.
        return {-inkLeft, std::max(pen, inkRight) - inkLeft};
    }
#endif
    bool trueType() const {
#if HALORIM_STANDIN_FREETYPE
        return face != nullptr;
#else
        return false;
#endif
    }
};

Font::Font(int32_t pixelSize) : impl_(std::make_unique<Impl>()) {
    // At least 6, so the fallback's box height, size - 3, stays positive.
    impl_->size = std::max(pixelSize, 6);
#if HALORIM_STANDIN_FREETYPE
    const char *path = std::getenv("HALORIM_FONT");
    if (!path || !*path)
        path = kDefaultFont;
    if (FT_Init_FreeType(&impl_->library) != 0) {
        impl_->library = nullptr;
        return;
    }
    if (FT_New_Face(impl_->library, path, 0, &impl_->face) != 0 ||
        FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(impl_->size)) != 0) {
        // The face may have opened and only the size been refused. Nulling it selects the fallback
        // and keeps the destructor from closing it twice.
        if (impl_->face)
            FT_Done_Face(impl_->face);
        impl_->face = nullptr;
        return;
    }
    // Rounded up to whole pixels: 705/64 gives 768 >> 6 = 12.
    impl_->ascender = static_cast<int32_t>((impl_->face->size->metrics.ascender + 63) >> 6);
    impl_->height = static_cast<int32_t>((impl_->face->size->metrics.height + 63) >> 6);
#endif
}

Font::~Font() {
#if HALORIM_STANDIN_FREETYPE
    // The face goes first, because FT_Done_FreeType also frees the faces its library still owns.
    if (impl_->face)
        FT_Done_Face(impl_->face);
    if (impl_->library)
        FT_Done_FreeType(impl_->library);
#endif
}

bool Font::isTrueType() const { return impl_->trueType(); }

int32_t Font::lineHeight() const {
#if HALORIM_STANDIN_FREETYPE
    if (impl_->trueType())
        return impl_->height;
#endif
    return impl_->size + 2;
}

int32_t Font::measure(const std::string &text) const {
#if HALORIM_STANDIN_FREETYPE
    if (impl_->trueType())
        return static_cast<int32_t>(std::min<int64_t>(impl_->layout(text).width, INT32_MAX));
#endif
    return static_cast<int32_t>(std::min<size_t>(text.size() * kFallbackAdvance, INT32_MAX));
}

void Font::draw(Raster &raster, const std::string &text, int64_t x, int64_t y, Rgb colour) const {
#if HALORIM_STANDIN_FREETYPE
    if (impl_->trueType()) {
        int64_t pen = x + impl_->layout(text).shift;
        const int64_t baseline = y + impl_->ascender;
        for (char c : text) {
            const Impl::Glyph &g = impl_->glyph(c);
            if (!g.ok)
                continue;
            const int64_t left = pen + g.left, top = baseline - g.top;
            for (unsigned row = 0; row < g.rows; ++row)
                for (unsigned col = 0; col < g.width; ++col)
                    raster.blend(left + col, top + row, colour, g.alpha[static_cast<size_t>(row) * g.width + col]);
            pen += g.advance;
        }
        return;
    }
#endif
    // Fallback: a box per visible character.
    const int32_t h = impl_->size - 3;
    // A space draws nothing but keeps its place, as positions come from the index: character 2
    // starts at x + 2 * 7 + 1 = x + 15.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ')
            raster.outline(x + static_cast<int64_t>(i) * kFallbackAdvance + 1, y + 2, kFallbackAdvance - 2, h, colour);
}

} // namespace standin
