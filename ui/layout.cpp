#include <algorithm>
#include <vector>

#include "ui/control.h"

// The layout of the control model: where each child of a container goes when the container
// changes size. The rendering only shows the bounds computed here.

namespace ui {

namespace {

// Where aligned controls of one kind start: top ones from the top down, bottom ones from the
// bottom up, left ones from the left, right ones from the right.
int AlignOrder(const Control& control) {
    const Rect& r = control.Geometry();
    switch (control.GetAlign()) {
        case Align::Top:
            return r.top;
        case Align::Bottom:
            return -(r.top + r.height);
        case Align::Left:
            return r.left;
        case Align::Right:
            return -(r.left + r.width);
        default:
            return 0;
    }
}

Rect AtLeast(Rect r, const Size& minimum) {
    r.width = std::max(r.width, minimum.width);
    r.height = std::max(r.height, minimum.height);
    return r;
}

// One axis of an anchored control: anchored at both ends it stretches with the parent, at
// the far end only it moves with it, at neither it keeps its place relative to the centre.
void Anchor(int& start, int& length, bool near, bool far, int grown) {
    if (near && far) {
        length += grown;
    } else if (far) {
        start += grown;
    } else if (!near) {
        start += grown / 2;
    }
}

Rect Anchored(const Control& control, const Size& size, const Size& design) {
    Rect r = control.Geometry();
    const Anchors& anchors = control.GetAnchors();
    Anchor(r.left, r.width, anchors.left, anchors.right, size.width - design.width);
    Anchor(r.top, r.height, anchors.top, anchors.bottom, size.height - design.height);
    return AtLeast(r, control.MinSize());
}

// Takes an aligned control's place off the free area.
Rect TakeFrom(Rect& area, const Control& control) {
    const int height = std::min(control.Geometry().height, area.height);
    const int width = std::min(control.Geometry().width, area.width);
    Rect place = area;
    switch (control.GetAlign()) {
        case Align::Top:
            place.height = height;
            area.top += height;
            area.height -= height;
            break;
        case Align::Bottom:
            place = {area.left, area.top + area.height - height, area.width, height};
            area.height -= height;
            break;
        case Align::Left:
            place.width = width;
            area.left += width;
            area.width -= width;
            break;
        case Align::Right:
            place = {area.left + area.width - width, area.top, width, area.height};
            area.width -= width;
            break;
        default:
            break;
    }
    return place;
}

}  // namespace

void Control::ArrangeChildren() {
    if (m_children.empty()) {
        return;
    }
    const Size size = LayoutSize();
    const Size design = DesignSize();
    const int border = BorderWidth();
    Rect area{border, border, std::max(0, size.width - 2 * border),
              std::max(0, size.height - 2 * border)};
    std::vector<Control*> aligned;
    for (const auto& child : m_children) {
        if (child->m_align != Align::None && child->m_visible) {
            aligned.push_back(child.get());
        } else {
            child->SetBounds(Anchored(*child, size, design));
        }
    }
    std::stable_sort(aligned.begin(), aligned.end(), [](const Control* a, const Control* b) {
        return AlignOrder(*a) < AlignOrder(*b);
    });
    for (const Align align :
         {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client}) {
        for (Control* control : aligned) {
            if (control->m_align == align) {
                control->SetBounds(AtLeast(TakeFrom(area, *control), control->m_minSize));
            }
        }
    }
}

}  // namespace ui
