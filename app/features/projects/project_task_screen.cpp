/*
 * Shows one task with a Details and a Gantt view and runs the changes a user starts from it. The
 * controller holds the task; when its state reports a change, rebuild makes the details anew,
 * while redraw just adjusts what is visible, enabled or in progress. Quick changes pass through
 * mutate and quickAction, which keep the screen busy until the reload is done; forms give their
 * submit function to projectForm and the task is reloaded afterwards. Coroutines are started with
 * async::spawn and can outlast the screen, so they check a QPointer after waiting before they
 * touch it again.
 */
#include "features/projects/project_task_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/projects/project_task_rules.h"
#include "core/projects/project_workspace_tab_rules.h"
#include "core/projects/projects.h"
#include "core/projects/project_task_controller.h"
#include "core/projects/projects_controller.h"
#include "features/home/module_placeholder.h"
#include "features/projects/project_form.h"
#include "ui/remote_picker.h"
#include "features/projects/project_task.h"
#include "features/projects/project_timeline.h"
#include "features/projects/project_views.h"
#include "ui/picked_files.h"
#include "features/projects/project_discussion.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/content_card.h"
#include "ui/descriptions.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/markdown/markdown_view.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"
#include "ui/upload_progress.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace {

ProjectTaskScreen::FilePicker &filePicker() {
    // One picker for the whole process. While it is empty, pickFiles shows the real file dialog,
    // so setting an empty function brings the dialog back.
    static ProjectTaskScreen::FilePicker current;
    return current;
}

// Null becomes an empty text; numbers, booleans and strings all go through the same text form.
QString valueText(const Json &value) { return value.is_null() ? QString() : json::toQString(json::textForm(value)); }

QLabel *plainLabel(const QString &content, QWidget *parent = nullptr, bool muted = false) {
    auto *label = new QLabel(content, parent);
    // Titles, names and notes come from the server. Plain text keeps QLabel from taking something
    // that looks like HTML for markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    theme::styleLabel(label, [muted](const theme::Theme &t) { return t.text.bodyMedium.withColor(muted ? t.muted() : t.color(t.colors.onSurface)); });
    return label;
}

// The arguments are taken by value so that they live in the coroutine itself, and the controller
// is held weakly because a search may start after the screen has closed. That case ends as a
// cancelled request.
QCoro::Task<Json> searchTasks(QPointer<ProjectTaskController> controller, int64_t projectId, QString text) {
    if (!controller) throw api::cancelledError();
    co_return co_await controller->searchTasks(projectId, std::move(text));
}

} // namespace

void ProjectTaskScreen::setFilePickerForTesting(FilePicker picker) { filePicker() = std::move(picker); }

QStringList ProjectTaskScreen::pickFiles(QWidget *parent, const QString &title) {
    const FilePicker &pick = filePicker();
    // The title is used by the dialog alone. An empty list means that nothing was picked.
    return pick ? pick(parent) : QFileDialog::getOpenFileNames(parent, title);
}

// Builds the frame that stays for the screen's lifetime: page bar, view switch, scroll area, load
// state and discussion. The content of the scroll area is left to rebuild.
ProjectTaskScreen::ProjectTaskScreen(Session &session, int64_t taskId, QList<OrvelBreadcrumb> ancestors, QWidget *parent)
    : QWidget(parent), _session(session), _taskId(taskId), _controller(new ProjectTaskController(session, taskId, this)) {
    setObjectName(QStringLiteral("projectTaskScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _title = new QLabel(QStringLiteral("Task #") + QString::number(taskId));
    _title->setTextFormat(Qt::PlainText);
    _edit = new IconButton(icons::kEdit, QStringLiteral("Edit task"));
    connect(_edit, &QAbstractButton::clicked, this, [this] { async::spawn(edit()); });
    _delete = new IconButton(icons::kDelete, QStringLiteral("Delete task"));
    connect(_delete, &QAbstractButton::clicked, this, [this] { async::spawn(deleteTask()); });
    column->addWidget(navigation::orvelPageBar(this, _title, {.actions = {_edit, _delete}, .ancestors = std::move(ancestors)}));

    _content = new QStackedWidget;
    _empty = new QWidget;
    _content->addWidget(_empty);
    _loaded = new QWidget;
    auto *loadedColumn = new QVBoxLayout(_loaded);
    loadedColumn->setContentsMargins(0, 8, 0, 0);
    loadedColumn->setSpacing(8);
    auto *switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(16, 0, 16, 0);
    _detailsButton = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Details"));
    _ganttButton = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Gantt"));
    connect(_detailsButton, &QAbstractButton::clicked, this, [this] { showGantt(false); });
    connect(_ganttButton, &QAbstractButton::clicked, this, [this] { showGantt(true); });
    switchRow->addWidget(_detailsButton);
    switchRow->addWidget(_ganttButton);
    switchRow->addStretch(1);
    loadedColumn->addLayout(switchRow);
    _views = new QStackedWidget;
    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The details are made anew on every reload; their position is given back once the new
    // content is tall enough to hold it (its range grows only when its layout has run), and
    // forgotten as soon as the user scrolls.
    QScrollBar *bar = _scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        // -1 means there is no position to give back. With 600 remembered and a range that first
        // grows to 200 and then to 900, the bar goes to 200, then to 600, and the position is
        // forgotten.
        if (_detailsPosition < 0) return;
        bar->setValue(std::min(_detailsPosition, max));
        if (max >= _detailsPosition) _detailsPosition = -1;
    });
    // actionTriggered comes from the user's own scrolling and not from setValue, so the restoring
    // above does not cancel itself.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this] { _detailsPosition = -1; });
    _views->addWidget(_scroll);
    loadedColumn->addWidget(_views, 1);
    _content->addWidget(_loaded);

    QPointer<ProjectTaskScreen> self(this);
    // The load state keeps this callback, so it holds the screen weakly.
    _loadState = new ProjectLoadState(_content, [self] {
        if (self) async::spawn(self->reload());
    });
    column->addWidget(_loadState, 1);

    // Must exist before the first rebuild, which moves it around and whose redraw refreshes it. It
    // stays hidden until there is a task to discuss.
    _discussion = new ProjectDiscussion(*this);
    _discussion->hide();
    // Connected before the first reload starts, so that no change the reload reports is missed.
    connect(&_controller->state(), &Notifier::changed, this, &ProjectTaskScreen::rebuild);
    async::spawn(reload());
    // Draws the empty page at once; the reply to the reload may take a while.
    rebuild();
}

