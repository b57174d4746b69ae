/*
 * Lets the user open a direct conversation with a teammate, or name a group and choose its
 * members, then leaves by popping the navigator with the resulting conversation. One set of
 * controls is built by the constructor and moved by arrange() between a narrow scrolling column
 * and a wide two-panel layout, so typed text and the selection survive a change of layout.
 * Handlers change the shared state (mode, selection, busy, loading, error) and then call update(),
 * which writes it to the widgets. search() stores its answer, and listPeople() filters that into
 * the model for the current mode. Opening and creating both set busy first and finish in
 * closeWhenMade().
 */
#include "features/people/people_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/chat/chat_groups.h"
#include "core/people/json_rows_model.h"
#include "core/people/people_api.h"
#include "features/people/groups.h"
#include "features/people/people_widgets.h"
#include "features/people/row_list.h"
#include "ui/accent_icon.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Qt ignores setChecked() on a button that isn't checkable, so that comes first. A click also
// toggles a checkable button by itself: clicking the selected segment unchecks it, and the
// update() that follows in setGroupMode() checks it again.
void styleSegment(OrvelButton *segment, bool selected) {
    segment->setCheckable(true);
    segment->setChecked(selected);
    segment->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
}

// fitWide() takes this margin off twice, once for each side, before it sizes the group panel, so
// the layout and that sum must use the same constant.
constexpr int kWideMargin = 20;
constexpr int kWideGap = 20;

// Holds the mode switch at its least width: where the box is narrower it scrolls sideways, and it
// is only as tall as the switch (and the scroll bar while that shows).
class SidewaysBox : public QScrollArea {
public:
    SidewaysBox(QWidget *content, QWidget *parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("peopleModeBox"));
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setWidget(content);
    }
    // The height depends on the current width: the scroll bar's height is added only while the
    // content is held wider than the box. With a switch 40 px tall and a bar of 12 px, the hint is
    // 40 in a wide box and 52 in a narrow one.
    QSize sizeHint() const override {
        const QSize content = widget()->sizeHint();
        return {content.width(), content.height() + (scrolls() ? horizontalScrollBar()->sizeHint().height() : 0)};
    }
    // A least width of 0 lets the surrounding layout squeeze the box below the width of the
    // switch, which is what makes it scroll instead of widening the screen.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    // A new width can make the scroll bar appear or go, which changes the height hint. Without
    // updateGeometry() the parent layout would keep using the height it asked for earlier.
    void resizeEvent(QResizeEvent *event) override {
        QScrollArea::resizeEvent(event);
        updateGeometry();
    }

private:
    // Compares with the explicit minimum that arrange() sets on the switch, not with its size
    // hint. Until that minimum is set it is 0 and the box counts as not scrolling.
    bool scrolls() const { return width() < widget()->minimumWidth(); }
};

} // namespace

namespace people_screen {

// All three conditions must hold. The last takes 13 px text at the user's scale, so 19.5 px at a
// scale of 1.5, and falls back to the narrow layout when that exceeds the limit, however wide the
// window is. Both limits are inclusive.
bool wideLayout(bool desktop, int windowWidth, qreal textScale) {
    return desktop && windowWidth >= kWideMinWidth && 13 * textScale <= kWideMaxText;
}

// Takes 42 % of the available width, held between 220 and 300 px: 600 gives 252, 500 would give
// 210 and becomes 220, and 800 would give 336 and becomes 300.
int groupPanelWidth(int available) { return std::clamp(qRound(available * 0.42), 220, 300); }

} // namespace people_screen

