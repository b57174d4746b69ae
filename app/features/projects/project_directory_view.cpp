/*
 * Shows projects as hand-painted rows, a table on the desktop and tiles elsewhere. setProjects()
 * fills the record model, the view shows that model through a filter, and the paint methods read
 * their texts and numbers straight from a project's JSON. The star isn't part of that JSON:
 * painting, tooltip and accessible state ask the isStarred callback whenever they need it. A press
 * on the star or the Space key calls toggleStar and then refreshStars(), which must also run after
 * the starred projects change elsewhere. starRect() places the star for painting, presses and
 * tooltip alike, so the three agree.
 */
#include "features/projects/project_directory_view.h"

#include "core/base/api.h"
#include "core/projects/project_records_model.h"
#include "core/projects/projects.h"
#include "features/projects/project_views.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>

namespace {

// The values index the column list that the constructor hands to ProjectListView, so both must
// keep the same order: kProgressColumn is 4 and finds the "Progress" entry, 155 wide. cell() in
// paintRow() looks widths up this way without a range check.
enum DirectoryColumn { kStarColumn, kProjectColumn, kStatusColumn, kManagerColumn, kProgressColumn, kMyTasksColumn, kVisibilityColumn };

constexpr int kStarSize = 20;

QString progressText(const JsonValues &values) {
    return QString::number(values.number("done_count")) + QLatin1Char('/') + QString::number(values.number("task_count"));
}

// The filled part of the progress bar, kept within 0 to 1: 3 of 4 tasks give 0.75, and a done
// count above the total still gives 1, so the fill can't run past its track. A project without
// tasks gives 0 instead of dividing by zero.
qreal progressShare(const JsonValues &values) {
    const int64_t total = values.number("task_count");
    if (total <= 0) return 0;
    return std::clamp(qreal(values.number("done_count")) / qreal(total), qreal(0), qreal(1));
}

} // namespace

ProjectDirectoryView::ProjectDirectoryView(Actions actions, QWidget *parent)
    : ProjectListView({{QString(), 28},
                       {QStringLiteral("Project"), 260},
                       {QStringLiteral("Status"), 110},
                       {QStringLiteral("Manager"), 150},
                       {QStringLiteral("Progress"), 155},
                       {QStringLiteral("My open tasks"), 100},
                       {QStringLiteral("Visibility"), 120}},
                      56, 76, parent),
      _actions(std::move(actions)) {
    _model = new ProjectRecordsModel({.title = [](const Json &project) { return JsonValues(project).text("name"); },
                                      .accessibleText = &ProjectDirectoryView::accessibleText,
                                      .searchText = &ProjectDirectoryView::searchText,
                                      .accessibleState = [this](const Json &project) {
                                          // Asked anew at each call, so the answer follows the
                                          // callback and not the record. A view built without
                                          // isStarred reads as "not starred".
                                          const bool starred = _actions.isStarred && _actions.isStarred(JsonValues(project).number("id"));
                                          return starred ? QStringLiteral("starred") : QStringLiteral("not starred");
                                      }},
                                     this);
    _filter = new ProjectRecordsFilter(_model, this);
    // The view shows the filter, not the model, so a row number from the view counts filtered rows
    // and may differ from the row in _model. Records are therefore fetched with recordAt(index).
    setModel(_filter);
    view()->setAccessibleName(QStringLiteral("Projects"));
    connect(this, &ProjectListView::activated, this, [this](const QModelIndex &index) {
        if (_actions.open) _actions.open(JsonValues(recordAt(index)).number("id"));
    });
}

void ProjectDirectoryView::setProjects(const Json &projects) { _model->setRecords(projects); }

void ProjectDirectoryView::refreshStars() {
    // The rows' accessible texts say whether each project is starred.
    _model->accessibleStateChanged();
    // The star's look comes from a callback and not from the record, so the visible rows are asked
    // to repaint here.
    view()->viewport()->update();
}

QString ProjectDirectoryView::searchText(const Json &project) {
    const JsonValues values(project);
    // The spaces keep a search from matching across two fields: "Alpha" with code "BX" gives
    // "alpha bx", which doesn't contain "abx".
    return (values.text("name") + QLatin1Char(' ') + values.text("code") + QLatin1Char(' ') + values.text("manager_name")).toLower();
}

QString ProjectDirectoryView::visibility(const Json &project) {
    return api::flagOf(JsonValues(project).value("is_public")) ? QStringLiteral("Workspace-wide") : QStringLiteral("Private");
}

