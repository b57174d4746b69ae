/*
 * Shows one initiative as a row of sections, each with a page that is built on first visit and
 * then kept. The sections other than Tasks share one controller and one loader state, whose data
 * carries the name of the section it belongs to. Choosing a section swaps the page, redraws and
 * starts a load; state changes lead back to redraw(), which draws a reply only on its own section.
 * Clicks on rows go through activate(), and membership changes through member(), which reloads
 * after a successful write.
 */
#include "features/projects/initiative_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/projects/initiative_controller.h"
#include "core/projects/initiative_sections.h"
#include "core/projects/project_workspace_tab_model.h"
#include "core/projects/projects_controller.h"
#include "features/people/person_profile.h"
#include "features/projects/project_document_screen.h"
#include "features/projects/project_initiative_tasks.h"
#include "ui/remote_picker.h"
#include "features/projects/project_task.h"
#include "features/projects/project_views.h"
#include "features/projects/project_workspace_tab_list.h"
#include "ui/buttons.h"
#include "ui/descriptions.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <map>

namespace {

constexpr int kInitiativeTileHeight = 56;
constexpr int kDocumentModalWidth = 1000;
constexpr int kDocumentModalHeight = 820;

bool isSection(const QString &section, const char *name) { return section == QLatin1String(name); }

// Plain text format shows any markup in a value literally. The accessible name joins both parts,
// as in "Status: Open", because the label alone holds just the value.
QLabel *initiativeValueLabel(const QString &label, const QString &value) {
    auto *shown = new QLabel(value);
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    shown->setAccessibleName(label + QStringLiteral(": ") + value);
    theme::styleLabel(shown, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.onSurface)); });
    return shown;
}

// Appends to shown without clearing it, so the two grids of the Overview can collect their items
// into one list.
OrvelDescriptions *initiativeGrid(const std::vector<initiative_sections::Item> &items, QList<std::pair<QString, QString>> &shown) {
    QList<OrvelDescription> entries;
    for (const initiative_sections::Item &item : items) {
        entries.append({item.label, initiativeValueLabel(item.label, item.value), item.fullWidth});
        shown.append({item.label, item.value});
    }
    return new OrvelDescriptions(entries);
}

} // namespace

// The order matters: the section bar fills _sectionButtons and the Overview page must exist before
// the first redraw(), which marks the buttons and draws into that page. The first load starts
// last, when everything it can redraw is in place.
InitiativeScreen::InitiativeScreen(Session &session, int64_t initiativeId, OpenProject openProject, QWidget *parent)
    : QWidget(parent), _session(session), _initiativeId(initiativeId), _openProject(std::move(openProject)),
      _controller(new InitiativeController(session, initiativeId, this)), _section(QString::fromLatin1(initiative_sections::kOverview)) {
    setObjectName(QStringLiteral("initiativeScreen"));
    _state = &_controller->state();
    QPointer self(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _title = new QLabel(initiative_sections::title(_overview));
    _title->setTextFormat(Qt::PlainText);
    _title->setObjectName(QStringLiteral("initiativeTitle"));
    column->addWidget(navigation::orvelPageBar(this, _title));
    column->addWidget(project_widgets::sectionBar(
        initiative_sections::names(),
        [self](const QString &section) {
            if (self) self->setSection(section);
        },
        _sectionButtons));

    _body = new QStackedWidget;
    // The callback runs load() again for whichever section is current at that time.
    _loadState = new ProjectLoadState(_body, [self] {
        if (self) async::spawn(self->load());
    });
    column->addWidget(_loadState, 1);

    connect(_state, &Notifier::changed, this, &InitiativeScreen::redraw);
    _body->setCurrentWidget(pageFor(_section));
    redraw();
    async::spawn(load());
}

InitiativeScreen::~InitiativeScreen() { _state->dispose(); }

void InitiativeScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Nothing here is typed into: the keyboard starts on the section row.
    if (!focusWidget()) {
        if (OrvelButton *current = sectionButton(_section)) current->setFocus();
    }
}

// Matches on the button's visible text, so the captions must equal the section names. Null when
// none does.
OrvelButton *InitiativeScreen::sectionButton(const QString &section) const {
    for (OrvelButton *button : _sectionButtons) {
        if (button->text() == section) return button;
    }
    return nullptr;
}

// Null until the section has been visited, and for Overview and Tasks, which have no list of this
// kind.
ProjectTabList *InitiativeScreen::list(const QString &section) const { return _lists.value(section); }

