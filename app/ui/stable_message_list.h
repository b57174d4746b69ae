#pragma once
// The list of a conversation's latest messages. It grows upward from its bottom edge (the newest
// message), keeps what the user reads in place while earlier pages arrive above and new messages
// below, and follows the newest end while the user is there: within 80 px of it after a scroll that
// was not the user's, or exactly at it when the user's scroll ended. A drag or a scroll of the user
// stops following at once.
//
// Position and extents run upward: the minimum extent is the newest end, so position − minExtent is
// the distance to the newest message and maxExtent − position the distance to the oldest.

#include "ui/anchored_message_list.h"

class StableMessageList : public AnchoredMessageList {
    Q_OBJECT
public:
    // Closer than this to the newest end, a scroll that was not the user's keeps the list following.
    static constexpr int kFollowDistance = 80;

    explicit StableMessageList(QWidget *parent = nullptr);

    // Free space below the newest row and above the header.
    void setEndPadding(int padding);
    bool following() const { return _following; }

    // Moves to the newest end after the current frame, when the list follows and nobody scrolls.
    void settle();

protected:
    void placeInitially() override;

private:
    bool _following = true;
    bool _settling = false;
};