QString ProjectDirectoryView::accessibleText(const Json &project) {
    const JsonValues values(project);
    const QString manager = values.text("manager_name");
    const QString code = values.text("code");
    // An empty code is left out together with its comma, while an empty manager is spoken as
    // "none". A project "Atlas" without either reads "Atlas, ", its status label, then ", manager
    // none, 3/8 done, 2 open for you, Private".
    return values.text("name") + QStringLiteral(", ") + (code.isEmpty() ? QString() : code + QStringLiteral(", ")) +
           projects::projectLabel(values.text("status")) + QStringLiteral(", manager ") +
           (manager.isEmpty() ? QStringLiteral("none") : manager) + QStringLiteral(", ") + progressText(values) +
           QStringLiteral(" done, ") + QString::number(values.number("my_open_tasks")) + QStringLiteral(" open for you, ") +
           visibility(project);
}

// Works in whatever coordinates the given row is in: painting passes the row's place in the
// viewport, while presses and tooltips pass a row moved to 0,0. The tile branch measures from the
// right edge, so the rectangle must have the row's real width: a row 400 wide at 0 has right()
// 399, and the star starts at 363.
QRect ProjectDirectoryView::starRect(const QRect &row) const {
    if (desktop()) {
        const int left = row.left() + columnLeft(kStarColumn);
        return QRect(left, row.top() + (row.height() - kStarSize) / 2, kStarSize, kStarSize);
    }
    return QRect(row.right() - 16 - kStarSize, row.top() + (row.height() - kStarSize) / 2, kStarSize, kStarSize);
}

void ProjectDirectoryView::paintStar(QPainter &painter, const QRect &box, int64_t projectId) const {
    const bool starred = _actions.isStarred && _actions.isStarred(projectId);
    const auto &t = theme::of(this);
    icons::paint(painter, starred ? icons::kStarFilled : icons::kStar, QRectF(box),
                 starred ? QColor::fromRgba(project_widgets::kAccent) : t.muted());
}

void ProjectDirectoryView::paintRow(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Json &project = recordAt(index);
    const JsonValues values(project);
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    const QRect row = option.rect;
    const auto cell = [&](int column) {
        return QRect(row.left() + columnLeft(column), row.top(), columns()[size_t(column)].width, row.height());
    };
    paintStar(painter, starRect(row), values.number("id"));

    const QRect name = cell(kProjectColumn);
    QFont strong = theme::font(t.text.bodyMedium.withWeight(600), scale);
    QFont small = theme::font(t.text.bodySmall.withSize(11), scale);
    const QFontMetrics strongMetrics(strong);
    const QFontMetrics smallMetrics(small);
    // Centres name and code as one block: a row 56 high with lines of 20 and 14 starts the name 11
    // below the row's top. The code's line is counted even when the code is empty, so names stay
    // at the same height in all rows.
    const int top = row.top() + (row.height() - strongMetrics.height() - smallMetrics.height()) / 2;
    painter.setFont(strong);
    painter.setPen(t.color(t.colors.onSurface));
    painter.drawText(QRect(name.left(), top, name.width(), strongMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     strongMetrics.elidedText(values.text("name"), Qt::ElideRight, name.width()));
    painter.setFont(small);
    painter.setPen(t.muted());
    painter.drawText(QRect(name.left(), top + strongMetrics.height(), name.width(), smallMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, smallMetrics.elidedText(values.text("code"), Qt::ElideRight, name.width()));

    const QString status = values.text("status");
    const QColor statusColor = status == QLatin1String("active") ? QColor::fromRgba(project_widgets::kGreen) : t.muted();
    ProjectBadge::paint(painter, cell(kStatusColumn).topLeft(), row.height(), projects::projectLabel(status), statusColor,
                        theme::font(t.text.bodySmall.withSize(12), scale));

    painter.setFont(theme::font(t.text.bodyMedium, scale));
    const QFontMetrics metrics(painter.font());
    painter.setPen(t.color(t.colors.onSurface));
    const QString manager = values.text("manager_name");
    // An empty manager is painted as a dash, where accessibleText() says "none".
    painter.drawText(cell(kManagerColumn), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(manager.isEmpty() ? QStringLiteral("—") : manager, Qt::ElideRight, cell(kManagerColumn).width()));

    const QRect progress = cell(kProgressColumn);
    const QString counts = progressText(values);
    const int textWidth = metrics.horizontalAdvance(counts);
    // The bar takes what the counts leave of the column. With 155 for the column and counts 30
    // wide, the bar is 115, the text starts 8 after it and its box of 32 ends exactly at the
    // column's edge. The minimum of 20 keeps a bar visible beside very long counts. The counts are
    // measured in the font they are drawn with below.
    const QRectF bar(progress.left(), progress.center().y() - 2, std::max(20, progress.width() - textWidth - 10), 4);
    // The bar needs a painter without a pen. restore() brings back the text pen, which the counts
    // and the last two columns still draw with.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.outline());
    painter.drawRoundedRect(bar, 2, 2);
    painter.setBrush(QColor::fromRgba(project_widgets::kGreen));
    painter.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * progressShare(values), bar.height())), 2, 2);
    painter.restore();
    painter.drawText(QRect(int(bar.right()) + 8, row.top(), textWidth + 2, row.height()), Qt::AlignLeft | Qt::AlignVCenter, counts);

    painter.drawText(cell(kMyTasksColumn), Qt::AlignLeft | Qt::AlignVCenter, QString::number(values.number("my_open_tasks")));
    painter.drawText(cell(kVisibilityColumn), Qt::AlignLeft | Qt::AlignVCenter, visibility(project));
}

