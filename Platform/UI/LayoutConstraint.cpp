/*
 * Computes frames from linear constraints in one pass over the views instead of solving equations.
 * A changed constant or active flag marks the placed view and its superview for layout; the layout
 * pass then calls solve, which gets the new frames from placeSubviews and applies them.
 * placeSubviews and fittingHeight call each other one level further down the tree each time, and
 * both work on computed rectangles, so no view moves before solve sets the frames. Items are held
 * weakly, and a constraint whose item has gone is left out.
 */
#include "Platform/UI/LayoutConstraint.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "Platform/UI/View.h"

namespace platform {

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& first,
                                                         LayoutAttribute firstAttribute,
                                                         const std::shared_ptr<View>& second,
                                                         LayoutAttribute secondAttribute, double multiplier,
                                                         double constant) {
    std::shared_ptr<LayoutConstraint> c(new LayoutConstraint());
    c->first_ = first;
    c->second_ = second;
    c->firstAttribute_ = firstAttribute;
    // Without a second item the attribute is forced to notAnAttribute. placeSubviews relies on
    // this: a real second attribute with no second item can then mean only that the item has been
    // destroyed.
    c->secondAttribute_ = second ? secondAttribute : LayoutAttribute::notAnAttribute;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& first, LayoutAttribute attribute,
                                                         double constant, LayoutRelation relation) {
    auto c = make(first, attribute, nullptr, LayoutAttribute::notAnAttribute, 1, constant);
    c->relation_ = relation;
    return c;
}

bool LayoutConstraint::fitsContentHeight(const View& view) const {
    // A pointer comparison is enough: if the first item is gone, lock gives null, which equals no
    // view's address.
    return active_ && relation_ == LayoutRelation::greaterThanOrEqual && firstAttribute_ == LayoutAttribute::height &&
           secondAttribute_ == LayoutAttribute::notAnAttribute && first_.lock().get() == &view;
}

bool LayoutConstraint::heightFollowsContent(const View& view) {
    auto fits = [&](const View& holder) {
        return std::any_of(holder.constraints().begin(), holder.constraints().end(),
                           [&](const auto& c) { return c->fitsContentHeight(view); });
    };
    return fits(view) || (view.superview() && fits(*view.superview()));
}

void LayoutConstraint::invalidate() const {
    if (auto v = first_.lock()) {
        // The frame is computed when the superview solves, so marking the view alone would not
        // move it. The view is marked too, for its own subviews.
        if (View* s = v->superview()) s->setNeedsLayout();
        v->setNeedsLayout();
    }
}

void LayoutConstraint::setConstant(double constant) {
    // An unchanged value must not cost a layout pass, as callers may set it repeatedly.
    if (constant == constant_) return;
    constant_ = constant;
    invalidate();
}

void LayoutConstraint::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    invalidate();
}