QList<std::pair<QString, QString>> InitiativeScreen::overviewItems() const { return _overviewItems; }

QWidget *InitiativeScreen::shownPage() const { return _body->currentWidget(); }

// The loader may still hold another section's reply. After a switch from Projects to Files its
// data is tagged "Projects" until the Files reply arrives; an empty object is returned meanwhile,
// so project records are never drawn as files.
Json InitiativeScreen::sectionReply() const {
    const JsonValues data(_state->data());
    if (data.text("section") != _section) return Json::object();
    return data.obj("reply");
}

// Unknown names are ignored. _section changes first because redraw() and load() both read it.
// Choosing the current section again reloads it.
void InitiativeScreen::setSection(const QString &section) {
    if (!initiative_sections::names().contains(section)) return;
    _section = section;
    _body->setCurrentWidget(pageFor(section));
    redraw();
    async::spawn(load());
}

QCoro::Task<> InitiativeScreen::load() {
    // Copied because the user can move to another section while the load is awaited.
    const QString section = _section;
    if (isSection(section, initiative_sections::kTasks)) co_return;
    QPointer self(this);
    // A QCoro task starts running when it is called, so the generation read next is the one in
    // force after this load has begun. If it has moved on by the time the await ends, say from 4
    // to 5, another load has taken over and the title is left alone.
    QCoro::Task<> loading = _controller->load(section);
    const uint64_t generation = _state->generation();
    co_await std::move(loading);
    // The other sections need nothing more here: the state's change signal has redraw() show their
    // replies.
    if (!self || !isSection(section, initiative_sections::kOverview) || !isSection(_section, initiative_sections::kOverview)) co_return;
    // The title takes only a reply the Overview load itself brought: a failed or superseded load
    // leaves the loader holding an earlier reply, perhaps another section's.
    if (_state->generation() != generation || _state->error()) co_return;
    const JsonValues data(_state->data());
    if (data.text("section") != _section) co_return;
    // Kept apart from the loader's data, so the title survives when other sections replace that
    // data.
    _overview = data.obj("reply");
    redraw();
}

// Returns the page made earlier if there is one, so each section's widgets are created once and
// _body keeps them.
QWidget *InitiativeScreen::pageFor(const QString &section) {
    if (QWidget *made = _pages.value(section)) return made;
    QWidget *page = nullptr;
    if (isSection(section, initiative_sections::kOverview)) {
        _overviewPage = new QScrollArea;
        _overviewPage->setObjectName(QStringLiteral("initiativeOverview"));
        _overviewPage->setFrameShape(QFrame::NoFrame);
        _overviewPage->setWidgetResizable(true);
        _overviewPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _overviewPage->setWidget(new QWidget);
        page = _overviewPage;
    } else if (isSection(section, initiative_sections::kTasks)) {
        // This page gets the session and loads its own tasks, which is why load() and redraw()
        // stop early for this section.
        _tasks = new ProjectInitiativeTasks(_session, _initiativeId);
        page = _tasks;
    } else {
        page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (isSection(section, initiative_sections::kMembers)) {
            _addMember = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Add member"), page);
            _addMember->setObjectName(QStringLiteral("addInitiativeMember"));
            _addMember->setGlyph(icons::kAdd);
            // Stays hidden until a Members reply says the user can edit; redraw() then shows it.
            _addMember->hide();
            QPointer self(this);
            connect(_addMember, &QAbstractButton::clicked, this, [self] {
                if (self) async::spawn(self->member(std::nullopt));
            });
            auto *bar = new QHBoxLayout;
            bar->setContentsMargins(16, 12, 16, 4);
            bar->addWidget(_addMember);
            bar->addStretch(1);
            column->addLayout(bar);
        } else if (isSection(section, initiative_sections::kTime)) {
            _total = new QLabel(page);
            _total->setObjectName(QStringLiteral("initiativeTotalLogged"));
            _total->setTextFormat(Qt::PlainText);
            _total->setContentsMargins(16, 14, 16, 14);
            theme::styleLabel(_total, [](const theme::Theme &t) { return t.text.bodyMedium.withWeight(600).withColor(t.color(t.colors.onSurface)); });
            column->addWidget(_total);
        }
        column->addWidget(makeList(section), 1);
    }
    _pages.insert(section, page);
    _body->addWidget(page);
    return page;
}