// The controller is a child object and is deleted by the base class, after this class's own
// members are gone. Its state is therefore disposed here, while they still exist.
ProjectTaskScreen::~ProjectTaskScreen() { _controller->state().dispose(); }

ProjectsController &ProjectTaskScreen::state() const { return _controller->state(); }

Json ProjectTaskScreen::task() const { return _controller->task(); }

void ProjectTaskScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Runs on every show, not just the first, so the focus returns to this button whenever the
    // screen appears again.
    _detailsButton->setFocus();
}

bool ProjectTaskScreen::event(QEvent *event) {
    // A close while a write runs is refused (the modal refuses it too).
    if (event->type() == QEvent::Close && _busy) {
        // The event counts as handled and the base class does not see it; passed on, it would be
        // accepted and the screen would close in the middle of a write.
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

QCoro::Task<> ProjectTaskScreen::reload() { return _controller->reload(); }

void ProjectTaskScreen::setBusy(bool busy) {
    // Every setBusy(true) needs its setBusy(false), or the controls stay disabled and the screen
    // refuses to close. A screen that does not stand in a modal has no sheet to tell.
    _busy = busy;
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(busy);
    redraw();
}

void ProjectTaskScreen::showGantt(bool shown) {
    // The timeline is loaded by project, so without a project id the switch does nothing, in
    // either direction.
    if (JsonValues(task()).number("project_id") <= 0) return;
    // The focused control may stand in the view that is about to be hidden, so it gives up the
    // focus first.
    if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
    _ganttShown = shown;
    // The timeline is made the first time it is asked for and then kept. Unlike the details it is
    // not replaced by rebuild, so switching back and forth shows the same one.
    if (shown && !_ganttOpened) {
        _ganttOpened = true;
        QPointer<ProjectTaskScreen> self(this);
        const Json current = task();
        _gantt = new ProjectTimeline(
            _session, JsonValues(current).number("project_id"),
            [self](int64_t id) { return self ? self->openFromGantt(id) : async::done(); }, {}, _taskId);
        _views->addWidget(_gantt);
    }
    redraw();
}

QCoro::Task<> ProjectTaskScreen::openFromGantt(int64_t taskId) {
    QPointer self(this);
    // This task is already open, so its bar leads back to the details and not to a second modal of
    // the same task.
    if (taskId == _taskId) {
        showGantt(false);
        co_return;
    }
    co_await project_task::openProjectTask(this, _session, taskId);
    // The other task may have been changed in its modal, and this one can show parts of it.
    if (self) co_await reload();
}

// ---------------------------------------------------------------- drawing

void ProjectTaskScreen::redraw() {
    // Brings the existing widgets up to date without making new ones, which keeps it cheap enough
    // to run on every step of an upload.
    const Json current = task();
    const JsonValues values(current);
    const QString title = values.text("title");
    _title->setText(title.isEmpty() ? QStringLiteral("Task #") + QString::number(_taskId) : title);
    // Without a loaded task the rights are missing as well, so both buttons stay hidden until the
    // server has granted them.
    _edit->setVisible(values.flag("can_edit"));
    _delete->setVisible(values.flag("can_delete"));
    _edit->setEnabled(!_busy);
    _delete->setEnabled(!_busy);
    // A running write shows as loading too, not just a reload.
    _loadState->setState(state().loading() || _busy, state().error());
    _content->setCurrentWidget(current.empty() ? _empty : _loaded);
    // The flag alone is not enough, since the timeline may not have been made yet. The cast gives
    // both branches of the choice one type.
    _views->setCurrentWidget(_ganttShown && _gantt ? _gantt : static_cast<QWidget *>(_scroll));
    project_widgets::markCurrent({_detailsButton, _ganttButton}, _ganttShown ? QStringLiteral("Gantt") : QStringLiteral("Details"));
    for (const QPointer<QWidget> &control : std::as_const(_editControls)) {
        // The list holds weak pointers; a control that has been deleted since reads as null and is
        // passed over.
        if (control) control->setEnabled(!_busy);
    }
    _discussion->refresh();
    // There is no card while no task is shown. With one, it is visible just as long as an upload
    // is recorded.
    if (_uploadCard) {
        _uploadCard->setVisible(_upload.has_value());
        if (_upload) _uploadCard->setProgress(*_upload);
    }
}

// Finds a control of the details by its accessible name. Names can repeat, as "Remove
// relationship" does with several relations; the first match is returned, and null when there is
// none or no details exist.
QWidget *ProjectTaskScreen::control(const QString &name) const {
    if (!_details) return nullptr;
    for (QWidget *widget : _details->findChildren<QWidget *>()) {
        if (widget->accessibleName() == name) return widget;
    }
    return nullptr;
}

OrvelButton *ProjectTaskScreen::action(const QString &label, std::function<void()> run, std::optional<char32_t> glyph) {
    auto *button = new OrvelButton(OrvelButton::Kind::Text, label);
    if (glyph) button->setGlyph(*glyph, 16);
    button->setAccessibleName(label);
    connect(button, &QAbstractButton::clicked, this, [run = std::move(run)] { run(); });
    // Being in this list is what disables the button while a write runs. A control that starts a
    // change and is missing from it would stay clickable.
    _editControls.append(button);
    return button;
}

IconButton *ProjectTaskScreen::rowButton(char32_t glyph, const QString &tooltip, std::function<void()> run) {
    auto *button = new IconButton(glyph, tooltip);
    // The button shows just a glyph, so the tooltip also serves as its spoken name.
    button->setAccessibleName(tooltip);
    connect(button, &QAbstractButton::clicked, this, [run = std::move(run)] { run(); });
    _editControls.append(button);
    return button;
}

QWidget *ProjectTaskScreen::row(const QString &title, const QString &subtitle, std::function<void()> onOpen, QWidget *trailing) {
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 4, 0, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // With a callback the title becomes a button, without one a label. That button is not added to
    // the edit controls, so opening a task or file still works while a write runs.
    if (onOpen) {
        auto *open = new OrvelButton(OrvelButton::Kind::Text, title);
        open->setAccessibleName(title);
        connect(open, &QAbstractButton::clicked, this, [onOpen = std::move(onOpen)] { onOpen(); });
        texts->addWidget(open, 0, Qt::AlignLeft);
    } else {
        texts->addWidget(plainLabel(title));
    }
    if (!subtitle.isEmpty()) texts->addWidget(plainLabel(subtitle, nullptr, true));
    layout->addLayout(texts, 1);
    if (trailing) layout->addWidget(trailing);
    return line;
}

QWidget *ProjectTaskScreen::section(const QString &title, QWidget *content, QWidget *actionButton) {
    return new ProjectSection(title, content, actionButton);
}

QString ProjectTaskScreen::descriptionText() const { return _description; }

// Also sets _description, so descriptionText returns exactly the text the view was given, or an
// empty one when the task has no description.
QWidget *ProjectTaskScreen::buildDescription(const Json &current) {
    const QString raw = JsonValues(current).text("description");
    if (raw.isEmpty()) {
        _description.clear();
        return plainLabel(QStringLiteral("No description."), nullptr, true);
    }
    _description = projects::projectDescription(raw);
    const QString base = _controller->workspace();
    const QUrl workspace(base);
    MarkdownView::Options options;
    // Pictures only from the workspace itself; anything else shows as its description.
    options.images = [workspace, base](const markdown::Block &image, QWidget *parent) -> QWidget * {
        std::optional<QUrl> address;
        try {
            address = api::attachmentUri(image.url, base);
        } catch (const FormatException &) {
            // An address that cannot be read is treated like one from elsewhere: no picture is
            // made.
            return nullptr;
        }
        // Scheme, host and port must all agree, so another port on the same host counts as
        // elsewhere.
        if (!address || address->scheme() != workspace.scheme() || address->host() != workspace.host() || address->port() != workspace.port()) {
            return nullptr;
        }
        auto *picture = new SizedNetworkImage(address->toString(), {.width = 320, .height = 200, .fit = SizedNetworkImage::Fit::Contain,
                                                                     .semanticLabel = markdown::plainText(image.inlines)},
                                              parent);
        return picture;
    };
    // Links in a description are not opened.
    options.onLink = [](const QString &) {};
    options.parse.literalMarkupBlocks = false;
    auto *view = new MarkdownView(std::move(options));
    view->setObjectName(QStringLiteral("taskDescription"));
    view->setMarkdown(_description);
    return view;
}

QWidget *ProjectTaskScreen::buildSummary(const Json &current) {
    const JsonValues values(current);
    const bool canEdit = values.flag("can_edit");
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *badges = new QHBoxLayout;
    badges->setSpacing(8);
    badges->addWidget(new ProjectBadge(values.text("project_name")));
    badges->addWidget(new ProjectBadge(QStringLiteral("#") + QString::number(_taskId)));
    const QString priority = values.text("priority");
    badges->addWidget(new ProjectBadge(projects::projectLabel(priority), project_widgets::projectPriorityColor(priority)));
    if (values.flag("is_overdue")) badges->addWidget(new ProjectBadge(QStringLiteral("Overdue"), QColor::fromRgba(project_widgets::kAccent)));
    if (values.flag("can_move")) {
        QList<SelectItem> columns;
        const int64_t currentColumn = values.number("column_id");
        // Stays unset when the task's column is not among those listed; the select then shows no
        // choice instead of a wrong one.
        QVariant shown;
        for (const Json &entry : api::rows(values.value("columns"))) {
            const JsonValues column(entry);
            // Read through the text form so that an id sent as a number or as a string gives the
            // same value. Something that is not a whole number becomes 0.
            const qint64 id = api::tryParseInteger(json::textForm(column.value("id"))).value_or(0);
            columns.append({.value = id, .text = column.text("name")});
            if (id == currentColumn) shown = id;
        }
        QPointer<ProjectTaskScreen> self(this);
        auto *status = new OrvelSelect({.value = shown, .items = columns, .onChanged = [self](const QVariant &value) {
                                            // The select may outlive a choice or report none;
                                            // neither leads to a request.
                                            if (!self || !value.isValid()) return;
                                            Json body = {{"column_id", value.toLongLong()}, {"ordered_ids", nullptr}};
                                            async::spawn(self->mutate(QStringLiteral("/move"), std::move(body)));
                                        },
                                        .label = QStringLiteral("Status")});
        status->setFixedWidth(170);
        status->setAccessibleName(QStringLiteral("Status"));
        // Added by hand because the select is not made by action() or rowButton(), which do this
        // for their buttons.
        _editControls.append(status);
        badges->addWidget(status);
    }
    const Json watch = values.obj("watch");
    const JsonValues watching(watch);
    // The same request goes out in both states. "Following" names the present state, whereas the
    // next button, "Mute" or "Unmute", names what a press will do.
    badges->addWidget(action(watching.flag("watching") ? QStringLiteral("Following") : QStringLiteral("Follow"),
                             [this] { async::spawn(mutate(QStringLiteral("/watch"))); }, icons::kBell));
    badges->addWidget(action(watching.flag("muted") ? QStringLiteral("Unmute") : QStringLiteral("Mute"),
                             [this] { async::spawn(mutate(QStringLiteral("/mute"))); }, icons::kBellOff));
    badges->addStretch(1);
    column->addLayout(badges);

    const QString notScheduled = QStringLiteral("Not scheduled");
    auto *people = new QWidget;
    auto *peopleRow = new QHBoxLayout(people);
    peopleRow->setContentsMargins(0, 0, 0, 0);
    const int64_t me = JsonValues(JsonValues(_session.me()).obj("user")).number("id");
    bool mine = false;
    for (const Json &person : api::rows(values.value("assignees"))) {
        peopleRow->addWidget(new ProjectPerson(_session, person, true));
        // One match is enough. It decides just the wording of the button below; assigning and
        // unassigning send the same request.
        mine = mine || JsonValues(person).number("id") == me;
    }
    if (canEdit) {
        peopleRow->addWidget(action(mine ? QStringLiteral("Unassign me") : QStringLiteral("Assign me"),
                                    [this] { async::spawn(mutate(QStringLiteral("/assignee"))); }));
    }
    peopleRow->addStretch(1);
    const Json &hours = values.value("total_hours");
    column->addWidget(new OrvelDescriptions(
        {{QStringLiteral("Due date"), plainLabel(values.value("due_date").is_null() ? notScheduled : values.text("due_date"))},
         {QStringLiteral("Started"), plainLabel(values.value("start_date").is_null() ? notScheduled : values.text("start_date"))},
         {QStringLiteral("Time logged"), plainLabel((hours.is_null() ? QStringLiteral("0") : valueText(hours)) + QStringLiteral(" hours"))},
         {QStringLiteral("Assignees"), people, true}}));
    return new ContentCard(body, {});
}

void ProjectTaskScreen::rebuild() {
    // Read before anything is replaced, because a new content widget starts with a range of its
    // own.
    const int scrolled = _scroll->verticalScrollBar()->value();
    // The discussion outlives the details it stands in; it keeps the focus it had.
    QPointer<QWidget> focused = QApplication::focusWidget();
    // A focused control elsewhere in the details is deleted with them, so just a focus inside the
    // discussion is worth remembering.
    if (focused && !_discussion->isAncestorOf(focused)) focused.clear();
    _discussion->hide();
    // Moved out of the old details before they are deleted further down; as their child the
    // discussion would be deleted too, along with a text being written in it.
    _discussion->setParent(this);
    _editControls.clear();
    // The old card goes with the old details. redraw accepts null here, and a loaded task gets a
    // new card below.
    _uploadCard = nullptr;
    const Json current = task();
    const JsonValues values(current);
    auto *details = new QWidget;
    auto *column = new QVBoxLayout(details);
    const int padding = theme::desktopLayout(this) ? 20 : 14;
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(0);
    _details = details;
    if (!current.empty()) {
        const bool canEdit = values.flag("can_edit");
        const int64_t projectId = values.number("project_id");
        QPointer<ProjectTaskScreen> self(this);
        const auto openTask = [self](int64_t id, bool reloadAfter) {
            if (!self) return;
            // The lambda object is gone once the call returns, while its coroutine may still be
            // waiting. What it needs is therefore passed as parameters, which the coroutine keeps,
            // and not captured.
            async::spawn([](QPointer<ProjectTaskScreen> screen, int64_t taskId, bool again) -> QCoro::Task<> {
                co_await project_task::openProjectTask(screen, screen->_session, taskId);
                if (screen && again) co_await screen->reload();
            }(self, id, reloadAfter));
        };

        column->addWidget(buildSummary(current));
        column->addWidget(section(QStringLiteral("Description"), buildDescription(current)));

        // Tags.
        auto *tags = new QWidget;
        auto *tagRow = new QHBoxLayout(tags);
        tagRow->setContentsMargins(0, 0, 0, 0);
        const Json taskTags = api::rows(values.value("tags"));
        for (const Json &tag : taskTags) tagRow->addWidget(new ProjectBadge(JsonValues(tag).text("name")));
        if (taskTags.empty()) tagRow->addWidget(plainLabel(QStringLiteral("No tags"), nullptr, true));
        tagRow->addStretch(1);
        column->addWidget(section(QStringLiteral("Tags"), tags, canEdit ? action(QStringLiteral("Edit tags"), [this] { async::spawn(setTags()); }) : nullptr));

        // Subtasks and the parent.
        auto *subtasks = new QWidget;
        auto *subtaskColumn = new QVBoxLayout(subtasks);
        subtaskColumn->setContentsMargins(0, 0, 0, 0);
        const Json parent = values.obj("parent");
        // An empty object stands for a task without a parent; no row is shown then.
        if (!parent.empty()) {
            const int64_t parentId = JsonValues(parent).number("id");
            // Returning from the parent does not reload this task. Returning from a subtask does,
            // because its title and state are shown here.
            subtaskColumn->addWidget(row(QStringLiteral("Parent: ") + JsonValues(parent).text("title"), {}, [openTask, parentId] { openTask(parentId, false); }));
        }
        int done = 0;
        const Json children = api::rows(values.value("subtasks"));
        for (const Json &child : children) {
            const JsonValues subtask(child);
            const bool finished = subtask.flag("is_done");
            // A finished subtask adds 1. With two of three done, the heading reads "Subtasks ·
            // 2/3".
            done += finished;
            const int64_t id = subtask.number("id");
            subtaskColumn->addWidget(row((finished ? QStringLiteral("✓ ") : QStringLiteral("○ ")) + subtask.text("title"), {},
                                         [openTask, id] { openTask(id, true); }));
        }
        column->addWidget(section(QStringLiteral("Subtasks · %1/%2").arg(done).arg(children.size()), subtasks,
                                  canEdit ? action(QStringLiteral("Subtask"), [this] { async::spawn(addSubtask()); }, icons::kAdd) : nullptr));

        // Relationships.
        auto *relations = new QWidget;
        auto *relationColumn = new QVBoxLayout(relations);
        relationColumn->setContentsMargins(0, 0, 0, 0);
        for (const Json &relation : api::rows(values.value("relations"))) {
            const JsonValues link(relation);
            const Json other = link.obj("task");
            const std::optional<int64_t> otherId = api::tryParseInteger(json::textForm(JsonValues(other).value("id")));
            const QString label = project_task_rules::relationLabel(link.text("bucket")) + QStringLiteral(": ") + JsonValues(other).text("title");
            std::function<void()> open;
            // Without a usable id of 1 or more the callback stays empty, and row() shows the other
            // task's title as plain text.
            if (otherId && *otherId >= 1) open = [openTask, id = *otherId] { openTask(id, false); };
            const QString relationId = link.text("id");
            QWidget *remove = canEdit ? rowButton(icons::kDelete, QStringLiteral("Remove relationship"), [this, relationId] {
                // The relation's id goes into the path as the text it came as; the body is an
                // empty object.
                async::spawn(mutate(QStringLiteral("/relations/") + relationId, Json::object(), QStringLiteral("DELETE")));
            })
                                      : nullptr;
            relationColumn->addWidget(row(label, {}, std::move(open), remove));
        }
        column->addWidget(section(QStringLiteral("Relationships"), relations,
                                  canEdit ? action(QStringLiteral("Link task"), [this] { async::spawn(addRelation()); }) : nullptr));

        // Properties.
        const Json fields = api::rows(values.value("fields"));
        // Without fields there is nothing to show or add, so the whole section is left out. Tags
        // or attachments keep their empty sections, which hold the button to add the first.
        if (!fields.empty()) {
            auto *properties = new QWidget;
            auto *propertyColumn = new QVBoxLayout(properties);
            propertyColumn->setContentsMargins(0, 0, 0, 0);
            for (const Json &field : fields) {
                const JsonValues property(field);
                const Json &value = property.value("value");
                QString shown;
                // A list is shown as "a, b". An empty list gives an empty text and so no second
                // line, while a missing value shows a dash.
                if (value.is_array()) {
                    QStringList parts;
                    for (const Json &part : value) parts << valueText(part);
                    shown = parts.join(QStringLiteral(", "));
                } else {
                    shown = value.is_null() ? QStringLiteral("—") : valueText(value);
                }
                const QString label = property.text("label");
                // The variable being declared hides the method of the same name, hence this->. The
                // field is captured by copy because the loop's reference ends with its pass.
                QWidget *editField = canEdit ? rowButton(icons::kEdit, QStringLiteral("Edit ") + label, [this, field] { async::spawn(this->editField(field)); })
                                             : nullptr;
                propertyColumn->addWidget(row(label, shown, {}, editField));
            }
            column->addWidget(section(QStringLiteral("Properties"), properties));
        }

        // Attachments.
        auto *attachments = new QWidget;
        auto *attachmentColumn = new QVBoxLayout(attachments);
        attachmentColumn->setContentsMargins(0, 0, 0, 0);
        // A rebuild in the middle of an upload replaces the card; the redraw at the end of rebuild
        // fills the new one from _upload, so the progress carries on.
        _uploadCard = new OrvelUploadProgress;
        attachmentColumn->addWidget(_uploadCard);
        for (const Json &attachment : api::rows(values.value("attachments"))) {
            const JsonValues file(attachment);
            const QString name = file.text("original_name");
            const QString url = file.text("url");
            const QString id = file.text("id");
            QWidget *remove = canEdit ? rowButton(icons::kDelete, QStringLiteral("Delete attachment"), [self, name, id] {
                if (!self) return;
                async::spawn([](QPointer<ProjectTaskScreen> screen, QString fileName, QString attachmentId) -> QCoro::Task<> {
                    const bool confirmed = co_await project_widgets::projectConfirm(screen, QStringLiteral("Delete attachment?"), fileName);
                    // The screen may have closed while the question was open, so both the screen
                    // and the answer are checked.
                    if (!screen || !confirmed) co_return;
                    const int64_t attachment = attachmentId.toLongLong();
                    std::function<QCoro::Task<Json>(ProjectTaskController &)> write = [attachment](ProjectTaskController &task) {
                        return task.removeAttachment(attachment);
                    };
                    co_await screen->quickAction(std::move(write));
                }(self, name, id));
            })
                                      : nullptr;
            // Opening the file changes nothing on the server and goes through openFile, not
            // through quickAction.
            attachmentColumn->addWidget(row(name, file_upload_progress::uploadBytes(file.number("size")),
                                            [this, url] { async::spawn(openFile(url)); }, remove));
        }
        column->addWidget(section(QStringLiteral("Attachments"), attachments,
                                  canEdit ? action(QStringLiteral("Attach file"), [this] { async::spawn(attach()); }, icons::kAttach) : nullptr));

        // Time entries.
        auto *time = new QWidget;
        auto *timeColumn = new QVBoxLayout(time);
        timeColumn->setContentsMargins(0, 0, 0, 0);
        for (const Json &entry : api::rows(values.value("time_entries"))) {
            const JsonValues logged(entry);
            const Json user = logged.obj("user");
            timeColumn->addWidget(row(valueText(logged.value("hours")) + QStringLiteral(" hours · ") + logged.text("work_date"),
                                      JsonValues(user).text("name") + QStringLiteral(" · ") + logged.text("notes"), {}));
        }
        column->addWidget(section(QStringLiteral("Time entries"), time,
                                  values.flag("can_log_time") ? action(QStringLiteral("Log time"), [this] { async::spawn(logTime()); }, icons::kSchedule)
                                                              : nullptr));

        _discussion->setTask(current);
        column->addWidget(section(QStringLiteral("Discussion"), _discussion));
        // It was hidden explicitly above, and putting it into a new parent does not undo that.
        _discussion->show();

        const Json events = api::rows(values.value("events"));
        if (!events.empty()) {
            auto *activity = new QWidget;
            auto *activityColumn = new QVBoxLayout(activity);
            activityColumn->setContentsMargins(0, 0, 0, 0);
            for (const Json &event : events) {
                const JsonValues entry(event);
                const Json actor = entry.obj("actor");
                activityColumn->addWidget(row(entry.text("text"), JsonValues(actor).text("name") + QStringLiteral(" · ") +
                                                                                  project_workspace_tab::activityTime(entry.text("created_at")),
                                          {}));
            }
            column->addWidget(section(QStringLiteral("Activity"), activity));
        }
        Q_UNUSED(projectId)
    }
    // Takes up the spare height, so that a short task keeps its sections at the top.
    column->addStretch(1);
    // takeWidget hands the old details over, so they are ours to delete; the first time it returns
    // null, which delete accepts. By now the discussion has left them.
    delete _scroll->takeWidget();
    _scroll->setWidget(details);
    // The value set next is cut to the range the new content has so far. The remembered position
    // lets the rangeChanged handler finish the job once the layout has run.
    _detailsPosition = scrolled > 0 ? scrolled : -1;
    _scroll->verticalScrollBar()->setValue(scrolled);
    // Without a task the discussion stays hidden and the focus is not given back.
    if (focused && focused->isVisible()) focused->setFocus();
    // Comes last because the new buttons start out enabled and have to follow _busy.
    redraw();
}

// ---------------------------------------------------------------- actions

QCoro::Task<> ProjectTaskScreen::mutate(QString suffix, Json body, QString method) {
    // A named function, never a temporary, in an awaited call (see async.h on g++ 12).
    std::function<QCoro::Task<Json>(ProjectTaskController &)> write = [suffix, body, method](ProjectTaskController &task) {
        return task.act(suffix, body, method);
    };
    // Moved in, so that the function lives in quickAction's own frame for as long as the write
    // runs.
    co_await quickAction(std::move(write));
}

QCoro::Task<> ProjectTaskScreen::quickAction(std::function<QCoro::Task<Json>(ProjectTaskController &)> write) {
    // A second press during a write is dropped, not queued.
    if (_busy) co_return;
    QPointer self(this);
    setBusy(true);
    // Reloading needs a co_await, which C++ does not allow inside a catch block. The result is
    // noted here and acted on afterwards.
    bool written = false;
    try {
        co_await write(*_controller);
        written = true;
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
    }
    if (!self) co_return;
    // The screen stays busy through the reload, so the controls come back together with the new
    // data. After a failed write the old data stays and nothing is reloaded.
    if (written) co_await reload();
    if (self) setBusy(false);
}

QCoro::Task<> ProjectTaskScreen::deleteTask() {
    QPointer self(this);
    const bool confirmed =
        co_await project_widgets::projectConfirm(this, QStringLiteral("Delete task?"), QStringLiteral("This permanently deletes this task."));
    // Another write may have started while the question was open, so _busy is checked after the
    // answer and not before.
    if (!self || !confirmed || _busy) co_return;
    setBusy(true);
    bool deleted = false;
    try {
        co_await _controller->remove();
        deleted = true;
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
    }
    if (!self) co_return;
    // Must come before the pop, as a busy screen and its modal both refuse to close. After a
    // failed delete the screen stays open and usable.
    setBusy(false);
    if (!deleted) co_return;
    if (Navigator *navigator = Navigator::of(this)) navigator->pop();
}

QCoro::Task<> ProjectTaskScreen::edit() {
    QPointer self(this);
    const Json current = task();
    const JsonValues values(current);
    ProjectField::Choices priorities;
    for (const QString &priority : projects::taskPriorities()) priorities.emplace_back(priority, projects::projectLabel(priority));
    std::vector<ProjectField> fields;
    fields.push_back({.key = QStringLiteral("title"), .label = QStringLiteral("Title"), .required = true, .initialValue = values.value("title")});
    // The description as the details show it, not its HTML.
    const Json storedDescription = values.value("description");
    const QString shownDescription = projects::projectDescription(values.text("description"));
    // A stored text is replaced by its readable form; a value that is not text, such as null, is
    // passed on as it is.
    fields.push_back({.key = QStringLiteral("description"), .label = QStringLiteral("Description"), .multiline = true,
                      .initialValue = storedDescription.is_string() ? Json(json::fromQString(shownDescription)) : storedDescription});
    // A task without a priority starts at "none", so the select has a matching choice.
    fields.push_back({.key = QStringLiteral("priority"), .label = QStringLiteral("Priority"), .choices = priorities,
                      .initialValue = values.value("priority").is_null() ? Json("none") : values.value("priority")});
    fields.push_back({.key = QStringLiteral("due_date"), .label = QStringLiteral("Due date · YYYY-MM-DD"), .initialValue = values.value("due_date")});
    // Receives both the stored description and the text the form starts with, since the two can
    // differ without the user having typed anything.
    project_widgets::ProjectSubmit submit = _controller->editSubmit(storedDescription, shownDescription);
    const std::optional<Json> saved = co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), QStringLiteral("Edit task"));
    // A cancelled form returns nothing and costs no request.
    if (self && saved) co_await reload();
}

