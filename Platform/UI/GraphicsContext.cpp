/*
 * Draws paths, text and images through Cairo and Pango into one surface, and reads pixels back
 * when that surface is an image. Callers work in points: the size constructor scales the Cairo
 * context once, so later coordinates reach the surface as pixels. Transform, clip and saved states
 * live in the Cairo context, while fill and stroke colours live in Impl and become the Cairo
 * source just before each use. Drawing and measuring text share makeContext, makeLayout and
 * limitLines, so both break lines alike. A thread-local pointer, set by CurrentContextScope, is
 * how a Color finds the context to act on.
 */
#include "Platform/UI/GraphicsContext.h"

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Graphics/CairoImage.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/GraphicsContextImpl.h"

namespace platform {

namespace {

// Not owned. Being thread-local, a draw on one thread does not show up as current on another.
thread_local GraphicsContext* currentContext = nullptr;

// Coordinates beyond this are clamped: Cairo's fixed-point paths cannot hold them.
constexpr double kMaxCoordinate = 1e6;

// A NaN comes out unchanged, because both comparisons inside std::clamp are false for it. That is
// why clipTo, fillPath and strokePath turn away non-finite paths before any coordinate gets here.
double clampCoordinate(double v) { return std::clamp(v, -kMaxCoordinate, kMaxCoordinate); }

cairo_line_cap_t cairoCap(LineCap c) {
    switch (c) {
        case LineCap::round:
            return CAIRO_LINE_CAP_ROUND;
        case LineCap::square:
            return CAIRO_LINE_CAP_SQUARE;
        default:
            return CAIRO_LINE_CAP_BUTT;
    }
}

cairo_line_join_t cairoJoin(LineJoin j) {
    switch (j) {
        case LineJoin::round:
            return CAIRO_LINE_JOIN_ROUND;
        case LineJoin::bevel:
            return CAIRO_LINE_JOIN_BEVEL;
        default:
            return CAIRO_LINE_JOIN_MITER;
    }
}

// Cairo takes straight alpha here and premultiplies itself, so the colour must not be
// premultiplied beforehand.
void setSource(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// One Pango font map per thread (Pango's maps are not shared between threads), refreshed when a font
// file has been registered since it was made. It lives as long as the process: releasing it while a
// thread ends races with Pango's own font-loading thread.
PangoFontMap* fontMap() {
    struct Holder {
        PangoFontMap* map = nullptr;
        // The registration count at which `map` was last brought up to date.
        unsigned long generation = 0;
    };
    thread_local Holder holder;
    // Read before the map is made or refreshed: a font registered in the meantime leaves a
    // differing number, so the next call refreshes again instead of keeping a stale map.
    unsigned long now = Font::registrationGeneration();
    if (!holder.map) {
        holder.map = pango_cairo_font_map_new();
        holder.generation = now;
    } else if (holder.generation != now) {
        // Refreshes the map in place. The map object stays the same, so the stored pointer remains
        // valid.
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(holder.map));
        holder.generation = now;
    }
    return holder.map;
}

// Builds a layout that the caller must release with g_object_unref. A `width` of zero or less sets
// no width, so text breaks only at its hard breaks and is never ellipsized. The alignment comes
// last because it depends on the direction Pango resolves from the text.
PangoLayout* makeLayout(PangoContext* context, const std::string& text, const TextStyle& style, double width) {
    PangoLayout* layout = pango_layout_new(context);
    // The length is in bytes of UTF-8, not in characters.
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    Font font = style.font.value_or(Font::systemFont(17));
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.familyName().c_str());
    pango_font_description_set_weight(desc, static_cast<PangoWeight>(font.weight()));
    pango_font_description_set_style(desc, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size is in Cairo user units and skips Pango's DPI conversion, so it matches the
    // points used elsewhere: 17 becomes 17 * 1024 = 17408 Pango units.
    pango_font_description_set_absolute_size(desc, font.pointSize() * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    // The layout made its own copy of the description.
    pango_font_description_free(desc);

    if (style.underline == UnderlineStyle::single) {
        PangoAttrList* attrs = pango_attr_list_new();
        // The list takes ownership of the attribute. A new attribute covers the whole text unless
        // its start and end are set.
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        // The layout holds its own reference to the list, so this drops only ours.
        pango_attr_list_unref(attrs);
    }
    if (width > 0) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        if (style.numberOfLines == 1) {
            // With no height set, ellipsizing keeps each paragraph on one line. Text with hard
            // breaks still has several lines here; limitLines drops the extra ones.
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        } else {
            // Breaks between words, and inside a word only when the word alone is wider than the
            // line.
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        }
    }
    // Pango swaps left and right for a right-to-left paragraph; `left` and `right` here are absolute.
    PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
    // The line belongs to the layout and goes stale once the layout changes, so the direction is
    // read out before justification or alignment is set.
    bool rtl = first && first->resolved_dir == PANGO_DIRECTION_RTL;
    PangoAlignment align = PANGO_ALIGN_LEFT;
    switch (style.alignment) {
        case TextAlignment::natural:
            // Left is right here for both directions, since Pango's own swap puts a right-to-left
            // paragraph on the right.
            align = PANGO_ALIGN_LEFT;
            break;
        case TextAlignment::justified:
            align = PANGO_ALIGN_LEFT;
            // Justifying stretches the full lines; the last line of a paragraph still follows
            // `align`.
            pango_layout_set_justify(layout, TRUE);
            break;
        case TextAlignment::left:
            // For right-to-left text, RIGHT is passed and Pango swaps it back to the left edge,
            // which is the absolute side asked for.
            align = rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
            break;
        case TextAlignment::right:
            align = rtl ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
            break;
        case TextAlignment::center:
            align = PANGO_ALIGN_CENTER;
            break;
    }
    pango_layout_set_alignment(layout, align);
    return layout;
}

// The caller owns the returned context and must unref it. It is made from the calling thread's
// font map, so it must stay on that thread.
PangoContext* makeContext() {
    PangoContext* context = pango_font_map_create_context(fontMap());
    // Metrics independent of the device scale, so layout in points matches every rendering.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    // Pango has copied the options by now.
    cairo_font_options_destroy(options);
    return context;
}

}  // namespace

// Takes over the caller's reference to `s`. cairo_create adds a reference of its own, which is why
// the destructor releases both the context and the surface. If the surface is in an error state,
// so is the new context, and drawing calls on it do nothing.
GraphicsContext::Impl::Impl(cairo_surface_t* s, Size sz, double sc) : surface(s), size(sz), scale(sc) {
    cr = cairo_create(surface);
}

GraphicsContext::Impl::~Impl() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Replaces whatever path `cr` had. Coordinates are clamped in user space, before the current
// transform applies. Callers set the fill rule and line style themselves, as the path in Cairo
// carries neither.
void appendCairoPath(cairo_t* cr, const BezierPath& path) {
    cairo_new_path(cr);
    for (const auto& e : path.elements()) {
        // The end point of a line or curve is at index 0 and the control points follow it, whereas
        // Cairo wants the end point last. Hence the order 1, 2, 0 below.
        const Point* p = e.points;
        switch (e.kind) {
            case BezierPath::ElementKind::move:
                cairo_move_to(cr, clampCoordinate(p[0].x), clampCoordinate(p[0].y));
                break;
            case BezierPath::ElementKind::line:
                cairo_line_to(cr, clampCoordinate(p[0].x), clampCoordinate(p[0].y));
                break;
            case BezierPath::ElementKind::curve:
                cairo_curve_to(cr, clampCoordinate(p[1].x), clampCoordinate(p[1].y), clampCoordinate(p[2].x),
                               clampCoordinate(p[2].y), clampCoordinate(p[0].x), clampCoordinate(p[0].y));
                break;
            case BezierPath::ElementKind::quad: {
                double x0 = 0, y0 = 0;
                // Cairo has no quadratic segment, so the start point is needed to work out a cubic
                // one. With no current point the origin stands in for it.
                if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
                double cx = clampCoordinate(p[1].x), cy = clampCoordinate(p[1].y);
                double x = clampCoordinate(p[0].x), y = clampCoordinate(p[0].y);
                // The same curve as a cubic: each control point lies two thirds of the way from an
                // end to the quadratic's control point. On one axis, a start of 0, control of 30
                // and end of 60 give control points 20 and 40.
                cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                               y + 2.0 / 3 * (cy - y), x, y);
                break;
            }
            case BezierPath::ElementKind::arc: {
                double cx = clampCoordinate(p[0].x), cy = clampCoordinate(p[0].y);
                double r = std::min(e.radius, kMaxCoordinate);
                if (e.clockwise) {
                    // Cairo's y axis points down, so growing angles turn clockwise on screen.
                    // Either arc call first draws a line from the current point, if there is one,
                    // to the start of the arc.
                    cairo_arc(cr, cx, cy, r, e.startAngle, e.endAngle);
                } else {
                    cairo_arc_negative(cr, cx, cy, r, e.startAngle, e.endAngle);
                }
                break;
            }
            case BezierPath::ElementKind::close:
                cairo_close_path(cr);
                break;
        }
    }
}

