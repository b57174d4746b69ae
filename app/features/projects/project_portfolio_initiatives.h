#pragma once
// The portfolio's list of initiatives: one painted tile per initiative (an initiative icon on an
// accent square, the name with its status badge, the details and target lines, a forward arrow),
// over a model keyed by the initiatives' ids, so 10,000 of them cost what the visible ones cost.
// A click or Enter on a tile opens that initiative. "Load more initiatives" follows the list
// while the workspace has more.

#include "core/base/json.h"

#include <QWidget>
#include <cstdint>
#include <functional>

class OrvelButton;
class ProjectRecordsModel;
class QListView;

class PortfolioInitiativeList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTileHeight = 72;

    PortfolioInitiativeList(std::function<void(int64_t initiativeId)> open, std::function<void()> loadMore, QWidget *parent = nullptr);

    void setInitiatives(const Json &initiatives);
    ProjectRecordsModel *model() const { return _model; }
    QListView *view() const { return _view; }
    OrvelButton *loadMoreButton() const { return _loadMore; }
    // The rectangle of a row in the view's viewport (tests click there).
    QRect rowRect(int row) const;

private:
    std::function<void(int64_t)> _open;
    ProjectRecordsModel *_model;
    QListView *_view;
    OrvelButton *_loadMore;
};