QCoro::Task<> ProjectTaskScreen::editField(Json field) {
    QPointer self(this);
    const JsonValues property(field);
    const QString type = property.text("type");
    const QString label = property.text("label");
    QStringList options;
    const Json &listed = property.value("options");
    if (listed.is_array()) {
        for (const Json &option : listed) options << valueText(option);
    }
    const Json &value = property.value("value");
    QString initial;
    if (value.is_array()) {
        QStringList parts;
        for (const Json &part : value) parts << valueText(part);
        // A list is edited as one line: the values Red and Blue start as "Red, Blue", the form the
        // multi_select note asks for.
        initial = parts.join(QStringLiteral(", "));
    } else {
        initial = valueText(value);
    }
    ProjectField input{.key = QStringLiteral("value"), .label = label, .required = property.flag("required"),
                       .multiline = type == QLatin1String("long_text"), .initialValue = initial.toStdString()};
    if (type == QLatin1String("checkbox")) {
        input.choices = ProjectField::Choices{{QStringLiteral("true"), QStringLiteral("Yes")}, {QStringLiteral("false"), QStringLiteral("No")}};
    } else if (type == QLatin1String("select")) {
        ProjectField::Choices choices;
        // An option is its own label, so the form returns the option's text unchanged.
        for (const QString &option : options) choices.emplace_back(option, option);
        input.choices = choices;
    }
    project_widgets::ProjectFormOptions formOptions;
    if (type == QLatin1String("multi_select")) {
        auto *note = new QLabel(QStringLiteral("Choose values separated by commas: ") + options.join(QStringLiteral(", ")));
        note->setWordWrap(true);
        note->setTextFormat(Qt::PlainText);
        formOptions.description = note;
    }
    // The submit function is given the type and the options because the form itself returns just
    // text.
    project_widgets::ProjectSubmit submit = _controller->fieldSubmit(property.number("definition_id"), type, options);
    std::vector<ProjectField> fields{input};
    co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), label, std::move(formOptions));
    // The form's result is not looked at, so the task is reloaded after a cancel as well.
    if (self) co_await reload();
}