void ProjectDirectoryView::paintTile(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Json &project = recordAt(index);
    const JsonValues values(project);
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    const QRect tile = option.rect.adjusted(16, 8, -16, -8);
    icons::paint(painter, icons::kProjects, QRectF(tile.left(), tile.top() + 2, 22, 22), t.muted());
    // Leaves 38 for the icon on the left and room for the star on the right. In a row 400 wide the
    // text ends at 351 and the star starts at 363, so a long name is elided before it reaches the
    // star.
    const QRect text = tile.adjusted(38, 0, -(kStarSize + 12), 0);
    painter.setFont(theme::font(t.text.bodyLarge, scale));
    painter.setPen(t.color(t.colors.onSurface));
    const QFontMetrics title(painter.font());
    painter.drawText(QRect(text.left(), text.top(), text.width(), title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title.elidedText(values.text("name"), Qt::ElideRight, text.width()));
    painter.setFont(theme::font(t.text.bodySmall, scale));
    painter.setPen(t.muted());
    const QFontMetrics small(painter.font());
    const QString first = values.text("code") + QStringLiteral(" · ") + projects::projectLabel(values.text("status"));
    const QString second = progressText(values) + QStringLiteral(" complete · ") + QString::number(values.number("my_open_tasks")) +
                           QStringLiteral(" assigned to you");
    int y = text.top() + title.height() + 2;
    painter.drawText(QRect(text.left(), y, text.width(), small.height()), Qt::AlignLeft, small.elidedText(first, Qt::ElideRight, text.width()));
    y += small.height();
    painter.drawText(QRect(text.left(), y, text.width(), small.height()), Qt::AlignLeft, small.elidedText(second, Qt::ElideRight, text.width()));
    // Takes the whole row and not the inset tile, because starRect() applies its own margin of 16
    // and pressedAt() measures from the whole row too.
    paintStar(painter, starRect(option.rect), values.number("id"));
}

bool ProjectDirectoryView::pressedAt(const QModelIndex &index, const QPoint &inRow) {
    // inRow counts from the row's own corner, so the row is rebuilt at 0,0 with its current size.
    // The star's 20 by 20 box is widened by 6 on each side to 32 by 32; toolTipAt() must use the
    // same margin, or the tip would promise a press that does nothing.
    const QRect row(QPoint(0, 0), view()->visualRect(index).size());
    if (!starRect(row).adjusted(-6, -6, 6, 6).contains(inRow)) return false;
    // The star is asked for again right after the toggle, so a toggleStar that changes its answer
    // later needs another refreshStars() from its owner. The press counts as handled even when no
    // callback is set, and so doesn't go on to open the project.
    if (_actions.toggleStar) _actions.toggleStar(JsonValues(recordAt(index)).number("id"));
    refreshStars();
    return true;
}

ProjectListView::RowTip ProjectDirectoryView::toolTipAt(const QModelIndex &index, const QPoint &inRow) const {
    const QRect row(QPoint(0, 0), view()->visualRect(index).size());
    // The same room a press on the star takes.
    const QRect star = starRect(row).adjusted(-6, -6, 6, 6);
    if (!star.contains(inRow)) return {};
    const bool starred = _actions.isStarred && _actions.isStarred(JsonValues(recordAt(index)).number("id"));
    // The words name what a press would do, so they are the reverse of the current state. The area
    // handed back is the widened box, not the painted star.
    return {.text = starred ? QStringLiteral("Unstar project") : QStringLiteral("Star project"), .area = star};
}

bool ProjectDirectoryView::keyOnRow(const QModelIndex &index, int key) {
    if (key != Qt::Key_Space) return false;
    // Does what a press on the star does, for the keyboard; other keys return false and are left
    // to the list.
    if (_actions.toggleStar) _actions.toggleStar(JsonValues(recordAt(index)).number("id"));
    refreshStars();
    return true;
}
