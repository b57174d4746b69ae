/*
 * Builds a scrolling grid of member cards from an overview reply and reports button presses and
 * menu choices through the handlers. setOverview destroys the old cards and makes one per member,
 * then place() sets their geometry by hand; an event filter on the grid runs place() again when
 * the grid is resized. _members and _cards follow the same order, so one index serves both, and
 * menuFor relies on that to find a card's record. Choosing an action changes nothing here: the
 * cards stay as they are until setOverview is called again.
 */
#include "features/projects/project_members_view.h"

#include "core/base/api.h"
#include "core/projects/projects.h"
#include "features/projects/project_views.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace project_members {

// Integer division drops the remainder: 1000 px gives 2 cards, 1020 px gives 3. The gaps are not
// counted, so at 1020 px each card is (1020 - 24) / 3 = 332 px, a little under kCardWidth. The
// lower bound of 1 also keeps place() from dividing by zero in a grid narrower than one card.
int perRow(int width) { return std::clamp(width / kCardWidth, 1, 4); }

const QStringList &roles() {
    static const QStringList all{QStringLiteral("manager"), QStringLiteral("member"), QStringLiteral("viewer")};
    return all;
}

} // namespace project_members

namespace {

// A member's card: an outlined tile with rounded corners.
class MemberCard : public QWidget {
public:
    using QWidget::QWidget;
    // Filled by menuFor on the first press and reused after that; it reads null again if the menu
    // is destroyed.
    QPointer<QMenu> menu;

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(t.outline(), 1));
        painter.setBrush(t.color(t.colors.surface));
        // The half-pixel inset centres the 1 px pen inside the widget; on the bare rectangle, half
        // of the outline would fall outside and be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

ProjectMembersView::ProjectMembersView(Session &session, Handlers handlers, QWidget *parent)
    : QWidget(parent), _session(session), _handlers(std::move(handlers)) {
    setObjectName(QStringLiteral("projectMembers"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget;
    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(16, 16, 16, 16);
    innerColumn->setSpacing(12);
    auto *addRow = new QHBoxLayout;
    addRow->addStretch(1);
    _add = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Add member"), inner);
    _add->setGlyph(icons::kAdd);
    connect(_add, &QAbstractButton::clicked, this, [this] {
        if (_handlers.add) _handlers.add();
    });
    addRow->addWidget(_add);
    innerColumn->addLayout(addRow);
    _grid = new QWidget(inner);
    // The cards sit in no layout, so the grid's own resize is the signal to place them again. The
    // grid is watched rather than this view because its width, already less the margins, is what
    // place() divides.
    _grid->installEventFilter(this);
    innerColumn->addWidget(_grid);
    innerColumn->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    column->addWidget(new ProjectSurface(scroll));
    // Takes the same path as a real reply, and must come last because setOverview uses _add and
    // _grid.
    setOverview(Json::object());
}

void ProjectMembersView::setOverview(const Json &overview) {
    const JsonValues values(overview);
    _canEdit = values.flag("can_edit");
    _members = api::rows(values.value("members"));
    _add->setVisible(_canEdit);
    // Each card owns its labels, button and menu as children, so they go with it. The list is
    // cleared at once, or place() would reach deleted widgets.
    qDeleteAll(_cards);
    _cards.clear();
    for (size_t i = 0; i < _members.size(); ++i) {
        const Json &member = _members[i];
        const JsonValues person(member);
        auto *card = new MemberCard(_grid);
        card->setObjectName(QStringLiteral("memberCard"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 8, 10);
        row->setSpacing(12);
        row->addWidget(new ProjectPerson(_session, member, false, card));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(person.text("name"), card);
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        // Caps the name at two lines plus 4 px: with a line spacing of 20 that is 44 px, and a
        // longer name is cut off there.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
        theme::styleLabel(name, [](const theme::Theme &t) { return t.text.bodyMedium.withWeight(600).withColor(t.color(t.colors.onSurface)); });
        texts->addWidget(name);
        const QString role = person.text("role");
        auto *roleLabel = new QLabel(projects::projectLabel(role), card);
        roleLabel->setObjectName(QStringLiteral("memberRole"));
        const bool manager = role == QLatin1String("manager");
        theme::styleLabel(roleLabel, [manager](const theme::Theme &t) {
            return t.text.bodySmall.withColor(manager ? QColor::fromRgba(project_widgets::kAccent) : t.muted());
        });
        texts->addWidget(roleLabel);
        row->addLayout(texts, 1);
        card->setAccessibleName(person.text("name") + QStringLiteral(", ") + projects::projectLabel(role));
        if (_canEdit) {
            auto *actions = new IconButton(icons::kMore, QStringLiteral("Member actions"), card);
            actions->setAccessibleName(QStringLiteral("Member actions for ") + person.text("name"));
            // The index stays right for the life of the button, since each new overview deletes
            // the button together with its card.
            const int index = int(i);
            connect(actions, &QAbstractButton::clicked, this, [this, index, actions] {
                if (QMenu *menu = menuFor(index)) menu->popup(actions->mapToGlobal(QPoint(0, actions->height())));
            });
            row->addWidget(actions);
        }
        // Qt does not show a child added to a parent that is already visible, so cards from a
        // later overview would stay hidden without this.
        card->show();
        _cards.append(card);
    }
    // New cards alone do not resize the grid, so the event filter cannot be counted on to place
    // them.
    place();
}

// Returns null for a reader without edit rights or an index outside the cards. The cast holds
// because setOverview puts nothing but MemberCards in the list. Each action captures its own copy
// of the record, so the handler does not depend on _members.
QMenu *ProjectMembersView::menuFor(int index) {
    if (!_canEdit || index < 0 || index >= _cards.size()) return nullptr;
    auto *card = static_cast<MemberCard *>(_cards[index]);
    if (card->menu) return card->menu;
    const Json member = _members[size_t(index)];
    auto *menu = new QMenu(card);
    menu->setObjectName(QStringLiteral("memberActions"));
    for (const QString &role : project_members::roles()) {
        menu->addAction(QStringLiteral("Make ") + projects::projectLabel(role).toLower(), this, [this, member, role] {
            if (_handlers.role) _handlers.role(member, role);
        });
    }
    menu->addAction(QStringLiteral("Remove member"), this, [this, member] {
        if (_handlers.remove) _handlers.remove(member);
    });
    card->menu = menu;
    return menu;
}

int ProjectMembersView::rowCount() const { return _rows; }

bool ProjectMembersView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _grid && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

// Fills rows from left to right, each as tall as its tallest card. At a width of 1000 two cards
// fit, each (1000 - 12) / 2 = 494 px wide, the second at x = 506; five cards then make three rows.
void ProjectMembersView::place() {
    const int width = std::max(1, _grid->width());
    const int perRow = project_members::perRow(width);
    const int cardWidth = std::max(1, (width - project_members::kGap * (perRow - 1)) / perRow);
    int y = 0;
    int rowHeight = 0;
    _rows = 0;
    for (int i = 0; i < _cards.size(); ++i) {
        const int column = i % perRow;
        if (column == 0 && i > 0) {
            y += rowHeight + project_members::kGap;
            rowHeight = 0;
        }
        if (column == 0) ++_rows;
        QWidget *card = _cards[i];
        const int height = card->sizeHint().height();
        card->setGeometry(column * (cardWidth + project_members::kGap), y, cardWidth, height);
        rowHeight = std::max(rowHeight, height);
    }
    // With no layout in the grid, this is how the scroll area learns the height needed: the top of
    // the last row plus that row's height.
    _grid->setMinimumHeight(_cards.isEmpty() ? 0 : y + rowHeight);
}
