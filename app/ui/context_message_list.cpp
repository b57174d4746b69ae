/*
 * Holds the target row at a fraction of the viewport's height until the user scrolls.
 * placeInitially sets the first reference row and offset; after that laidOut asks constrainAnchor
 * for a correction, which waits for the event loop and lays out again only if the place changed.
 */
#include "ui/context_message_list.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

ContextMessageList::ContextMessageList(QWidget *parent) : AnchoredMessageList(false, parent) {
    setAccessibleName(tr("Messages"));
    setPaddings(kTopSpace, 0);
}

void ContextMessageList::setTargetKey(const QString &key) {
    _targetKey = key;
}

void ContextMessageList::setBottomPadding(int padding) {
    setPaddings(kTopSpace, padding);
}

bool ContextMessageList::holdsPlacement() const {
    return std::abs(position()) <= 0.5;
}

void ContextMessageList::placeInitially() {
    const int target = rowOfKey(_targetKey);
    // A target that is not in the list gives a negative row: the first row stands in, or -1 when
    // the list is empty.
    setReference(target >= 0 ? target : (rowCount() > 0 ? 0 : -1),
                 static_cast<int>(std::lround(_anchor * viewportHeight())));
}

void ContextMessageList::laidOut() {
    constrainAnchor(viewportHeight());
}

void ContextMessageList::constrainAnchor(int height) {
    if (height <= 0 || _constraining) return;
    _constraining = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that the layoutNow below can request another pass.
        _constraining = false;
        const int h = viewportHeight();
        if (h <= 0 || !hasPosition() || !holdsPlacement()) return;
        const int target = rowOfKey(_targetKey);
        if (target < 0) return;
        const double before = double(heightOf(0, target) + headerHeight() + topPadding());
        const double after = double(heightOf(target, rowCount()) + bottomPadding());
        // With h = 600 and 200 px from the target's top to the end, lower is 1 - 200 / 600 = 0.67
        // and the target starts at 400. If the limits clash, lower wins and the newest row meets
        // the bottom edge.
        const double lower = std::max(0.0, 1.0 - after / h);
        const double upper = std::min(1.0, before / h);
        const double value = lower > upper ? lower : std::clamp(kAnchor, lower, upper);
        const int top = static_cast<int>(std::lround(value * h));
        const bool moved = std::abs(value - _anchor) * h > 0.5;
        if (moved) _anchor = value;
        // The target is the reference while the list holds its placement.
        if (moved || referenceRow() != target || referenceTop() != top) {
            setReference(target, top);
            layoutNow();
        }
    });
}
