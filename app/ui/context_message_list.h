#pragma once
// The list of a window of messages opened around one target message (a quote, a search hit, the
// first unread message). It grows downward and starts with the target 35 % down the viewport;
// until the user scrolls it corrects that place after every layout so that the viewport is filled:
// when the rows after the target cannot fill the space below, the target moves down until the
// newest row ends at the bottom edge; when the rows before it cannot fill the space above, it moves
// up until the first row (or the header) starts at the top.
//
// Position and extents run downward: maxExtent − position is the distance to the newest message.

#include "ui/anchored_message_list.h"

class ContextMessageList : public AnchoredMessageList {
    Q_OBJECT
public:
    static constexpr double kAnchor = 0.35;
    // Free space above the header.
    static constexpr int kTopSpace = 48;

    explicit ContextMessageList(QWidget *parent = nullptr);

    // The key of the target row; the list places itself around it once the row is there.
    void setTargetKey(const QString &key);
    const QString &targetKey() const { return _targetKey; }
    void setBottomPadding(int padding);
    // The fraction of the viewport's height at which the target row starts.
    double anchor() const { return _anchor; }

    // Corrects the anchor after the current frame, while the user has not scrolled.
    void constrainAnchor(int viewportHeight);

protected:
    void placeInitially() override;
    void laidOut() override;
    bool holdsPlacement() const override;

private:
    QString _targetKey;
    double _anchor = kAnchor;
    bool _constraining = false;
};