QCoro::Task<> ProjectTaskScreen::setTags() {
    QPointer self(this);
    try {
        const Json reply = co_await _controller->projectTags();
        if (!self) co_return;
        std::vector<int64_t> chosen;
        // Starts from the tags the task has now, in their order. One that the project's list lacks
        // gets no checkbox but stays in the list and is sent back.
        for (const Json &tag : api::rows(JsonValues(task()).value("tags"))) chosen.push_back(api::tryParseInteger(json::textForm(JsonValues(tag).value("id"))).value_or(0));
        auto *list = new QWidget;
        auto *column = new QVBoxLayout(list);
        QList<QPair<QCheckBox *, int64_t>> boxes;
        for (const Json &tag : api::rows(JsonValues(reply).value("tags"))) {
            const int64_t id = api::tryParseInteger(json::textForm(JsonValues(tag).value("id"))).value_or(0);
            auto *box = new QCheckBox(JsonValues(tag).text("name"), list);
            // Ticked before toggled is connected below, so setting up the boxes does not reorder
            // the chosen tags.
            box->setChecked(std::find(chosen.begin(), chosen.end(), id) != chosen.end());
            boxes.append({box, id});
        }
        for (const auto &[box, id] : boxes) column->addWidget(box);
        // Shared by the checkbox handlers and this coroutine, so it lasts as long as either needs
        // it.
        auto order = std::make_shared<std::vector<int64_t>>(chosen);
        for (const auto &[box, id] : boxes) {
            QObject::connect(box, &QCheckBox::toggled, box, [order, tagId = id](bool on) {
                auto &ids = *order;
                // Removing first rules out duplicates and puts a newly ticked tag last: with 3 and
                // 7 chosen, unticking and ticking 3 again gives 7, 3.
                ids.erase(std::remove(ids.begin(), ids.end(), tagId), ids.end());
                if (on) ids.push_back(tagId);
            });
        }
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(list);
        OrvelDialog *dialog = orvel_dialogs::pickerDialog(this, QStringLiteral("Task tags"), QStringLiteral("taskTags"), scroll);
        dialog->setPanelWidth(360, 360);
        if (auto *apply = dialog->findChild<OrvelButton *>(QStringLiteral("confirm"))) apply->setText(QStringLiteral("Apply"));
        const int result = co_await orvel_dialogs::exec(dialog);
        if (!self || result != QDialog::Accepted) co_return;
        // Made an array from the start, so that unticking everything sends an empty list and not
        // null.
        Json ids = Json::array();
        for (const int64_t id : *order) ids.push_back(id);
        Json body = {{"tag_ids", ids}};
        // quickAction reports a failed write itself; the catch here serves loading the project's
        // tags.
        co_await mutate(QStringLiteral("/tags"), std::move(body));
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
    }
}

