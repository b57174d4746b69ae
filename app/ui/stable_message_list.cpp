/*
 * Decides when the message list sticks to its newest end. Scroll signals from the base list update
 * the following flag, and each metrics change asks settle() to jump back to the minimum extent
 * while that flag is set.
 */
#include "ui/stable_message_list.h"

#include <QTimer>

StableMessageList::StableMessageList(QWidget *parent) : AnchoredMessageList(true, parent) {
    setAccessibleName(tr("Messages"));
    // A distance of 79 keeps following, 80 does not.
    connect(this, &AnchoredMessageList::scrolled, this, [this] {
        if (!userScrolling()) _following = position() - minExtent() < kFollowDistance;
    });
    connect(this, &AnchoredMessageList::dragStarted, this, [this] { _following = false; });
    connect(this, &AnchoredMessageList::userScrolled, this, [this] { _following = false; });
    // One unit of slack: a scroll ending at distance 1 resumes following, at 2 it does not.
    connect(this, &AnchoredMessageList::scrollEnded, this, [this] {
        if (!userScrolling()) _following = position() - minExtent() <= 1;
    });
    connect(this, &AnchoredMessageList::metricsChanged, this, &StableMessageList::settle);
}

void StableMessageList::setEndPadding(int padding) {
    setPaddings(padding, padding);
}

void StableMessageList::placeInitially() {
    const int rows = rowCount();
    const int bottom = viewportHeight() - bottomPadding();
    if (rows == 0) {
        setReference(-1, bottom);
        return;
    }
    // With a viewport of 600, a bottom padding of 20 and a last row 50 high, the row is placed at
    // 530, so it ends at the padding.
    setReference(rows - 1, bottom - rowHeight(rows - 1));
    _following = true;
}

void StableMessageList::settle() {
    // Many metrics changes before the timer fires share one pending jump.
    if (!_following || _settling) return;
    _settling = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the checks, so an early return cannot block later requests.
        _settling = false;
        // Checked again because the user may have started scrolling since the jump was queued.
        if (!isVisible() || !_following || userScrolling() || !hasPosition() || scrolling()) return;
        jumpTo(minExtent());
    });
}
