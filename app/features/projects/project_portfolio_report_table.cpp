/*
 * Shows one report as a table with a summary line, or an empty view in the table's place.
 * setReport fills the model, which the view and the delegate both read, then setSettled picks the
 * page of the stack from the row count and the two flags. A row is tied to a project through the
 * model's projectAt: rows with one are tinted and open it on a click or Enter, while the others
 * ignore both. Each model reset also puts back the width of the first column.
 */
#include "features/projects/project_portfolio_report_table.h"

#include "core/projects/project_portfolio_report.h"
#include "features/projects/enter_activated_view.h"
#include "features/projects/project_views.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kFirstColumnWidth = 220;
constexpr int kColumnWidth = 120;
// Used for the cells and for the heading's style sheet alike, so headings and texts start on the
// same line.
constexpr int kCellPadding = 12;

// Paints the cells: hover and the current row tinted, the first column in medium weight, the
// "Status" column as badges coloured by their text.
class ReportCellDelegate : public QStyledItemDelegate {
public:
    ReportCellDelegate(const QWidget *context, const ProjectReportModel *model, QObject *parent)
        : QStyledItemDelegate(parent), _context(context), _model(model) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const auto &t = theme::of(_context);
        const qreal scale = theme::textScale(_context);
        painter->save();
        // Rows without a project get no hover or selection tint, so they do not look as if they
        // could be opened.
        const bool opens = _model->projectAt(index.row()).has_value();
        if (opens && (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))) {
            QColor tint = t.color(t.colors.onSurface);
            tint.setAlphaF(option.state & QStyle::State_Selected ? 0.07 : 0.04);
            painter->fillRect(option.rect, tint);
        }
        // The view's grid is off. Each cell draws its own bottom line, and side by side these form
        // the line under the row.
        painter->setPen(t.outline());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        const QString text = index.data().toString();
        const QString header = _model->report().headers.value(index.column());
        const QRect cell = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
        // The column is found by its heading text, because its position can differ from report to
        // report. The match is exact, so renaming that heading in a report turns its badges into
        // plain text.
        if (header == QLatin1String("Status")) {
            ProjectBadge::paint(*painter, cell.topLeft(), cell.height(), text, project_widgets::projectStatusColor(text),
                                theme::font(t.text.bodySmall.withSize(12), scale));
        } else {
            const QFont font = theme::font(index.column() == 0 ? t.text.bodyMedium.withWeight(500) : t.text.bodyMedium, scale);
            painter->setFont(font);
            painter->setPen(t.color(t.colors.onSurface));
            const auto align = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
            // The text is shortened with the metrics of the very font it is drawn in; other
            // metrics could cut it too early or too late.
            painter->drawText(cell, int(align), QFontMetrics(font).elidedText(text, Qt::ElideRight, cell.width()));
        }
        painter->restore();
    }

private:
    const QWidget *_context;
    const ProjectReportModel *_model;
};

// Enter on the current row opens its project, as a click does.
using ReportRows = EnterActivatedView<QTableView>;

} // namespace

PortfolioReportTable::PortfolioReportTable(std::function<void(int64_t)> openProject, QWidget *parent)
    : QWidget(parent), _openProject(std::move(openProject)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(10);
    _model = new ProjectReportModel(this);
    _stack = new QStackedWidget(this);
    auto *rows = new ReportRows(_stack);
    _view = rows;
    _view->setModel(_model);
    _view->setItemDelegate(new ReportCellDelegate(this, _model, _view));
    _view->setAccessibleName(QStringLiteral("Report"));
    _view->setShowGrid(false);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setWordWrap(false);
    _view->setMouseTracking(true);
    _view->viewport()->setAttribute(Qt::WA_Hover);
    _view->setSelectionBehavior(QAbstractItemView::SelectRows);
    _view->setSelectionMode(QAbstractItemView::SingleSelection);
    _view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->verticalHeader()->hide();
    // Fixed sizes: no column or row is measured, so 2,000 rows of 26 columns show at once.
    _view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView *heading = _view->horizontalHeader();
    heading->setFixedHeight(kHeadingHeight);
    heading->setDefaultSectionSize(kColumnWidth);
    heading->setSectionResizeMode(QHeaderView::Interactive);
    heading->setStretchLastSection(true);
    heading->setHighlightSections(false);
    {
        const auto &t = theme::of(this);
        QColor tint = t.color(t.colors.onSurface);
        tint.setAlphaF(0.035);
        // HexArgb keeps the alpha in the colour's text; the plain form would drop it and turn the
        // faint tint solid. "border: none" has to come before "border-bottom", or it would remove
        // that line again. The first arg() fills %1 and %2 together, the second fills %3.
        heading->setStyleSheet(QStringLiteral("QHeaderView::section { background: %1; border: none; border-bottom: 1px solid %2;"
                                              " padding: 0 %3px; font-weight: 600; }")
                                   .arg(tint.name(QColor::HexArgb), t.outline().name(QColor::HexArgb))
                                   .arg(kCellPadding));
    }
    const auto openRow = [this](const QModelIndex &index) {
        if (!index.isValid()) return;
        // Empty for a row that has no project, and then nothing happens.
        const std::optional<int64_t> project = _model->projectAt(index.row());
        if (project && _openProject) _openProject(*project);
    };
    rows->onActivated = openRow;
    connect(_view, &QAbstractItemView::clicked, this, openRow);
    // Connected after setModel, so the header has already taken the new columns when this runs. A
    // model without columns has no section 0 to resize. A width the user dragged for the first
    // column goes back to 220 on each reset.
    connect(_model, &QAbstractItemModel::modelReset, this, [this] {
        if (_model->columnCount() > 0) _view->horizontalHeader()->resizeSection(0, kFirstColumnWidth);
    });
    _stack->addWidget(_view);
    _empty = new EmptyState(QStringLiteral("No activity in this range"),
                            QStringLiteral("Choose another date range to explore project activity."), icons::kSchedule);
    _stack->addWidget(_empty);
    column->addWidget(_stack, 1);

    _summary = new QLabel(this);
    _summary->setObjectName(QStringLiteral("reportSummary"));
    {
        const auto &t = theme::of(this);
        _summary->setFont(theme::font(t.text.bodyMedium.withWeight(600), theme::textScale(this)));
    }
    _summary->setContentsMargins(16, 0, 16, 0);
    _summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_summary);
}

// The order matters: the summary is copied before the report is moved into the model, and both
// _answered and the new rows must be in place before setSettled reads them. An empty summary hides
// its label, so it takes up no height.
void PortfolioReportTable::setReport(ProjectReport report, bool settled, bool answered) {
    const QString summary = answered ? report.summary : QString();
    _answered = answered;
    _model->setReport(std::move(report));
    setSettled(settled);
    _summary->setText(summary);
    _summary->setVisible(!summary.isEmpty());
}

// The empty view needs all three: no rows, a load ended without error, and a real reply. With no
// rows, settled true but answered false, the table stays and shows its headings; the same goes for
// a failed load, where settled is false.
void PortfolioReportTable::setSettled(bool settled) {
    const bool empty = _model->rowCount() == 0;
    _stack->setCurrentWidget(empty && settled && _answered ? static_cast<QWidget *>(_empty) : _view);
}

EmptyState *PortfolioReportTable::shownEmptyState() const { return _stack->currentWidget() == _empty ? _empty : nullptr; }