QCoro::Task<> ProjectTaskScreen::addRelation() {
    QPointer self(this);
    const int64_t projectId = JsonValues(task()).number("project_id");
    QPointer<ProjectTaskController> controller(_controller);
    // The picker runs this while it is open, so it holds the controller weakly and has its own
    // copy of the project id.
    remote_picker::Search search = [controller, projectId](QString text) { return searchTasks(controller, projectId, std::move(text)); };
    const std::optional<Json> chosen = co_await remote_picker::pick(this, {.title = QStringLiteral("Link task"), .listKey = QStringLiteral("tasks")}, std::move(search));
    if (!self || !chosen) co_return;
    std::vector<ProjectField> fields{{.key = QStringLiteral("bucket"), .label = QStringLiteral("Relationship"),
                                      .choices = ProjectField::Choices{{QStringLiteral("related"), QStringLiteral("Related")},
                                                                       {QStringLiteral("blocks"), QStringLiteral("Blocks")},
                                                                       {QStringLiteral("blocked_by"), QStringLiteral("Blocked by")}},
                                      .initialValue = "related"}};
    // An id that is not a whole number becomes 0 and is passed on as such.
    const int64_t other = api::tryParseInteger(json::textForm(JsonValues(*chosen).value("id"))).value_or(0);
    project_widgets::ProjectSubmit submit = _controller->relationSubmit(other);
    co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), QStringLiteral("Link ") + remote_picker::rowTitle(*chosen));
    if (self) co_await reload();
}