namespace {

// The order matters: the values index the two-element arrays in placeSubviews, 0 for horizontal
// and 1 for vertical.
enum class Axis { horizontal, vertical };

// Folds leading and trailing into left and right, so the switches below need no cases for them.
LayoutAttribute canonical(LayoutAttribute a) {
    if (a == LayoutAttribute::leading) return LayoutAttribute::left;
    if (a == LayoutAttribute::trailing) return LayoutAttribute::right;
    return a;
}

Axis axisOf(LayoutAttribute a) {
    switch (canonical(a)) {
        case LayoutAttribute::top:
        case LayoutAttribute::bottom:
        case LayoutAttribute::centerY:
        case LayoutAttribute::height:
            return Axis::vertical;
        // notAnAttribute also ends here; the switch in placeSubviews then ignores it.
        default:
            return Axis::horizontal;
    }
}

bool isSize(LayoutAttribute a) { return a == LayoutAttribute::width || a == LayoutAttribute::height; }

// The value of `attribute` of a rectangle given in the superview's coordinates.
double valueOf(const Rect& r, LayoutAttribute attribute) {
    switch (canonical(attribute)) {
        case LayoutAttribute::left:
            return r.minX();
        case LayoutAttribute::right:
            return r.maxX();
        case LayoutAttribute::top:
            return r.minY();
        case LayoutAttribute::bottom:
            return r.maxY();
        case LayoutAttribute::width:
            return r.width();
        case LayoutAttribute::height:
            return r.height();
        case LayoutAttribute::centerX:
            return r.midX();
        case LayoutAttribute::centerY:
            return r.midY();
        default:
            return 0;
    }
}

// What the constraints say about one view along one axis. An empty optional means that nothing
// fixes that value, which is different from a value of 0.
struct AxisValues {
    std::optional<double> start, end, center, size;  // left/top, right/bottom, centre, width/height
    std::vector<const LayoutConstraint*> ratios;     // size from the view's other side
};

// Declared early because of the mutual recursion: placeSubviews asks for a child's fitted height,
// which places that child's own subviews. It ends at views without subviews to place.
double fittingHeight(const View& view, double width, double leastHeight);

// The frames the constraints give the subviews of `superview` when its bounds are `container`, in
// the order they were placed; nothing is moved.
std::vector<std::pair<View*, Rect>> placeSubviews(const View& superview, Rect container) {
    const auto& children = superview.subviews();
    auto isChild = [&](const View* v) { return v && v->superview() == &superview; };

    std::map<const View*, std::vector<const LayoutConstraint*>> byView;
    // Collects constraints by the view they place, whichever view holds them. The superview's come
    // first and then each child's, and later edges overwrite earlier ones below: a left of 10 held
    // by the superview loses to a left of 20 held by the child.
    auto gather = [&](const View& holder) {
        for (const auto& c : holder.constraints()) {
            if (!c->isActive()) continue;
            auto first = c->firstItem();
            if (!isChild(first.get())) continue;
            auto second = c->secondItem();
            // Rectangles can be compared only within one coordinate space, so the second item must
            // be the superview, the view itself or a sibling.
            if (second && second.get() != &superview && second != first && !isChild(second.get())) continue;
            if (c->secondAttribute() != LayoutAttribute::notAnAttribute && !second) continue;  // item is gone
            byView[first.get()].push_back(c.get());
        }
    };
    gather(superview);
    for (const auto& child : children) gather(*child);

    // Siblings that a view refers to are placed before it (a cycle is broken at the view found first).
    std::vector<View*> order;
    std::map<const View*, int> state;  // 1 visiting, 2 done
    std::function<void(View*)> visit = [&](View* v) {
        // Both states stop here. If A and B refer to each other and A is visited first, B is
        // placed first, from A's present frame, and then A from B's new one.
        if (state[v]) return;
        state[v] = 1;
        // Looked up, never inserted: a view without constraints keeps the frame it was given.
        if (auto it = byView.find(v); it != byView.end()) {
            for (const auto* c : it->second) {
                auto second = c->secondItem();
                if (isChild(second.get()) && second.get() != v) visit(second.get());
            }
        }
        state[v] = 2;
        order.push_back(v);
    };
    for (const auto& child : children) visit(child.get());

    std::map<const View*, Rect> placed;
    std::vector<std::pair<View*, Rect>> result;
    // Gives a sibling's new frame if this pass has placed it. Otherwise it is the present frame,
    // for a sibling without constraints or one in a cycle.
    auto frameOf = [&](const View* v) {
        auto it = placed.find(v);
        return it == placed.end() ? v->frame() : it->second;
    };
    for (View* v : order) {
        auto it = byView.find(v);
        if (it == byView.end()) continue;
        AxisValues axis[2];
        std::optional<double> leastHeight;
        for (const auto* c : it->second) {
            auto second = c->secondItem();
            LayoutAttribute a = canonical(c->firstAttribute());
            AxisValues& values = axis[static_cast<int>(axisOf(a))];
            // A view's relation to itself makes sense here for sizes alone, and has to wait until
            // its other side is known.
            if (second.get() == v) {
                if (isSize(a)) values.ratios.push_back(c);
                continue;
            }
            // Example: a left edge tied to a sibling's right edge at 120, with multiplier 1 and
            // constant 8, gives 128.
            double target = c->constant();
            if (second) {
                Rect r = second.get() == &superview ? container : frameOf(second.get());
                target += valueOf(r, c->secondAttribute()) * c->multiplier();
            }
            // The same target also becomes the size below. A width that is a ratio of this height
            // therefore starts from the least height, since the fitted height can be found only
            // once the width is known.
            if (c->fitsContentHeight(*v)) leastHeight = target;
            switch (a) {
                case LayoutAttribute::left:
                case LayoutAttribute::top:
                    values.start = target;
                    break;
                case LayoutAttribute::right:
                case LayoutAttribute::bottom:
                    values.end = target;
                    break;
                case LayoutAttribute::centerX:
                case LayoutAttribute::centerY:
                    values.center = target;
                    break;
                case LayoutAttribute::width:
                case LayoutAttribute::height:
                    values.size = target;
                    break;
                default:
                    break;
            }
        }
        // Sizes from the edges, then ratios to the other side, then the natural or current size.
        for (auto& values : axis) {
            // An explicit size wins over one derived from edges. Otherwise two known positions
            // give it: left 10 and right 110 make 100, and so do left 10 and centre 60, as 2 × 50.
            if (values.size) continue;
            if (values.start && values.end) {
                values.size = *values.end - *values.start;
            } else if (values.start && values.center) {
                values.size = 2 * (*values.center - *values.start);
            } else if (values.end && values.center) {
                values.size = 2 * (*values.end - *values.center);
            }
        }
        const Rect current = v->frame();
        const Size natural = v->intrinsicContentSize();
        // A negative intrinsic side counts as no natural size, and the current side is used.
        double fallback[2] = {natural.width >= 0 ? natural.width : current.width(),
                              natural.height >= 0 ? natural.height : current.height()};
        // The first pass resolves ratios whose other side is known; the second falls back to the
        // natural or current size. With width 200, a height of 0.5 × width + 4 becomes 104. If
        // both sides are ratios, the second pass takes the width from the fallback height, then
        // the height from that width.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 2; ++i) {
                AxisValues& values = axis[i];
                if (values.size || values.ratios.empty()) continue;
                const AxisValues& other = axis[1 - i];
                if (!other.size && pass == 0) continue;  // the other side may itself come from a ratio
                double base = other.size.value_or(fallback[1 - i]);
                const LayoutConstraint* c = values.ratios.front();
                values.size = base * c->multiplier() + c->constant();
            }
        }
        double size[2];
        double origin[2];
        const double currentOrigin[2] = {current.minX(), current.minY()};
        for (int i = 0; i < 2; ++i) {
            AxisValues& values = axis[i];
            // Crossed edges, such as left 50 and right 30, would give -20; the size is held at 0.
            size[i] = std::max(0.0, values.size.value_or(fallback[i]));
            // Needs the final width in size[0], so the horizontal axis must be handled first.
            if (i == 1 && leastHeight) size[1] = fittingHeight(*v, size[0], std::max(0.0, *leastHeight));
            // Left or top takes precedence, then right or bottom, then the centre. With width 80,
            // a right edge of 300 gives an origin of 220, and a centre of 150 gives 110.
            if (values.start) {
                origin[i] = *values.start;
            } else if (values.end) {
                origin[i] = *values.end - size[i];
            } else if (values.center) {
                origin[i] = *values.center - size[i] / 2;
            } else {
                origin[i] = currentOrigin[i];
            }
        }
        const Rect frame{origin[0], origin[1], size[0], size[1]};
        // Recorded before the next view is handled, because later siblings read it through
        // frameOf.
        placed[v] = frame;
        result.emplace_back(v, frame);
    }
    return result;
}

