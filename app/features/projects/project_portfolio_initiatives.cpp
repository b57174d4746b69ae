/*
 * Shows a scrolling list of painted initiative tiles and reports which one was chosen. Records
 * enter the model through setInitiatives; the delegate reads each row it paints back from that
 * same model, so a tile needs no widget of its own. A click and Enter end in the same handler,
 * which passes the record's id to the open callback. The button below the list starts hidden and
 * merely forwards its press; loadMoreButton() hands it out so that the owner can show it.
 */
#include "features/projects/project_portfolio_initiatives.h"

#include "core/base/api.h"
#include "core/projects/initiative_records.h"
#include "core/projects/project_records_model.h"
#include "features/projects/enter_activated_view.h"
#include "features/projects/project_views.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Paints one initiative tile; the list's own widgets are only the view and the button.
class InitiativeTileDelegate : public QStyledItemDelegate {
public:
    InitiativeTileDelegate(const QWidget *context, const ProjectRecordsModel *model, QObject *parent)
        : QStyledItemDelegate(parent), _context(context), _model(model) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
        // Width 0 leaves the width to the view, which stretches the rows of a plain list to its
        // viewport. The height follows the text scale and is cut to whole pixels: 72 at scale 1.25
        // gives 90, at 1.2 it gives 86.
        return QSize(0, int(PortfolioInitiativeList::kTileHeight * theme::textScale(_context)));
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        // The row number is used directly on the model, so the view must show this model itself:
        // with a sorting or filtering proxy between them, the row would point at another record.
        const Json &initiative = _model->record(index.row());
        const JsonValues values(initiative);
        const auto &t = theme::of(_context);
        const qreal scale = theme::textScale(_context);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Selection is switched off in the view, so this tint is what marks the keyboard's current
        // tile. When a tile is both hovered and focused, the stronger focus tint is used.
        if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
            QColor hover = t.color(t.colors.onSurface);
            hover.setAlphaF(option.state & QStyle::State_HasFocus ? 0.07 : 0.04);
            painter->fillRect(option.rect, hover);
        }
        painter->setPen(t.outline());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());

        const QRect tile = option.rect.adjusted(16, 0, -16, 0);
        const QColor accent = QColor::fromRgba(project_widgets::kAccent);
        // A 40 pixel square centred on the tile's height; the icon inside is inset by 10 on each
        // side and so gets 20. These sizes are fixed, while the fonts and the tile height follow
        // the text scale.
        const QRectF square(tile.left(), tile.center().y() - 20, 40, 40);
        QColor tint = accent;
        tint.setAlphaF(0.08);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint);
        painter->drawRoundedRect(square, 8, 8);
        icons::paint(*painter, icons::kTrendUp, square.adjusted(10, 10, -10, -10), accent);

        // The left inset is the 40 pixel square plus a gap of 16; the right one is the 16 pixel
        // arrow plus a gap of 12.
        const QRect text = tile.adjusted(56, 0, -28, 0);
        const QFont titleFont = theme::font(t.text.bodyLarge.withWeight(600), scale);
        const QFont smallFont = theme::font(t.text.bodySmall, scale);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics smallMetrics(smallFont);
        // Centres the block of three lines: the title, a gap of 2 and two small lines. In a tile
        // 72 high with a title of 20 and small lines of 16, the block is 54 high and starts 9
        // below the top.
        int y = option.rect.top() + (option.rect.height() - titleMetrics.height() - 2 * smallMetrics.height() - 2) / 2;

        const QString status = values.text("status");
        const QFont badgeFont = theme::font(t.text.bodySmall.withSize(12), scale);
        const int badgeWidth = ProjectBadge::measure(initiative_records::statusLabel(initiative), badgeFont).width();
        // The badge's width and a gap of 8 are set aside before the name is shortened, so a long
        // name cannot push the badge out. With 300 pixels and a badge of 60, the name gets 232. A
        // very narrow tile would make this negative, hence the floor of 0.
        const QString name = titleMetrics.elidedText(values.text("name"), Qt::ElideRight, std::max(0, text.width() - badgeWidth - 8));
        painter->setFont(titleFont);
        painter->setPen(t.color(t.colors.onSurface));
        painter->drawText(QRect(text.left(), y, text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        // Placed after the name as shortened, not at a fixed column, so the badge follows a short
        // name closely.
        ProjectBadge::paint(*painter, QPoint(text.left() + titleMetrics.horizontalAdvance(name) + 8, y), titleMetrics.height(),
                            initiative_records::statusLabel(initiative), project_widgets::projectStatusColor(status), badgeFont);
        y += titleMetrics.height() + 2;
        painter->setFont(smallFont);
        painter->setPen(t.muted());
        painter->drawText(QRect(text.left(), y, text.width(), smallMetrics.height()), Qt::AlignLeft,
                          smallMetrics.elidedText(initiative_records::details(initiative), Qt::ElideRight, text.width()));
        y += smallMetrics.height();
        painter->drawText(QRect(text.left(), y, text.width(), smallMetrics.height()), Qt::AlignLeft,
                          smallMetrics.elidedText(initiative_records::target(initiative), Qt::ElideRight, text.width()));
        icons::paint(*painter, icons::kChevronRight, QRectF(tile.right() - 16, tile.center().y() - 8, 16, 16), t.muted());
        painter->restore();
    }

private:
    // Both are borrowed: the list passes itself and the model it is parent of.
    const QWidget *_context;
    const ProjectRecordsModel *_model;
};

// Enter on the current tile opens it, as a click does.
using InitiativeRows = EnterActivatedView<QListView>;

} // namespace

PortfolioInitiativeList::PortfolioInitiativeList(std::function<void(int64_t)> open, std::function<void()> loadMore, QWidget *parent)
    : QWidget(parent), _open(std::move(open)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    _model = initiative_records::makeModel(this);
    auto *rows = new InitiativeRows(this);
    _view = rows;
    _view->setModel(_model);
    // A view does not take ownership of its delegate, so the view is also given as the parent that
    // deletes it.
    _view->setItemDelegate(new InitiativeTileDelegate(this, _model, _view));
    // Lets the view measure one tile for all of them. This holds as long as sizeHint ignores the
    // index.
    _view->setUniformItemSizes(true);
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setMouseTracking(true);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->viewport()->setAttribute(Qt::WA_Hover);
    _view->setAccessibleName(QStringLiteral("Initiatives"));
    // Shared by Enter and the click. The id is read from the record at that moment, so it belongs
    // to the row as now loaded.
    const auto openRow = [this](const QModelIndex &index) {
        if (index.isValid() && _open) _open(JsonValues(_model->record(index.row())).number("id"));
    };
    rows->onActivated = openRow;
    connect(_view, &QAbstractItemView::clicked, this, openRow);
    column->addWidget(_view, 1);

    _loadMore = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Load more initiatives"), this);
    _loadMore->setObjectName(QStringLiteral("loadMoreInitiatives"));
    _loadMore->setAccessibleName(QStringLiteral("Load more initiatives"));
    _loadMore->hide();
    connect(_loadMore, &QAbstractButton::clicked, this, [loadMore = std::move(loadMore)] {
        if (loadMore) loadMore();
    });
    column->addWidget(_loadMore, 0, Qt::AlignHCenter);
}

void PortfolioInitiativeList::setInitiatives(const Json &initiatives) { _model->setRecords(initiatives); }

// In viewport coordinates, so a row scrolled out of sight gives a rectangle outside the viewport's
// own.
QRect PortfolioInitiativeList::rowRect(int row) const { return _view->visualRect(_model->index(row, 0)); }