QCoro::Task<> ProjectTaskScreen::logTime() {
    QPointer self(this);
    std::vector<ProjectField> fields{
        {.key = QStringLiteral("work_date"), .label = QStringLiteral("Work date · YYYY-MM-DD"), .required = true,
         .initialValue = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString()},
        {.key = QStringLiteral("hours"), .label = QStringLiteral("Hours"), .required = true},
        {.key = QStringLiteral("notes"), .label = QStringLiteral("Notes"), .multiline = true},
        {.key = QStringLiteral("is_billable"), .label = QStringLiteral("Billable"),
         .choices = ProjectField::Choices{{QStringLiteral("false"), QStringLiteral("No")}, {QStringLiteral("true"), QStringLiteral("Yes")}},
         .initialValue = "false"}};
    project_widgets::ProjectSubmit submit = _controller->timeSubmit();
    co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), QStringLiteral("Log time"));
    if (self) co_await reload();
}

QCoro::Task<> ProjectTaskScreen::addSubtask() {
    QPointer self(this);
    const Json current = task();
    // No column is given, so the form preselects the first one; this task becomes the parent.
    project_task::NewTaskOptions options{.parent = _taskId};
    co_await project_task::createProjectTask(this, _session, JsonValues(current).number("project_id"), JsonValues(current).list("columns"),
                                             std::move(options));
    if (self) co_await reload();
}