PeopleScreen::PeopleScreen(Session &session, QList<OrvelBreadcrumb> ancestors, QWidget *parent)
    : QWidget(parent), _session(&session) {
    setObjectName(QStringLiteral("peopleScreen"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _column->addWidget(navigation::orvelPageBar(this, QStringLiteral("New conversation"), {.ancestors = std::move(ancestors)}));

    // The controls both layouts show; arrange() places them.
    _modeSwitch = new QWidget(this);
    auto *segments = new QHBoxLayout(_modeSwitch);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    _conversationSegment = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Conversation"), _modeSwitch);
    _conversationSegment->setObjectName(QStringLiteral("modeConversation"));
    _groupSegment = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Group"), _modeSwitch);
    _groupSegment->setObjectName(QStringLiteral("modeGroup"));
    connect(_conversationSegment, &QAbstractButton::clicked, this, [this] { setGroupMode(false); });
    connect(_groupSegment, &QAbstractButton::clicked, this, [this] { setGroupMode(true); });
    // The two segments share the switch's width.
    for (OrvelButton *segment : {_conversationSegment, _groupSegment}) {
        QSizePolicy policy = segment->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
        segment->setSizePolicy(policy);
        segments->addWidget(segment, 1);
    }
    _modeBox = new SidewaysBox(_modeSwitch, this);
    _browse = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Browse existing groups"), this);
    _browse->setObjectName(QStringLiteral("browseGroups"));
    connect(_browse, &QAbstractButton::clicked, this, [this] { async::spawn(browse()); });
    _notice = new Notice(QString(), [this] { async::spawn(search()); }, std::nullopt, this);

    // The group's fields and its members (group mode).
    _groupFields = new QWidget(this);
    auto *fields = new QVBoxLayout(_groupFields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(8);
    _name = new OrvelInput({.label = QStringLiteral("Group name"),
                            .hint = QStringLiteral("Give your group a name"),
                            .required = true,
                            .capitalization = OrvelInput::Capitalization::Sentences,
                            .showCounter = false,
                            .maxLength = 120},
                           _groupFields);
    _name->setObjectName(QStringLiteral("newGroupName"));
    fields->addWidget(_name);
    _topic = new OrvelInput({.label = QStringLiteral("Topic"),
                             .capitalization = OrvelInput::Capitalization::Sentences,
                             .showCounter = false,
                             .maxLength = 255},
                            _groupFields);
    _topic->setObjectName(QStringLiteral("newGroupTopic"));
    fields->addWidget(_topic);
    fields->addWidget(people_widgets::label(QStringLiteral("Visibility"), 12, 500, true, _groupFields));
    _visibilitySelect = new OrvelSelect({.value = _visibility,
                                         .items = {{QString::fromLatin1(chat_groups::kPrivate), QStringLiteral("Private · invited members")},
                                                   {QString::fromLatin1(chat_groups::kOpen), QStringLiteral("Open · anyone can join")}},
                                         .onChanged = [this](const QVariant &value) { setVisibility(value.toString()); }},
                                        _groupFields);
    _visibilitySelect->setObjectName(QStringLiteral("newGroupVisibility"));
    _visibilitySelect->input()->field()->setAccessibleName(QStringLiteral("Visibility"));
    fields->addWidget(_visibilitySelect);
    _memberSelection = new QWidget(this);
    auto *members = new QVBoxLayout(_memberSelection);
    members->setContentsMargins(0, 0, 0, 0);
    members->setSpacing(8);
    _membersHeading = people_widgets::label(QStringLiteral("Members"), 13, 600, false, _memberSelection);
    _membersHeading->setObjectName(QStringLiteral("membersHeading"));
    members->addWidget(_membersHeading);
    _chips = new QWidget(_memberSelection);
    new FlowLayout(_chips);
    members->addWidget(_chips);
    _hint = people_widgets::label(QStringLiteral("Choose teammates from the list to add them here."), 12, 400, true, this);

    // The teammates.
    _sectionRow = new QWidget(this);
    auto *heading = new QHBoxLayout(_sectionRow);
    heading->setContentsMargins(0, 0, 0, 0);
    _section = people_widgets::label(QStringLiteral("Teammates"), 15, 600, false, _sectionRow);
    _section->setObjectName(QStringLiteral("peopleSection"));
    heading->addWidget(_section, 1);
    _count = people_widgets::label(QString(), 12, 400, true, _sectionRow);
    _count->setObjectName(QStringLiteral("peopleCount"));
    heading->addWidget(_count);
    _search = new OrvelInput({.hint = QStringLiteral("Find a teammate"), .autofocus = true, .prefixIcon = icons::kSearch}, this);
    _search->setObjectName(QStringLiteral("peopleSearch"));
    _search->field()->setAccessibleName(QStringLiteral("Find a teammate"));
    _progress = people_widgets::thinProgress(this);
    // The look of a row depends on _group and _selected as well as on its record, and the model
    // has no sight of those two. Code that changes either must call relook() afterwards, as
    // listPeople(), choosePerson() and the chips do.
    _people = new JsonRowsModel(
        [this](const Json &person) {
            const JsonValues values(person);
            const int64_t id = values.number("id");
            JsonRowsModel::Look look;
            look.title = values.text("name");
            look.avatarName = look.title;
            look.avatarUrl = values.text("avatar_url");
            // The user's own row is marked this way instead of showing the email. It appears only
            // in conversation mode, since listPeople() leaves it out for groups.
            if (_session && id == _session->userId()) look.subtitle = QStringLiteral("Notes to self");
            else look.subtitle = values.text("email");
            bool selected = false;
            for (const auto &[chosen, record] : _selected) selected = selected || chosen == id;
            if (_group) {
                look.checked = selected;
                look.highlighted = selected;
            } else {
                look.trailingGlyph = icons::kChevronRight;
            }
            return look;
        },
        {}, this);
    _listOrEmpty = new QStackedWidget(this);
    _list = new RowListView(32, _listOrEmpty);
    _list->setObjectName(QStringLiteral("peopleList"));
    _list->setAccessibleName(QStringLiteral("Teammates"));
    _list->setModel(_people);
    connect(_list, &RowListView::rowActivated, this, [this](const QModelIndex &index) {
        if (!_busy) choosePerson(_people->record(index.row()));
    });
    _empty = new EmptyState(QStringLiteral("No teammates found"), QStringLiteral("Try another name."), icons::kPerson, true);
    _listOrEmpty->addWidget(_list);
    _listOrEmpty->addWidget(_empty);
    // In the narrow layout the list is part of the scrolling column: it is as tall as its rows.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(_people, signal, this, &PeopleScreen::fitList);
    }
    connect(_people, &QAbstractItemModel::modelReset, this, &PeopleScreen::fitList);
    connect(_people, &QAbstractItemModel::dataChanged, this, &PeopleScreen::fitList);

    // The bottom bar of group mode.
    _bottomBar = new QWidget(this);
    auto *bar = new QHBoxLayout(_bottomBar);
    bar->setContentsMargins(20, 10, 20, 14);
    _selectionCount = people_widgets::label(QString(), 13, 400, true, _bottomBar);
    _selectionCount->setObjectName(QStringLiteral("selectionCount"));
    bar->addWidget(_selectionCount, 1);
    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), _bottomBar);
    _cancel->setObjectName(QStringLiteral("peopleCancel"));
    connect(_cancel, &QAbstractButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this)) navigator->pop();
    });
    bar->addWidget(_cancel);
    _create = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Create group"), _bottomBar);
    _create->setObjectName(QStringLiteral("createGroup"));
    connect(_create, &QAbstractButton::clicked, this, [this] { async::spawn(createGroup()); });
    bar->addWidget(_create);
    _column->addWidget(_bottomBar);

    _debounce = new async::Debouncer(std::chrono::milliseconds(kDebounceMs), [this] { async::spawn(search()); }, this,
                                     session.clock());
    connect(_search, &OrvelInput::textChanged, this, [this] {
        // Typing makes a running search stale at once, not only when the debounced one starts;
        // otherwise an answer for the old text could fill the list during the delay. The stale
        // search returns without clearing _loading, so the progress stays until the next search
        // ends.
        _generation.invalidate();
        _debounce->trigger();
    });
    if (theme::ThemeScope *scope = theme::ThemeScope::application()) {
        connect(scope, &theme::ThemeScope::changed, this, &PeopleScreen::relayout);
    }
    // Comes after every control has been made, because arrange() ends in update(), which touches
    // nearly all of them. The first search has to follow it: search() calls update() too, and in
    // the narrow layout that writes to header labels which only arrangeNarrow() creates.
    arrange(people_screen::wideLayout(theme::desktopLayout(this), window()->width(), theme::textScale(this)));
    async::spawn(search());
}