// Pixel sizes are rounded up so that a partly covered last pixel still exists: 10.2 points at
// scale 1.5 is 15.3, giving 16 pixels. Impl keeps the unrounded size in points. A scale that is
// zero, negative or non-finite becomes 1, and a negative size becomes 0 pixels.
GraphicsContext::GraphicsContext(Size size, double scale) {
    double s = scale > 0 && std::isfinite(scale) ? scale : 1.0;
    int w = std::max(0, static_cast<int>(std::ceil(size.width * s)));
    int h = std::max(0, static_cast<int>(std::ceil(size.height * s)));
    impl_ = std::make_unique<Impl>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), size, s);
    // From here on, user space is in points.
    cairo_scale(impl_->cr, s, s);
}

// Adopts a ready Impl and leaves its transform alone, so a caller whose scale is not 1 has to
// scale the Cairo context itself.
GraphicsContext::GraphicsContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header because unique_ptr needs the complete Impl to delete it. A
// moved-from context has no Impl, so it may only be assigned to or destroyed.
GraphicsContext::~GraphicsContext() = default;
GraphicsContext::GraphicsContext(GraphicsContext&&) noexcept = default;
GraphicsContext& GraphicsContext::operator=(GraphicsContext&&) noexcept = default;

GraphicsContext* GraphicsContext::current() { return currentContext; }

