#pragma once
// The balance tiles of the leave screen, one per leave type: its name, the days available (or
// "Untracked balance") in large accent text, and the days used with the entitlement. From 420 px
// the tiles share a row (floor(width / 260), 1 to 4 per row), each a row's share less 12; narrower,
// each tile takes the whole width. Tiles wrap 12 apart both ways; the height follows the width.

#include "core/base/json.h"

#include <QList>
#include <QWidget>

namespace leave_balance_tiles {

struct Row {
    int perRow = 1;
    qreal tileWidth = 0;
};
// How tiles sit in a section whose content is `width` wide.
Row tilesFor(qreal width);

// The lines of one tile: "<remaining> days available" or "Untracked balance"; "<used> used" with
// " · <entitled> entitled" when the entitlement is given.
QString available(const Json &balance);
QString usage(const Json &balance);

} // namespace leave_balance_tiles

class LeaveBalanceTiles : public QWidget {
    Q_OBJECT
public:
    explicit LeaveBalanceTiles(QWidget *parent = nullptr);

    // Rebuilds the tiles when the balances changed.
    void setBalances(const Json &balances);
    QList<QWidget *> tiles() const { return _tiles; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The tiles' height in the width; places them when apply is set.
    int arrange(int width, bool apply) const;

    Json _balances;
    QList<QWidget *> _tiles;
};
