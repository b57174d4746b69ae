#include "features/people/people_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/chat/chat_groups.h"
#include "core/net/api_client.h"
#include "core/people/json_rows_model.h"
#include "core/people/people_api.h"
#include "features/people/groups.h"
#include "features/people/people_widgets.h"
#include "features/people/row_list.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

void styleSegment(OrvelButton *segment, bool selected) {
    segment->setCheckable(true);
    segment->setChecked(selected);
    segment->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
}

} // namespace

PeopleScreen::PeopleScreen(Session &session, QList<OrvelBreadcrumb> ancestors, QWidget *parent)
    : QWidget(parent), _session(&session) {
    setObjectName(QStringLiteral("peopleScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("New conversation"), {.ancestors = std::move(ancestors)}));

    auto *page = new QWidget(this);
    auto *body = new QVBoxLayout(page);
    body->setContentsMargins(20, 14, 20, 14);
    body->setSpacing(10);
    column->addWidget(page, 1);

    // The mode switch and "Browse existing groups".
    auto *top = new QHBoxLayout;
    _conversationSegment = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Conversation"), page);
    _conversationSegment->setObjectName(QStringLiteral("modeConversation"));
    _groupSegment = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Group"), page);
    _groupSegment->setObjectName(QStringLiteral("modeGroup"));
    connect(_conversationSegment, &QAbstractButton::clicked, this, [this] { setGroupMode(false); });
    connect(_groupSegment, &QAbstractButton::clicked, this, [this] { setGroupMode(true); });
    top->addWidget(_conversationSegment);
    top->addWidget(_groupSegment);
    top->addStretch(1);
    _browse = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Browse existing groups"), page);
    _browse->setObjectName(QStringLiteral("browseGroups"));
    connect(_browse, &QAbstractButton::clicked, this, [this] { async::spawn(browse()); });
    top->addWidget(_browse);
    body->addLayout(top);

    _notice = new Notice(QString(), [this] { async::spawn(search()); }, std::nullopt, page);
    body->addWidget(_notice);

    auto *sides = new QHBoxLayout;
    sides->setSpacing(20);
    body->addLayout(sides, 1);

    // The group's details and members (group mode).
    _groupPanel = new QWidget(page);
    _groupPanel->setObjectName(QStringLiteral("groupDetails"));
    _groupPanel->setMinimumWidth(220);
    _groupPanel->setMaximumWidth(300);
    auto *details = new QVBoxLayout(_groupPanel);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(8);
    details->addWidget(people_widgets::label(QStringLiteral("Group details"), 15, 600, false, _groupPanel));
    _name = new OrvelInput({.label = QStringLiteral("Group name"),
                            .hint = QStringLiteral("Give your group a name"),
                            .required = true,
                            .capitalization = OrvelInput::Capitalization::Sentences,
                            .showCounter = false,
                            .maxLength = 120},
                           _groupPanel);
    _name->setObjectName(QStringLiteral("newGroupName"));
    details->addWidget(_name);
    _topic = new OrvelInput({.label = QStringLiteral("Topic"),
                             .capitalization = OrvelInput::Capitalization::Sentences,
                             .showCounter = false,
                             .maxLength = 255},
                            _groupPanel);
    _topic->setObjectName(QStringLiteral("newGroupTopic"));
    details->addWidget(_topic);
    details->addWidget(people_widgets::label(QStringLiteral("Visibility"), 12, 500, true, _groupPanel));
    _visibilitySelect = new OrvelSelect({.value = _visibility,
                                         .items = {{QString::fromLatin1(chat_groups::kPrivate), QStringLiteral("Private · invited members")},
                                                   {QString::fromLatin1(chat_groups::kOpen), QStringLiteral("Open · anyone can join")}},
                                         .onChanged = [this](const QVariant &value) { setVisibility(value.toString()); }},
                                        _groupPanel);
    _visibilitySelect->setObjectName(QStringLiteral("newGroupVisibility"));
    _visibilitySelect->input()->field()->setAccessibleName(QStringLiteral("Visibility"));
    details->addWidget(_visibilitySelect);
    _membersHeading = people_widgets::label(QStringLiteral("Members"), 13, 600, false, _groupPanel);
    _membersHeading->setObjectName(QStringLiteral("membersHeading"));
    details->addWidget(_membersHeading);
    _chips = new QWidget(_groupPanel);
    new FlowLayout(_chips, 6);
    details->addWidget(_chips);
    _hint = people_widgets::label(QStringLiteral("Choose teammates from the list to add them here."), 12, 400, true, _groupPanel);
    details->addWidget(_hint);
    details->addStretch(1);
    sides->addWidget(_groupPanel, 42);

    // The teammates.
    auto *right = new QVBoxLayout;
    right->setSpacing(8);
    auto *heading = new QHBoxLayout;
    _section = people_widgets::label(QStringLiteral("Teammates"), 15, 600, false, page);
    _section->setObjectName(QStringLiteral("peopleSection"));
    heading->addWidget(_section, 1);
    _count = people_widgets::label(QString(), 12, 400, true, page);
    _count->setObjectName(QStringLiteral("peopleCount"));
    heading->addWidget(_count);
    right->addLayout(heading);
    _search = new OrvelInput({.hint = QStringLiteral("Find a teammate"), .autofocus = true, .prefixIcon = icons::kSearch}, page);
    _search->setObjectName(QStringLiteral("peopleSearch"));
    _search->field()->setAccessibleName(QStringLiteral("Find a teammate"));
    right->addWidget(_search);
    _progress = people_widgets::thinProgress(page);
    right->addWidget(_progress);
    _people = new JsonRowsModel(
        [this](const Json &person) {
            const JsonValues values(person);
            const int64_t id = values.number("id");
            JsonRowsModel::Look look;
            look.title = values.text("name");
            look.avatarName = look.title;
            look.avatarUrl = values.text("avatar_url");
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
    _listOrEmpty = new QStackedWidget(page);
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
    right->addWidget(_listOrEmpty, 1);
    sides->addLayout(right, 58);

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
    column->addWidget(_bottomBar);

    _debounce = new async::Debouncer(std::chrono::milliseconds(kDebounceMs), [this] { async::spawn(search()); }, this);
    connect(_search, &OrvelInput::textChanged, this, [this] {
        _generation.invalidate();
        _debounce->trigger();
    });
    update();
    async::spawn(search());
}

PeopleScreen::~PeopleScreen() { _generation.invalidate(); }

QString PeopleScreen::error() const { return _error; }

void PeopleScreen::setVisibility(const QString &value) {
    _visibility = value;
    _visibilitySelect->setValue(value);
}

QList<int64_t> PeopleScreen::selectedIds() const {
    QList<int64_t> ids;
    for (const auto &[id, person] : _selected) ids << id;
    return ids;
}

QString PeopleScreen::selectionText() const {
    const auto count = _selected.size();
    return QString::number(count) + (count == 1 ? QStringLiteral(" person") : QStringLiteral(" people")) + QStringLiteral(" selected");
}

void PeopleScreen::setGroupMode(bool group) {
    if (_busy) return;
    _group = group;
    _error.clear();
    listPeople();
    update();
}

void PeopleScreen::listPeople() {
    Json listed = Json::array();
    for (const Json &person : _lastPeople) {
        if (_group && _session && JsonValues(person).number("id") == _session->userId()) continue;
        listed.push_back(person);
    }
    _people->setRows(listed);
    _people->relook();
}

void PeopleScreen::update() {
    styleSegment(_conversationSegment, !_group);
    styleSegment(_groupSegment, _group);
    const QColor accent = QColor::fromRgba(theme::of(this).colors.primary);
    _conversationSegment->setForeground(_group ? std::nullopt : std::optional(accent));
    _conversationSegment->setTextWeight(_group ? 400 : 700);
    _groupSegment->setForeground(_group ? std::optional(accent) : std::nullopt);
    _groupSegment->setTextWeight(_group ? 700 : 400);
    _groupPanel->setVisible(_group);
    _bottomBar->setVisible(_group);
    _section->setText(_group ? QStringLiteral("Add people") : QStringLiteral("Teammates"));
    _count->setText(_loading ? QString() : QString::number(_people->rowCount()));
    _notice->setMessage(_error);
    _progress->setVisible(_loading || _busy);
    _listOrEmpty->setCurrentWidget(_people->rowCount() == 0 && !_loading ? static_cast<QWidget *>(_empty) : _list);
    const auto count = _selected.size();
    _membersHeading->setText(count ? QStringLiteral("Members · %1 selected").arg(count) : QStringLiteral("Members"));
    _hint->setVisible(count == 0);
    _selectionCount->setText(selectionText());
    // The chips of the selection, in the order chosen.
    auto *flow = _chips->layout();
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

void PeopleScreen::setBusy(bool busy) {
    _busy = busy;
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(busy);
    if (Navigator *navigator = Navigator::of(this)) {
        QPointer<PeopleScreen> self(this);
        navigator->setPopGuard([self] { return !self || !self->_busy; });
    }
    update();
}

void PeopleScreen::choosePerson(const Json &person) {
    if (_busy) return;
    if (!_group) {
        async::spawn(open(person));
        return;
    }
    const int64_t id = JsonValues(person).number("id");
    const auto before = _selected.size();
    std::erase_if(_selected, [id](const auto &entry) { return entry.first == id; });
    if (_selected.size() == before) _selected.emplace_back(id, person);
    _people->relook();
    update();
}

QCoro::Task<> PeopleScreen::search() {
    QPointer self(this);
    const uint64_t generation = _generation.next();
    _loading = true;
    _error.clear();
    update();
    const QPointer<Session> session = _session;
    if (!session) co_return;
    try {
        auto request = session->client().request(people_api::directoryPath(_search->text()));
        const Json reply = co_await std::move(request);
        if (self && _generation.isCurrent(generation)) {
            _lastPeople = JsonValues(reply).list("people");
            listPeople();
        }
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        if (self && _generation.isCurrent(generation)) _error = text;
    }
    if (!self || !_generation.isCurrent(generation)) co_return;
    _loading = false;
    update();
}

void PeopleScreen::closeWith(Json conversation) {
    setBusy(false);
    if (Navigator *navigator = Navigator::of(this)) navigator->pop(std::move(conversation));
}

QCoro::Task<> PeopleScreen::open(Json person) {
    if (_busy || !_session) co_return;
    setBusy(true);
    _error.clear();
    QCoro::Task<Json> opening = people_api::openDirect(*_session, JsonValues(person).number("id"));
    co_await closeWhenMade(std::move(opening), false);
}

QCoro::Task<> PeopleScreen::createGroup() {
    if (_busy || !_session) co_return;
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
        if (self) _error = text;
    }
    if (self) setBusy(false);
}

QCoro::Task<> PeopleScreen::browse() {
    if (_busy || !_session) co_return;
    QPointer self(this);
    const std::optional<Json> group = co_await chat_groups::browseGroups(this, *_session);
    if (!self || !group) co_return;
    if (Navigator *navigator = Navigator::of(this)) navigator->pop(*group);
}