// Runs on every resize and theme change, and relies on arrange() returning at once while the
// layout stays the same.
void PeopleScreen::relayout() {
    arrange(people_screen::wideLayout(theme::desktopLayout(this), window()->width(), theme::textScale(this)));
}

void PeopleScreen::arrange(bool wide) {
    // The test of _arrangement makes the first call build a layout whatever value _wide starts
    // with.
    if (_arrangement && wide == _wide) return;
    _wide = wide;
    // Moving a control to another parent hides it, and the focus leaves it: both are given back.
    const QPointer<QWidget> focused = isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
    // The old arrangement has to stay alive until the new one is built, since the shared controls
    // are its descendants and would be deleted with it. For the same reason a shared control must
    // be placed by both arrangeNarrow() and arrangeWide(); one that is left out of either dies
    // with the arrangement that last held it.
    QWidget *previous = _arrangement;
    _arrangement = new QWidget(this);
    // These labels belong to the old arrangement and go with it. Only arrangeNarrow() makes new
    // ones, so they stay null in the wide layout, where update() doesn't use them.
    _headerTitle = nullptr;
    _headerLine = nullptr;
    if (wide) arrangeWide(_arrangement);
    else arrangeNarrow(_arrangement);
    // The shared controls moved into the new arrangement; what is left of the old one goes.
    delete previous;
    // Index 1 lies between the page bar at 0 and the bottom bar, which the constructor added once
    // and which stays last through each change of layout.
    _column->insertWidget(1, _arrangement, 1);
    _arrangement->show();
    // This minimum is what SidewaysBox compares its own width with. It grows with the text scale
    // so that the segment labels keep their room.
    _modeSwitch->setMinimumWidth(qRound(people_screen::kModeSwitchMinWidth * theme::textScale(this)));
    if (wide) {
        _modeBox->setFixedWidth(people_screen::kModeBoxWidth);
    } else {
        // setFixedWidth() in the wide layout sets both the minimum and the maximum, so both have
        // to be released here.
        _modeBox->setMinimumWidth(0);
        _modeBox->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    _list->setVerticalScrollBarPolicy(wide ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (wide) {
        // Undoes the fixed height that fitList() gives the list in the narrow layout; otherwise
        // the list couldn't stretch to fill its panel.
        _list->setMinimumHeight(0);
        _list->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // Full rows in the column; compact ones in the wide layout's grid, 64 px at 13 px text.
    _list->rowDelegate()->setRowMetrics(wide ? 32 : 40, wide ? qRound(64 * theme::textScale(this)) : 64);
    if (!wide) _list->setColumns(1);
    _list->doItemsLayout();
    // In the narrow layout update() hides the count and "Cancel", so the button takes the whole
    // width of the bar.
    _create->setSizePolicy(wide ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tab follows the controls in the order they are shown.
    QList<QWidget *> order{_conversationSegment, _groupSegment};
    if (wide) order << _browse;
    order << _name->field() << _topic->field() << _visibilitySelect->input()->field() << _search->field();
    if (!wide) order << _browse;
    order << _list << _cancel << _create;
    for (qsizetype at = 1; at < order.size(); ++at) QWidget::setTabOrder(order.at(at - 1), order.at(at));
    // Only controls that are visible in both modes are shown here. The group fields, the member
    // selection, the browse button and the progress are left to update(), which decides by mode
    // and state.
    for (QWidget *control : {_modeSwitch, static_cast<QWidget *>(_modeBox), static_cast<QWidget *>(_search), _sectionRow,
                             static_cast<QWidget *>(_listOrEmpty)}) {
        control->show();
    }
    update();
    fitList();
    // Waits until update() has settled what is visible. A control that the new layout hides, such
    // as "Cancel" in the narrow one, doesn't get the focus back. isVisibleTo() ignores whether the
    // screen itself is showing yet, and the QPointer is null if the focused widget went with the
    // old arrangement.
    if (focused && focused->isVisibleTo(this)) focused->setFocus(Qt::OtherFocusReason);
}

// Puts everything above the bottom bar into one scroll area. The list has no scroll bar of its own
// here: fitList() makes it as tall as its rows and the column scrolls as a whole.
void PeopleScreen::arrangeNarrow(QWidget *host) {
    auto *outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(host);
    scroll->setObjectName(QStringLiteral("peopleColumnScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    // The column takes the width up to its maximum; the two sides share what is left.
    centre->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *column = new QWidget(content);
    column->setObjectName(QStringLiteral("peopleColumn"));
    column->setMaximumWidth(kNarrowMaxWidth);
    centre->addWidget(column, 1);
    centre->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    scroll->setWidget(content);

    auto *body = new QVBoxLayout(column);
    body->setContentsMargins(20, 14, 20, 14);
    body->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *mark = new AccentIcon(icons::kPeopleTeam, QColor::fromRgba(theme::of(this).colors.primary), 44, column);
    header->addWidget(mark, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    _headerTitle = people_widgets::label(QString(), 18, 600, false, column);
    _headerTitle->setObjectName(QStringLiteral("peopleHeaderTitle"));
    lines->addWidget(_headerTitle);
    _headerLine = people_widgets::label(QString(), 13, 400, true, column);
    _headerLine->setObjectName(QStringLiteral("peopleHeaderLine"));
    lines->addWidget(_headerLine);
    header->addLayout(lines, 1);
    body->addLayout(header);
    body->addWidget(_modeBox);
    body->addWidget(_groupFields);
    body->addWidget(_memberSelection);
    body->addWidget(_search);
    body->addWidget(_browse, 0, Qt::AlignLeft);
    body->addWidget(_notice);
    body->addWidget(_progress);
    body->addWidget(_sectionRow);
    body->addWidget(_listOrEmpty);
    body->addStretch(1);
    // Only the wide layout's group panel shows the hint.
    _hint->setParent(host);
    _hint->hide();
}

void PeopleScreen::arrangeWide(QWidget *host) {
    auto *body = new QVBoxLayout(host);
    body->setContentsMargins(kWideMargin, 14, kWideMargin, 14);
    body->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->addWidget(_modeBox);
    top->addStretch(1);
    top->addWidget(_browse);
    body->addLayout(top);
    body->addWidget(_notice);

    auto *sides = new QHBoxLayout;
    sides->setSpacing(kWideGap);
    body->addLayout(sides, 1);
    auto *panel = new QWidget(host);
    panel->setObjectName(QStringLiteral("groupDetails"));
    auto *details = new QVBoxLayout(panel);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(8);
    details->addWidget(people_widgets::label(QStringLiteral("Group details"), 15, 600, false, panel));
    details->addWidget(_groupFields);
    details->addWidget(people_widgets::divider(panel));
    details->addWidget(_memberSelection);
    details->addWidget(_hint);
    details->addStretch(1);
    sides->addWidget(panel);
    _groupPanel = panel;

    _teammatesPanel = new QWidget(host);
    _teammatesPanel->setObjectName(QStringLiteral("teammatesPanel"));
    // The width of this panel decides between one and two columns of teammates, so its resizes
    // have to reach fitWide() through eventFilter().
    _teammatesPanel->installEventFilter(this);
    auto *right = new QVBoxLayout(_teammatesPanel);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(8);
    right->addWidget(_sectionRow);
    right->addWidget(_search);
    right->addWidget(_progress);
    _listDivider = people_widgets::divider(_teammatesPanel);
    right->addWidget(_listDivider);
    right->addWidget(_listOrEmpty, 1);
    sides->addWidget(_teammatesPanel, 1);
    // The host has no final width yet, so the group panel can't be sized here. The filter does it
    // once the layout resizes the host; it recognises the host because arrange() stores it in
    // _arrangement before calling this method.
    host->installEventFilter(this);
}

// Sizes the group panel from the arrangement's width: 1000 px less two margins of 20 leaves 960,
// of which 42 % is held to 300. Fixing that width can resize the teammates panel and bring the
// filter back here, but the result depends only on the arrangement, so it settles. Two columns
// need conversation mode as well as enough width.
void PeopleScreen::fitWide() {
    if (!_wide || !_arrangement || !_groupPanel || !_teammatesPanel) return;
    _groupPanel->setFixedWidth(people_screen::groupPanelWidth(_arrangement->width() - 2 * kWideMargin));
    _list->setColumns(!_group && _teammatesPanel->width() >= people_screen::kTwoColumnsMinWidth ? 2 : 1);
}

bool PeopleScreen::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize && (watched == _arrangement || watched == _teammatesPanel)) fitWide();
    return QWidget::eventFilter(watched, event);
}

// Adds the hinted height of each row to the frame at top and bottom: three rows of 64 px and a
// frame of 1 px give 194. No rows leave just the frame. The wide layout stretches the list
// instead, so a fixed height would be wrong there.
void PeopleScreen::fitList() {
    if (_wide) return;
    int height = 2 * _list->frameWidth();
    for (int row = 0, rows = _people->rowCount(); row < rows; ++row) height += _list->sizeHintForRow(row);
    _list->setFixedHeight(height);
}

void PeopleScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Marks a search that is still waiting as stale before the members are destroyed.
PeopleScreen::~PeopleScreen() { _generation.invalidate(); }

QString PeopleScreen::error() const { return _error; }

// Keeps the stored value, which createGroup() sends, and the select's shown value in step. The
// select's own change handler comes through here too.
void PeopleScreen::setVisibility(const QString &value) {
    _visibility = value;
    _visibilitySelect->setValue(value);
}

// Keeps the order in which people were chosen; createGroup() passes the ids on in that order.
QList<int64_t> PeopleScreen::selectedIds() const {
    QList<int64_t> ids;
    for (const auto &[id, person] : _selected) ids << id;
    return ids;
}

// Only a count of exactly 1 takes the singular: "1 person selected", but "0 people selected" and
// "2 people selected".
QString PeopleScreen::selectionText() const {
    const auto count = _selected.size();
    return QString::number(count) + (count == 1 ? QStringLiteral(" person") : QStringLiteral(" people")) + QStringLiteral(" selected");
}

// The selection isn't cleared, so going to conversation mode and back shows the same members
// again. listPeople() runs before update(), which reads the number of rows for the count and the
// empty state.
void PeopleScreen::setGroupMode(bool group) {
    if (_busy) return;
    _group = group;
    _error.clear();
    listPeople();
    update();
}

// Builds the rows from the last answer, so a change of mode needs no new request. Group mode drops
// the user's own record. relook() follows because the mode also changes how the remaining rows
// look: check marks for a group, a chevron for a conversation.
void PeopleScreen::listPeople() {
    Json listed = Json::array();
    for (const Json &person : _lastPeople) {
        if (_group && _session && JsonValues(person).number("id") == _session->userId()) continue;
        listed.push_back(person);
    }
    _people->setRows(listed);
    _people->relook();
}

// Hides QWidget::update(), so within this class a plain update() means this method and not a
// repaint. It derives everything from the current state, so it can follow any change, but the rows
// have to be listed first.
void PeopleScreen::update() {
    styleSegment(_conversationSegment, !_group);
    styleSegment(_groupSegment, _group);
    const QColor accent = QColor::fromRgba(theme::of(this).colors.primary);
    _conversationSegment->setForeground(_group ? std::nullopt : std::optional(accent));
    _conversationSegment->setTextWeight(_group ? 400 : 700);
    _groupSegment->setForeground(_group ? std::optional(accent) : std::nullopt);
    _groupSegment->setTextWeight(_group ? 700 : 400);
    // In the wide layout the panel as a whole is shown or hidden, so its contents are always
    // shown; the narrow layout may have hidden them one by one. fitWide() is needed because the
    // number of columns depends on the mode.
    if (_wide) {
        _groupPanel->setVisible(_group);
        fitWide();
        _groupFields->show();
        _memberSelection->show();
        _browse->show();
    } else {
        _groupFields->setVisible(_group);
        _memberSelection->setVisible(_group);
        _browse->setVisible(!_group);
        _headerTitle->setText(_group ? QStringLiteral("Bring your team together") : QStringLiteral("Connect with your team"));
        _headerLine->setText(_group ? QStringLiteral("Name your group, then add people.") : QStringLiteral("Find a teammate or start a group."));
    }
    _bottomBar->setVisible(_group);
    _selectionCount->setVisible(_wide);
    _cancel->setVisible(_wide);
    _section->setText(_group ? QStringLiteral("Add people") : QStringLiteral("Teammates"));
    _count->setText(_loading ? QString() : QString::number(_people->rowCount()));
    _notice->setMessage(_error);
    _progress->setVisible(_loading || _busy);
    if (_listDivider) _listDivider->setVisible(!(_loading || _busy));
    // The empty state waits for the end of loading, so "No teammates found" doesn't show before
    // the first answer has arrived.
    _listOrEmpty->setCurrentWidget(_people->rowCount() == 0 && !_loading ? static_cast<QWidget *>(_empty) : _list);
    const auto count = _selected.size();
    _membersHeading->setText(count ? QStringLiteral("Members · %1 selected").arg(count) : QStringLiteral("Members"));
    _hint->setVisible(_wide && count == 0);
    _selectionCount->setText(selectionText());
    // The chips of the selection, in the order chosen.
    auto *flow = _chips->layout();
    // takeAt() hands the layout item to the caller, hence the delete. The chip itself goes through
    // deleteLater(), because update() may be running inside that chip's own clicked signal, and
    // deleting it at once would destroy the sender during its emission.
    while (QLayoutItem *item = flow->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    for (const auto &[id, person] : _selected) {
        auto *chip = new OrvelButton(OrvelButton::Kind::Outlined, JsonValues(person).text("name"), _chips);
        chip->setGlyph(icons::kDismissCircle);
        chip->setElide(true);
        chip->setMaximumWidth(240);
        chip->setAccessibleName(QStringLiteral("Remove ") + JsonValues(person).text("name"));
        chip->setEnabled(!_busy);
        // The handler keeps a copy of the id, not a reference into _selected, whose entries may
        // have moved or gone by the time of the click.
        const int64_t chosen = id;
        connect(chip, &QAbstractButton::clicked, this, [this, chosen] {
            std::erase_if(_selected, [chosen](const auto &entry) { return entry.first == chosen; });
            _people->relook();
            update();
        });
        flow->addWidget(chip);
    }
    for (QWidget *control : {static_cast<QWidget *>(_conversationSegment), static_cast<QWidget *>(_groupSegment),
                             static_cast<QWidget *>(_browse), static_cast<QWidget *>(_visibilitySelect),
                             static_cast<QWidget *>(_cancel), static_cast<QWidget *>(_create)}) {
        control->setEnabled(!_busy);
    }
    _search->setEnabled(!_busy);
    _name->setEnabled(!_busy);
    _topic->setEnabled(!_busy);
    _list->setEnabled(!_busy);
}

void PeopleScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The mode buttons come first in the tab order, but the user comes here to find someone: the
    // search takes the focus when the screen first shows.
    if (std::exchange(_shown, true)) return;
    if (QWidget *field = _search->field(); field && field->isEnabled()) field->setFocus(Qt::OtherFocusReason);
}

// While busy, the sheet is told so and the navigator's guard refuses to pop the screen. The guard
// reads _busy when it is asked, and holds a QPointer so that it allows the pop if the screen no
// longer exists.
void PeopleScreen::setBusy(bool busy) {
    _busy = busy;
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(busy);
    if (Navigator *navigator = Navigator::of(this)) {
        QPointer<PeopleScreen> self(this);
        navigator->setPopGuard([self] { return !self || !self->_busy; });
    }
    update();
}

// In conversation mode a click opens the conversation; in group mode it toggles the person. With 7
// and 9 selected, choosing 7 leaves 9, and choosing 7 again gives 9, 7: a person who is added back
// goes to the end.
void PeopleScreen::choosePerson(const Json &person) {
    if (_busy) return;
    if (!_group) {
        async::spawn(open(person));
        return;
    }
    const int64_t id = JsonValues(person).number("id");
    const auto before = _selected.size();
    std::erase_if(_selected, [id](const auto &entry) { return entry.first == id; });
    // An unchanged size means that nothing was erased, so the person wasn't selected yet. The
    // whole record is kept, which lets the chip show the name even when a later search no longer
    // lists that person.
    if (_selected.size() == before) _selected.emplace_back(id, person);
    _people->relook();
    update();
}

// Each run takes a new generation, and only the current one may change the list, the error or the
// loading state. Answers may therefore arrive in any order. A failed search leaves _lastPeople
// alone, so the rows listed before stay beside the error.
QCoro::Task<> PeopleScreen::search() {
    QPointer self(this);
    const uint64_t generation = _generation.next();
    _loading = true;
    _error.clear();
    update();
    const QPointer<Session> session = _session;
    if (!session) co_return;
    try {
        auto request = people_api::directory(*session, _search->text());
        const Json people = co_await std::move(request);
        if (self && _generation.isCurrent(generation)) {
            _lastPeople = people;
            listPeople();
        }
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        if (self && _generation.isCurrent(generation)) _error = text;
    }
    // self has to be tested first, since _generation is a member and is gone once the screen is
    // destroyed.
    if (!self || !_generation.isCurrent(generation)) co_return;
    _loading = false;
    update();
}

// Busy must end before the pop, or the guard set by setBusy() would refuse it.
void PeopleScreen::closeWith(Json conversation) {
    setBusy(false);
    if (Navigator *navigator = Navigator::of(this)) navigator->pop(std::move(conversation));
}

QCoro::Task<> PeopleScreen::open(Json person) {
    if (_busy || !_session) co_return;
    // Set before the request starts, so a second click during the wait is turned away by the check
    // above.
    setBusy(true);
    _error.clear();
    QCoro::Task<Json> opening = people_api::openDirect(*_session, JsonValues(person).number("id"));
    co_await closeWhenMade(std::move(opening), false);
}

QCoro::Task<> PeopleScreen::createGroup() {
    if (_busy || !_session) co_return;
    // A name of spaces alone trims to nothing and counts as missing. This is checked before busy
    // is set, so the form stays usable and no request is made.
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        _error = QStringLiteral("Enter a group name.");
        update();
        co_return;
    }
    setBusy(true);
    _error.clear();
    QCoro::Task<Json> creating =
        chat_groups::createGroup(*_session, name, _topic->text().trimmed(), _visibility, selectedIds());
    co_await closeWhenMade(std::move(creating), true);
}

// The common end of opening and creating: success closes the screen with the conversation, failure
// keeps it open with the error. The session is held in a local pointer because the screen, and its
// _session member with it, may be gone after the wait.
QCoro::Task<> PeopleScreen::closeWhenMade(QCoro::Task<Json> making, bool refreshSession) {
    QPointer self(this);
    const QPointer<Session> session = _session;
    try {
        Json conversation = co_await std::move(making);
        // The session's lists learn of a new group even when the screen has gone meanwhile.
        if (refreshSession && session) session->refresh();
        if (!self) co_return;
        closeWith(std::move(conversation));
        co_return;
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        // Set before setBusy(false), whose update() then shows the error and enables the controls
        // again in one go.
        if (self) _error = text;
    }
    if (self) setBusy(false);
}

// Closing the panel without a choice gives no value, and the screen stays as it was. A chosen
// group is handed to the navigator as the result, in the same way as a newly made conversation.
// The screen may have gone while the panel was open, so self is tested before it is used.
QCoro::Task<> PeopleScreen::browse() {
    if (_busy || !_session) co_return;
    QPointer self(this);
    const std::optional<Json> group = co_await chat_groups::browseGroups(this, *_session);
    if (!self || !group) co_return;
    if (Navigator *navigator = Navigator::of(this)) navigator->pop(*group);
}