QCoro::Task<> ProjectTaskScreen::attach() {
    QPointer self(this);
    const QStringList paths = pickFiles(this, QStringLiteral("Attach file"));
    // The file dialog runs its own event loop, so the screen can be gone when it returns even
    // though nothing was awaited.
    if (!self || paths.isEmpty()) co_return;
    co_await attachFiles(paths);
}

QCoro::Task<> ProjectTaskScreen::attachFiles(QStringList paths) {
    // Repeats the checks of attach, as it can be called with paths directly.
    if (_busy || paths.isEmpty()) co_return;
    QPointer self(this);
    setBusy(true);
    const std::optional<int64_t> limit = project_task_rules::uploadLimit(_session.me());
    bool sent = false;
    std::exception_ptr failure;
    try {
        // Every size is checked before anything is read or sent.
        const QList<picked_files::PickedFile> files = co_await QtConcurrent::run(picked_files::stat, paths);
        if (!self) co_return;
        // check returns a message when something is wrong. Throwing it takes the same way out as a
        // failed upload, and at this point nothing has been sent.
        if (const auto fault = picked_files::check(files, {.perFile = limit})) throw FormatException(*fault);
        for (const picked_files::PickedFile &file : files) {
            // Files are read one at a time and freed at the end of each pass, so memory holds the
            // content of one file and not of the whole selection.
            const std::optional<QByteArray> bytes = co_await QtConcurrent::run(picked_files::read, file.path, file.size);
            if (!self) co_return;
            if (!bytes) throw FormatException(picked_files::unreadable(file.name));
            _upload = FileUploadProgress(file.name, file.size, QStringLiteral("Processing file…"));
            redraw();
            ProgressCallback progress = [self](int64_t sentBytes, int64_t) {
                // Progress may still be reported after the screen has closed or the upload record
                // was cleared; both are ignored.
                if (!self || !self->_upload) return;
                self->_upload->update(sentBytes);
                self->redraw();
            };
            co_await _controller->uploadAttachment(file.name, *bytes, std::move(progress));
            // Noted per file: if the second of three fails, the first is on the server and needs a
            // reload, while the third is not tried.
            sent = true;
            if (!self) co_return;
        }
    } catch (...) {
        // Kept for later, since the reload that follows needs a co_await and cannot stand in the
        // catch block.
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) theme::showError(self, failure);
    // Files that arrived show, also when a later one failed.
    if (sent) co_await reload();
    if (!self) co_return;
    // Cleared before setBusy, whose redraw then hides the progress card.
    _upload.reset();
    setBusy(false);
}

QCoro::Task<> ProjectTaskScreen::openFile(QString link) {
    QPointer self(this);
    try {
        co_await project_task::openProjectUrl(_session, std::move(link));
    } catch (...) {
        // Covers a refused address as well as a launcher that fails; the message in the exception
        // is what the user sees.
        if (self) theme::showError(self, std::current_exception());
    }
}