ProjectTabList *InitiativeScreen::makeList(const QString &section) {
    using initiative_sections::kDocuments, initiative_sections::kFiles, initiative_sections::kMembers, initiative_sections::kProjects;
    // The time tile without a leading picture is the starting choice, so the Time section needs no
    // branch below.
    ProjectTabRowsModel::Describe describe = initiative_sections::timeTile;
    ProjectTabList::Leading leading = ProjectTabList::Leading::None;
    if (isSection(section, kProjects)) {
        describe = initiative_sections::projectTile;
    } else if (isSection(section, kDocuments)) {
        describe = initiative_sections::documentTile;
        leading = ProjectTabList::Leading::Page;
    } else if (isSection(section, kFiles)) {
        // Files carry the documents' icon: they are the projects' documents too.
        describe = initiative_sections::fileTile;
        leading = ProjectTabList::Leading::Page;
    } else if (isSection(section, kMembers)) {
        describe = initiative_sections::memberTile;
        leading = ProjectTabList::Leading::Person;
    }
    auto *model = new ProjectTabRowsModel(std::move(describe), this);
    auto *list = new ProjectTabList(model, leading, kInitiativeTileHeight);
    list->setObjectName(QStringLiteral("initiativeList:") + section);
    list->setAccessibleName(section);
    list->setForwardArrows(isSection(section, kProjects));
    QPointer self(this);
    connect(list, &ProjectTabList::rowActivated, this, [self, section](const Json &record) {
        if (self) self->activate(section, record);
    });
    if (isSection(section, kMembers)) {
        // The entries are built from _canEdit and _roles at the time of the call, not when the
        // list is made. With the roles "a" and "b" an editor gets "Make a", "Make b" and "Remove";
        // anyone else gets no entries.
        list->setActions(
            [self](const Json &) {
                QList<ProjectTabList::Action> actions;
                if (!self || !self->_canEdit) return actions;
                for (const QString &role : self->_roles) {
                    actions.append({.name = QStringLiteral("Make ") + role, .run = [self, role](const Json &chosen) {
                                        if (self) async::spawn(self->member(chosen, role));
                                    }});
                }
                actions.append({.name = QStringLiteral("Remove"), .run = [self](const Json &chosen) {
                                    // "remove" shares the role parameter with real roles; member()
                                    // tells it apart by this exact word.
                                    if (self) async::spawn(self->member(chosen, QStringLiteral("remove")));
                                }});
                return actions;
            },
            QStringLiteral("Member actions"));
    }
    _lists.insert(section, list);
    return list;
}

// Can run at any time and any number of times, since it derives what it shows from the section and
// the loader's state.
void InitiativeScreen::redraw() {
    _title->setText(initiative_sections::title(_overview));
    project_widgets::markCurrent(_sectionButtons, _section);
    // "Tasks" loads itself: the loader's progress and errors belong to the other sections.
    const bool tasks = isSection(_section, initiative_sections::kTasks);
    _loadState->setState(!tasks && _state->loading(), tasks ? nullptr : _state->error());
    if (tasks) return;

    const Json reply = sectionReply();
    const JsonValues values(reply);
    if (isSection(_section, initiative_sections::kOverview)) {
        drawOverview(reply);
        return;
    }
    if (isSection(_section, initiative_sections::kMembers)) {
        // Both are stored before refreshActions() below, so the row menus are rebuilt from this
        // reply. While no Members reply is held, the flag comes from an empty object and the
        // button is hidden.
        _canEdit = values.flag("can_edit");
        _roles = initiative_sections::roles(reply);
        _addMember->setVisible(_canEdit);
    }
    if (isSection(_section, initiative_sections::kTime)) {
        // The total is drawn only with the Time reply it belongs to.
        _total->setText(reply.empty() ? QString() : initiative_sections::totalLogged(reply));
        _total->setVisible(!reply.empty());
    }
    // Maps a section to the reply field that holds its records; the names differ for Time, whose
    // records are under "entries". The keys must match the section names, or the section's list is
    // never filled.
    static const std::map<QString, std::string> kListKeys{{QStringLiteral("Projects"), "projects"},
                                                          {QStringLiteral("Documents"), "documents"},
                                                          {QStringLiteral("Files"), "files"},
                                                          {QStringLiteral("Time"), "entries"},
                                                          {QStringLiteral("Members"), "members"}};
    const auto key = kListKeys.find(_section);
    if (key == kListKeys.end()) return;
    if (ProjectTabList *shown = _lists.value(_section)) {
        shown->rows()->setRecords(values.value(key->second));
        shown->refreshActions();
    }
}