Size GraphicsContext::size() const { return impl_->size; }
double GraphicsContext::scale() const { return impl_->scale; }

// Covers what Cairo keeps, such as transform and clip. The fill and stroke colours are fields of
// Impl, so a colour set after saveState stays in force after restoreState.
void GraphicsContext::saveState() { cairo_save(impl_->cr); }
void GraphicsContext::restoreState() { cairo_restore(impl_->cr); }
void GraphicsContext::translateBy(double dx, double dy) { cairo_translate(impl_->cr, dx, dy); }
// A zero or non-finite factor is ignored, since Cairo would otherwise go into an error state that
// it never leaves, and all later drawing would be lost.
void GraphicsContext::scaleBy(double sx, double sy) {
    if (sx != 0 && sy != 0 && std::isfinite(sx) && std::isfinite(sy)) cairo_scale(impl_->cr, sx, sy);
}

void GraphicsContext::concatenate(const AffineTransform& t) {
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;  // a singular transform would break the context
    // cairo_matrix_invert overwrote `m` with the inverse, so the transform is built afresh.
    cairo_matrix_t forward{t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_transform(impl_->cr, &forward);
}

// Narrows the existing clip, never widens it; only restoring an earlier saved state brings the
// wider one back. Unlike fillPath, an empty path is not skipped: it leaves an empty clip, and
// nothing drawn afterwards shows. A non-finite path leaves the clip as it was.
void GraphicsContext::clipTo(const BezierPath& path) {
    if (!path.isFinite()) return;
    appendCairoPath(impl_->cr, path);
    cairo_set_fill_rule(impl_->cr, path.usesEvenOddFillRule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(impl_->cr);
}

void GraphicsContext::setFillColor(Color c) { impl_->fill = c; }
void GraphicsContext::setStrokeColor(Color c) { impl_->stroke = c; }

void GraphicsContext::fillPath(const BezierPath& path) {
    if (!path.isFinite() || path.isEmpty()) return;
    cairo_t* cr = impl_->cr;
    appendCairoPath(cr, path);
    cairo_set_fill_rule(cr, path.usesEvenOddFillRule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // Set for every fill, because text, strokes and transparency layers each replace the context's
    // source.
    setSource(cr, impl_->fill);
    cairo_fill(cr);
}

void GraphicsContext::strokePath(const BezierPath& path) {
    // Writing the test as !(width > 0) also rejects a NaN width.
    if (!path.isFinite() || path.isEmpty() || !(path.lineWidth > 0)) return;
    cairo_t* cr = impl_->cr;
    appendCairoPath(cr, path);
    // The width is in user space, so the transform in force when cairo_stroke runs scales the line
    // too.
    cairo_set_line_width(cr, std::min(path.lineWidth, kMaxCoordinate));
    cairo_set_line_cap(cr, cairoCap(path.lineCapStyle));
    cairo_set_line_join(cr, cairoJoin(path.lineJoinStyle));
    cairo_set_miter_limit(cr, path.miterLimit);
    setSource(cr, impl_->stroke);
    cairo_stroke(cr);
}

void GraphicsContext::fillRect(Rect r) { fillPath(BezierPath::rect(r)); }

namespace {
// Keeps the first lines of `layout` that `numberOfLines` allows (0: any number) and that fit in
// `maxHeight`, at least one, counting the lines of every paragraph (hard breaks too); the last line kept
// is ellipsized when text is left out.
// Returns how many lines are kept. Without a width set, Pango cannot cut a layout: the caller reads the
// kept lines itself.
size_t limitLines(PangoLayout* layout, int numberOfLines, double maxHeight) {
    std::vector<std::pair<int, int>> lines;  // top and bottom of each line, in Pango units
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    // A layout has at least one line, so the iterator can be read before it is advanced.
    do {
        int top = 0, bottom = 0;
        pango_layout_iter_get_line_yrange(it, &top, &bottom);
        lines.emplace_back(top, bottom);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    size_t keep = lines.size();
    if (numberOfLines > 0) keep = std::min(keep, static_cast<size_t>(numberOfLines));
    // A line may stick out by half a point and still count as fitting. For a height of 40 the
    // bound is 40 * 1024 + 512 = 41472 units, so a line ending at 41400 is kept. An infinite
    // height lets every line fit.
    size_t fit = 0;
    while (fit < lines.size() && lines[fit].second <= maxHeight * PANGO_SCALE + PANGO_SCALE / 2) ++fit;
    // With 5 lines, a limit of 3 and room for 2, this gives 2; with room for none it gives 1.
    keep = std::max<size_t>(1, std::min(keep, fit));
    // Nothing to cut, or no width set, which Pango reports as -1.
    if (keep >= lines.size() || pango_layout_get_width(layout) < 0) return keep;
    // A height between the bottoms of the last line kept and the first line left out.
    const int limit = (lines[keep - 1].second + lines[keep].second) / 2;
    // Pango heeds a height only while ellipsizing is on, and wrapped text comes here with it off.
    if (pango_layout_get_ellipsize(layout) == PANGO_ELLIPSIZE_NONE)
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // The midpoint leaves slack on both sides: for line bottoms at 20480 and 40960 the limit is
    // 30720, so the second line cannot slip in.
    pango_layout_set_height(layout, limit);
    // Pango ellipsizes only a paragraph it cuts short: a line that ends at a hard break gets its ellipsis
    // here.
    PangoLayoutLine* last = pango_layout_get_line_readonly(layout, static_cast<int>(keep) - 1);
    // True when the cut fell exactly between two paragraphs: the right number of lines is left,
    // but none of them tells the reader that text is missing.
    if (last && pango_layout_get_line_count(layout) == static_cast<int>(keep) && !pango_layout_is_ellipsized(layout)) {
        const char* all = pango_layout_get_text(layout);
        // The start index and length are byte offsets into the text, so this is everything up to
        // the end of the last line kept. It has to be a copy, as the layout frees its own text
        // when given a new one. For "a" and "b" on two lines, limited to one, the text becomes "a"
        // plus the ellipsis.
        std::string shown(all, static_cast<size_t>(last->start_index + last->length));
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
        shown += "\u2026";  // too wide, it is cut by Pango's own ellipsis
        pango_layout_set_height(layout, -1);
        pango_layout_set_text(layout, shown.c_str(), static_cast<int>(shown.size()));
        // Puts the limit back so that the added ellipsis cannot push text onto a further line.
        pango_layout_set_height(layout, limit);
    }
    return keep;
}
}  // namespace

void GraphicsContext::drawText(const std::string& text, Rect rect, const TextStyle& style) {
    // The negated test also turns away a NaN width.
    if (text.empty() || !(rect.width() > 0)) return;
    cairo_t* cr = impl_->cr;
    PangoContext* context = makeContext();
    PangoLayout* layout = makeLayout(context, text, style, rect.width());
    // The count returned is not needed: the width is positive, so the layout itself has been cut.
    limitLines(layout, style.numberOfLines, std::max(0.0, rect.height()));
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    double height = static_cast<double>(h) / PANGO_SCALE;
    cairo_save(cr);
    // Text 20 high in a rect 40 high starts 10 below its top. Text taller than the rect gets a
    // negative offset and sticks out equally above and below, as no clip is set. The horizontal
    // placement comes from the layout's width and alignment.
    cairo_move_to(cr, rect.minX(), rect.minY() + (rect.height() - height) / 2);
    setSource(cr, style.color);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    // The layout holds its own reference to the context, so the two can be released in either
    // order.
    g_object_unref(context);
}

// Needs no drawing target, so it works outside a draw. The height is unlimited and only
// `numberOfLines` drops lines. Results are rounded up to whole points: a width of 100.2 is
// reported as 101, so text set at that width has the room it needs.
Size GraphicsContext::measureText(const std::string& text, const TextStyle& style, double maxWidth) {
    if (text.empty()) return {0, 0};
    PangoContext* context = makeContext();
    PangoLayout* layout = makeLayout(context, text, style, maxWidth);
    const size_t keep = limitLines(layout, style.numberOfLines, std::numeric_limits<double>::infinity());
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    // Without a width the layout still holds all its lines, so the size is taken from the first
    // `keep` of them: the widest line, and the bottom of the last one.
    if (static_cast<int>(keep) < pango_layout_get_line_count(layout)) {  // not cut by Pango (no width)
        w = 0;
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        for (size_t i = 0; i < keep; ++i) {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            w = std::max(w, logical.width);
            // Line extents are measured from the top of the layout, so the last value assigned is
            // the whole height, not a sum to add up.
            h = logical.y + logical.height;
            pango_layout_iter_next_line(it);
        }
        pango_layout_iter_free(it);
    }
    g_object_unref(layout);
    g_object_unref(context);
    return {std::ceil(static_cast<double>(w) / PANGO_SCALE), std::ceil(static_cast<double>(h) / PANGO_SCALE)};
}

void GraphicsContext::drawImage(const Image& image, Rect rect) {
    // A recording keeps the source surface, so it keeps the pixels too.
    detail::paintStretched(impl_->cr, image, rect.minX(), rect.minY(), rect.width(), rect.height(), scale(), true);
}

std::optional<Image> GraphicsContext::makeImage() const {
    cairo_surface_t* s = impl_->surface;
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(s);
    return Image::copyOf(cairo_image_surface_get_data(s), cairo_image_surface_get_width(s),
                         cairo_image_surface_get_height(s), static_cast<size_t>(cairo_image_surface_get_stride(s)),
                         impl_->scale);
}

// Starting a group also saves the Cairo state, so transform and clip changes made inside the layer
// end with it, and saves and restores inside must balance. The alpha is stored now and applied at
// the end. It is limited to 0 to 1, and a non-finite one counts as 1.
void GraphicsContext::beginTransparencyLayer(double alpha) {
    cairo_push_group(impl_->cr);
    impl_->groupAlphas.push_back(std::clamp(std::isfinite(alpha) ? alpha : 1.0, 0.0, 1.0));
}

void GraphicsContext::endTransparencyLayer() {
    // An end without a begin is ignored: popping a group that was never pushed would put the Cairo
    // context into a lasting error state.
    if (impl_->groupAlphas.empty()) return;
    double alpha = impl_->groupAlphas.back();
    impl_->groupAlphas.pop_back();
    cairo_pop_group_to_source(impl_->cr);
    // The alpha applies once to the finished group. Two opaque shapes in a layer at 0.5 overlap at
    // 0.5, where drawing each at 0.5 would give 0.75.
    cairo_paint_with_alpha(impl_->cr, alpha);
}

Color GraphicsContext::pixelAt(int x, int y) const {
    cairo_surface_t* s = impl_->surface;
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return Color::clear();
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (x < 0 || y < 0 || x >= w || y >= h) return Color::clear();
    // Rows are a stride apart, which can be more than four bytes per pixel times the width.
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    // Each pixel is one 32-bit word in the machine's byte order, with alpha in the top byte, then
    // red, green and blue. Reading a whole word keeps the shifts right on either byte order.
    uint32_t px = reinterpret_cast<const uint32_t*>(row)[x];
    float a = static_cast<float>((px >> 24) & 0xff) / 255.0f;
    // Keeps the division by alpha below from dividing by zero.
    if (a == 0) return Color::clear();
    // Undoes the premultiplication: a stored red of 64 with alpha 128 gives 64 / 128 = 0.5. The
    // minimum stops rounding from taking a channel above 1.
    auto channel = [&](int shift) { return std::min(1.0f, static_cast<float>((px >> shift) & 0xff) / 255.0f / a); };
    return {channel(16), channel(8), channel(0), a};
}

bool GraphicsContext::writePNG(const std::string& path) const {
    if (cairo_surface_get_type(impl_->surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    cairo_surface_flush(impl_->surface);
    return cairo_surface_write_to_png(impl_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::optional<GraphicsContext> GraphicsContext::fromPNG(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // On failure Cairo returns a surface in an error state, not null, and it still has to be
    // destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    Size size{static_cast<double>(cairo_image_surface_get_width(s)),
              static_cast<double>(cairo_image_surface_get_height(s))};
    // Impl now owns the surface. No cairo_scale is needed, as one point is one pixel.
    return GraphicsContext(std::make_unique<Impl>(s, size, 1.0));
}

int GraphicsContext::pixelWidth() const {
    return cairo_surface_get_type(impl_->surface) == CAIRO_SURFACE_TYPE_IMAGE
               ? cairo_image_surface_get_width(impl_->surface)
               : 0;
}

int GraphicsContext::pixelHeight() const {
    return cairo_surface_get_type(impl_->surface) == CAIRO_SURFACE_TYPE_IMAGE
               ? cairo_image_surface_get_height(impl_->surface)
               : 0;
}

// Remembers the previous context, so scopes can nest when one draw starts another. They must end
// in reverse order on the same thread, and `ctx` must outlive the scope and not be moved to
// another object meanwhile.
CurrentContextScope::CurrentContextScope(GraphicsContext& ctx) : previous_(currentContext) { currentContext = &ctx; }
CurrentContextScope::~CurrentContextScope() { currentContext = previous_; }

// Outside a draw there is no current context and the call does nothing.
void Color::setFill() const {
    if (auto* ctx = GraphicsContext::current()) ctx->setFillColor(*this);
}
void Color::setStroke() const {
    if (auto* ctx = GraphicsContext::current()) ctx->setStrokeColor(*this);
}
void Color::set() const {
    setFill();
    setStroke();
}

}  // namespace platform