// The height `view` needs at `width`: at least `leastHeight`, its own natural height, and as much more
// as a subview pinned to both its top and its bottom lacks of its natural height.
double fittingHeight(const View& view, double width, double leastHeight) {
    double need = leastHeight;
    // Infinite height asks for the natural height at this width with no vertical limit.
    const double own = view.sizeThatFits({width, std::numeric_limits<double>::infinity()}).height;
    if (own > need) need = own;
    auto pinned = [&](const View& child, LayoutAttribute edge) {
        // An edge constraint may be held by either the view or the child, so both lists are
        // searched.
        for (const View* holder : {&view, &child}) {
            for (const auto& c : holder->constraints()) {
                if (c->isActive() && c->firstItem().get() == &child && c->secondItem().get() == &view &&
                    canonical(c->firstAttribute()) == edge && canonical(c->secondAttribute()) == edge) {
                    return true;
                }
            }
        }
        return false;
    };
    // A trial layout at the least height shows what each child would get.
    for (const auto& [child, frame] : placeSubviews(view, {0, 0, width, leastHeight})) {
        if (!pinned(*child, LayoutAttribute::top) || !pinned(*child, LayoutAttribute::bottom)) continue;
        const double natural = child->sizeThatFits({frame.width(), std::numeric_limits<double>::infinity()}).height;
        // The shortage is added to the whole height, which keeps the margins. With a least height
        // of 44 and 8 above and below, the child gets 28; if it needs 40, the view needs 44 + 40 -
        // 28 = 56. The largest need among the children wins.
        if (natural > frame.height()) need = std::max(need, leastHeight + natural - frame.height());
    }
    return need;
}

}  // namespace

void LayoutConstraint::solve(View& superview) {
    // All frames are computed before the first is set, so no calculation sees a half-updated tree.
    // A child that setFrame resizes is marked for its own layout, which follows in layoutIfNeeded.
    for (const auto& [view, frame] : placeSubviews(superview, superview.bounds())) view->setFrame(frame);
}

}  // namespace platform