void InitiativeScreen::drawOverview(const Json &reply) {
    // redraw() runs on every state change. Skipping an unchanged reply keeps the labels, and with
    // them any text the user has selected.
    if (reply == _overviewDrawn && _overviewPage->widget()) return;
    _overviewDrawn = reply;
    // Cleared once before both grids append, so the list ends up with the details followed by the
    // stats.
    _overviewItems.clear();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    if (!reply.empty()) {
        column->addWidget(initiativeGrid(initiative_sections::details(reply), _overviewItems));
        column->addWidget(initiativeGrid(initiative_sections::stats(reply), _overviewItems));
    }
    column->addStretch(1);
    // takeWidget() hands ownership to the caller, so the old content must be deleted here;
    // setWidget() then makes the scroll area own the new one.
    delete _overviewPage->takeWidget();
    _overviewPage->setWidget(content);
}

// The record's fields are read before anything is spawned, and ids and text are passed by value,
// so the opened screens do not depend on the record staying alive.
void InitiativeScreen::activate(const QString &section, const Json &record) {
    const JsonValues values(record);
    if (isSection(section, initiative_sections::kProjects)) {
        if (_openProject) _openProject(values.number("id"));
    } else if (isSection(section, initiative_sections::kDocuments)) {
        async::spawn(openDocument(values.number("project_id"), values.number("id")));
    } else if (isSection(section, initiative_sections::kFiles)) {
        async::spawn(openFile(values.text("url")));
    } else if (isSection(section, initiative_sections::kTime)) {
        // An entry without a task opens nothing.
        if (const std::optional<int64_t> task = initiative_sections::timeTask(record)) {
            async::spawn(project_task::openProjectTask(this, _session, *task));
        }
    } else if (isSection(section, initiative_sections::kMembers)) {
        // The row is the person: it opens their profile, as their avatar does elsewhere.
        async::spawn(chat_people::showPerson(this, _session, values.number("id")));
    }
}

QCoro::Task<> InitiativeScreen::openDocument(int64_t projectId, int64_t documentId) {
    Session *account = &_session;
    // Captures the session as a pointer together with the ids, not the screen, so building the
    // document page does not depend on this object. The session must outlive the modal.
    const std::function<QWidget *()> builder = [account, projectId, documentId]() -> QWidget * {
        return new ProjectDocumentScreen(*account, projectId, documentId);
    };
    navigation::ModalOptions size{.width = kDocumentModalWidth, .height = kDocumentModalHeight};
    co_await navigation::showOrvelModalAny(this, builder, size);
}

QCoro::Task<> InitiativeScreen::openFile(QString url) {
    QPointer self(this);
    try {
        co_await project_task::openProjectUrl(_session, std::move(url));
    } catch (...) {
        // The screen may have been closed while the link was opening; the error is then dropped,
        // as there is no widget left to show it on.
        if (self) theme::showError(self, std::current_exception());
    }
}

// No member means adding one, the role "remove" means removing, and any other role is assigned.
// Each branch only prepares the write; they share the call, the error display and the reload
// below. Dismissing the picker or the confirmation ends it without a write.
QCoro::Task<> InitiativeScreen::member(std::optional<Json> member, QString role) {
    QPointer self(this);
    std::function<QCoro::Task<Json>(InitiativeController &)> write;
    if (!member) {
        remote_picker::Search search = _controller->peopleSearch();
        const std::optional<Json> person =
            co_await remote_picker::pick(this, {.title = QStringLiteral("Add initiative member"), .listKey = QStringLiteral("users")}, std::move(search));
        if (!self || !person) co_return;
        const int64_t userId = JsonValues(*person).number("id");
        write = [userId](InitiativeController &initiative) { return initiative.addMember(userId); };
    } else if (role == QLatin1String("remove")) {
        const JsonValues values(*member);
        const int64_t memberId = values.number("id");
        const bool confirmed = co_await project_widgets::projectConfirm(this, QStringLiteral("Remove initiative member?"), values.text("name"),
                                                                        QStringLiteral("Remove"));
        if (!self || !confirmed) co_return;
        write = [memberId](InitiativeController &initiative) { return initiative.removeMember(memberId); };
    } else {
        const int64_t memberId = JsonValues(*member).number("id");
        write = [memberId, role](InitiativeController &initiative) { return initiative.setRole(memberId, role); };
    }
    try {
        // _controller is a member, so it may be touched only because each branch that awaits has
        // checked self afterwards.
        co_await write(*_controller);
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
        // A failed write changes nothing on the page, so there is no reload.
        co_return;
    }
    // Fetches the section that is current by now, which brings the new list if the user is still
    // on Members.
    if (self) co_await load();
}
