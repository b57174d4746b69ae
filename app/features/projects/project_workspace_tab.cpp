/*
 * Shows one of a project's four lists, documents, files, time or activity, chosen by a name fixed
 * at construction. The loader fetches the reply and signals a change, and redraw() copies the
 * rows, permissions and loading state from it into the widgets. Clicks start coroutines that open
 * a screen, a form or a write and then load again, so the lists are never edited in place. Deletes
 * and uploads share _busy, which lets one of them run at a time and is kept until the reload after
 * it has finished.
 */
#include "features/projects/project_workspace_tab.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/net/business_write.h"
#include "core/projects/project_workspace_tab_loader.h"
#include "core/projects/project_workspace_tab_model.h"
#include "core/projects/project_workspace_tab_rules.h"
#include "core/projects/projects.h"
#include "core/projects/projects_api.h"
#include "core/projects/projects_controller.h"
#include "ui/picked_files.h"
#include "features/projects/project_document_screen.h"
#include "features/projects/project_form.h"
#include "ui/remote_picker.h"
#include "features/projects/project_task.h"
#include "features/projects/project_views.h"
#include "features/projects/project_workspace_tab_list.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"
#include "ui/upload_progress.h"

#include <QDate>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace tab_rules = project_workspace_tab;

namespace {

// One picker for all tabs of the program, empty until a test sets it. Returning a reference lets
// the setter replace it, and attach() falls back to the system dialog while it is empty.
ProjectWorkspaceTab::FilePicker &tabFilePicker() {
    static ProjectWorkspaceTab::FilePicker picker;
    return picker;
}

// Picks the function that turns a record into its three row texts. Activity has no test of its
// own: it is the fallback for every other name, and in this group only its rows fill the third
// text, with the time.
ProjectTabRowsModel::Describe describeRows(const QString &tab) {
    if (tab == QLatin1String(tab_rules::kDocuments)) {
        return [](const Json &document) {
            return ProjectTabRowsModel::Texts{JsonValues(document).text("title"), tab_rules::documentSubtitle(document), {}};
        };
    }
    if (tab == QLatin1String(tab_rules::kFiles)) {
        return [](const Json &file) {
            return ProjectTabRowsModel::Texts{JsonValues(file).text("original_name"), tab_rules::fileSubtitle(file), {}};
        };
    }
    if (tab == QLatin1String(tab_rules::kTime)) {
        return [](const Json &entry) { return ProjectTabRowsModel::Texts{tab_rules::entryTitle(entry), tab_rules::entrySubtitle(entry), {}}; };
    }
    return [](const Json &item) {
        const JsonValues values(item);
        return ProjectTabRowsModel::Texts{tab_rules::activityAuthor(item), values.text("text"), tab_rules::activityTime(values.text("created_at"))};
    };
}

ProjectTabRowsModel::Texts describePerson(const Json &person) {
    const JsonValues values(person);
    return {JsonValues(values.obj("user")).text("name"), tab_rules::pivotSubtitle(person), values.text("total") + QStringLiteral(" h")};
}

} // namespace

void ProjectWorkspaceTab::setFilePickerForTesting(FilePicker picker) { tabFilePicker() = std::move(picker); }

// The order matters: buildContent() creates the models and lists that redraw() writes to without
// checking, so it has to come before the first redraw(). The change signal is connected before
// load() is spawned, so no change is missed.
ProjectWorkspaceTab::ProjectWorkspaceTab(Session &session, int64_t projectId, QString tab, OpenTask openTask, QWidget *parent)
    : QWidget(parent), _session(session), _projectId(projectId), _tab(std::move(tab)), _openTask(std::move(openTask)) {
    setObjectName(QStringLiteral("projectTab:") + _tab);
    _loader = new ProjectWorkspaceTabLoader(session, projectId, _tab, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("tabTitle"));
    theme::styleLabel(_title, [](const theme::Theme &t) { return t.text.titleSmall.withWeight(600); });
    row->addWidget(_title, 1);
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh ") + _tab);
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(load()); });
    row->addWidget(_refresh);
    const QPointer<ProjectWorkspaceTab> self(this);
    // At most one action per tab. It starts hidden and appears only when redraw() finds the
    // matching permission in a reply, so it does not show before the first load. Activity never
    // calls this, which is why redraw() tests _action.
    const auto addAction = [&](const QString &text, char32_t glyph, std::function<void()> run) {
        _action = new OrvelButton(OrvelButton::Kind::Filled, text);
        _action->setGlyph(glyph);
        _action->setAccessibleName(text);
        _action->hide();
        connect(_action, &QAbstractButton::clicked, this, std::move(run));
        row->addWidget(_action);
    };
    if (_tab == QLatin1String(tab_rules::kFiles)) {
        addAction(QStringLiteral("Upload"), icons::kUpload, [self] {
            if (self) async::spawn(self->attach());
        });
    } else if (_tab == QLatin1String(tab_rules::kTime)) {
        addAction(QStringLiteral("Log time"), icons::kAdd, [self] {
            if (self) async::spawn(self->time());
        });
    } else if (_tab == QLatin1String(tab_rules::kDocuments)) {
        addAction(QStringLiteral("New page"), icons::kAdd, [self] {
            if (self) async::spawn(self->createDocument());
        });
    }
    column->addWidget(header);

    _loadState = new ProjectLoadState(new ProjectSurface(buildContent()), [self] {
        if (self) async::spawn(self->load());
    });
    column->addWidget(_loadState, 1);

    // A child of the tab but in no layout, so it floats over the content and placeUploadCard() has
    // to position it by hand.
    _uploadCard = new OrvelUploadProgress({}, this);
    _uploadCard->setObjectName(QStringLiteral("tabUpload"));
    _uploadCard->hide();

    connect(_loader, &Notifier::changed, this, &ProjectWorkspaceTab::redraw);
    // Focus given to the tab goes to its list, which exists only after buildContent().
    setFocusProxy(_list);
    // Draws the title and loading state from the still empty reply before anything is requested.
    redraw();
    async::spawn(load());
}

// Done in the destructor body, while the loader, a child of this widget, still exists.
ProjectWorkspaceTab::~ProjectWorkspaceTab() { _loader->dispose(); }

const Json &ProjectWorkspaceTab::data() const { return _loader->data(); }

// Creates the models, the lists and their row actions and returns the page. The time tab leaves
// early with two lists in one scroll area; the others have a single list that fills the page.
QWidget *ProjectWorkspaceTab::buildContent() {
    const bool desktop = theme::desktopLayout(this);
    const QPointer<ProjectWorkspaceTab> self(this);
    _rows = new ProjectTabRowsModel(describeRows(_tab), this);

    if (_tab == QLatin1String(tab_rules::kTime)) {
        _pivotRows = new ProjectTabRowsModel(&describePerson, this);
        _pivot = new ProjectTabList(_pivotRows, ProjectTabList::Leading::Avatar, 52);
        _pivot->setAccessibleName(QStringLiteral("Time by person"));
        // Both lists are set to fit their rows and share the outer scroll area, so the totals and
        // the entries scroll as one page.
        _pivot->setFitsRows(true);
        _list = new ProjectTabList(_rows, ProjectTabList::Leading::None, desktop ? 60 : 72);
        _list->setAccessibleName(QStringLiteral("Time entries"));
        _list->setFitsRows(true);
        _list->setActions([self](const Json &entry) {
            QList<ProjectTabList::Action> actions;
            // Permission is given per entry here, so one row may offer both actions and its
            // neighbour none.
            if (!self || !JsonValues(entry).flag("can_edit")) return actions;
            actions.append({QStringLiteral("Edit time"), icons::kEdit, [self](const Json &record) {
                                if (self) async::spawn(self->time(record));
                            }});
            actions.append({QStringLiteral("Delete time"), icons::kDelete, [self](const Json &record) {
                                if (!self) return;
                                // The id comes from the record handed to the action when it is
                                // chosen, not from the entry the menu was made for.
                                const QString path = tab_rules::timeEntryPath(self->_projectId, JsonValues(record).number("id"));
                                async::spawn(self->remove(path, QStringLiteral("time entry")));
                            }});
            return actions;
        });
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(new ProjectSection(QStringLiteral("By person"), _pivot));
        column->addWidget(new ProjectSection(QStringLiteral("Entries"), _list));
        column->addStretch(1);
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        connect(_list, &ProjectTabList::rowActivated, this, &ProjectWorkspaceTab::rowActivated);
        return scroll;
    }

    const bool files = _tab == QLatin1String(tab_rules::kFiles);
    const bool documents = _tab == QLatin1String(tab_rules::kDocuments);
    const bool activity = _tab == QLatin1String(tab_rules::kActivity);
    // Files and documents get their own leading symbol; activity takes the avatar that is left.
    const ProjectTabList::Leading leading = documents ? ProjectTabList::Leading::Page
                                            : files   ? ProjectTabList::Leading::File
                                                      : ProjectTabList::Leading::Avatar;
    // Activity rows are 78 high on both layouts. Otherwise documents take 52 or 64 and files 60 or
    // 72, the larger one off the desktop: a file row on a phone fails the first two tests and gets
    // 72.
    const int height = activity ? 78 : documents ? (desktop ? 52 : 64) : (desktop ? 60 : 72);
    _list = new ProjectTabList(_rows, leading, height);
    _list->setAccessibleName(projects::projectLabel(_tab));
    _list->setBoldTitles(files || activity);
    _list->setTrailingAfterTitle(activity);
    connect(_list, &ProjectTabList::rowActivated, this, &ProjectWorkspaceTab::rowActivated);
    if (documents) {
        _list->setActions(
            [self](const Json &) {
                QList<ProjectTabList::Action> actions;
                // Documents have one permission for the whole reply, unlike time entries and
                // files, so the record is not looked at.
                if (!self || !JsonValues(self->data()).flag("can_edit")) return actions;
                actions.append({QStringLiteral("Move"), icons::kArrange, [self](const Json &record) {
                                    if (self) async::spawn(self->moveDocument(record));
                                }});
                actions.append({QStringLiteral("Delete"), icons::kDelete, [self](const Json &record) {
                                    if (!self) return;
                                    const QString path = tab_rules::documentPath(self->_projectId, JsonValues(record).number("id"));
                                    async::spawn(self->remove(path, QStringLiteral("document")));
                                }});
                return actions;
            },
            QStringLiteral("Page actions"));
    } else if (files) {
        _list->setActions([self](const Json &file) {
            QList<ProjectTabList::Action> actions;
            // Each file carries its own permission to be deleted.
            if (!self || !JsonValues(file).flag("can_delete")) return actions;
            actions.append({QStringLiteral("Delete file"), icons::kDelete,
                            [self](const Json &record) {
                                if (!self) return;
                                const QString path = projects_api::attachmentPath(JsonValues(record).number("id"));
                                async::spawn(self->remove(path, QStringLiteral("file")));
                            },
                            !self->_busy});
            return actions;
        });
    }

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (activity) {
        column->addWidget(_list, 1);
        _earlier = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Load earlier activity"));
        _earlier->setAccessibleName(_earlier->text());
        _earlier->hide();
        // The button is passed along with the list because it may be hidden once the last page has
        // arrived, and keyboard focus then needs somewhere to go.
        connect(_earlier, &QAbstractButton::clicked, this, [self] {
            if (!self) return;
            async::spawn(project_widgets::loadMoreKeepingFocus(self->_earlier, self->_list, [self] {
                return self ? self->loadEarlier() : async::done();
            }));
        });
        column->addWidget(_earlier, 0, Qt::AlignHCenter);
        return page;
    }
    // Only documents and files get this stack; the time and activity pages return before it, and
    // redraw() tests for it.
    _stack = new QStackedWidget;
    _empty = documents ? new EmptyState(QStringLiteral("No documents yet"), QStringLiteral("Create a document to share ideas and project knowledge."),
                                        icons::kDocument)
                       : new EmptyState(QStringLiteral("No project files yet"), QStringLiteral("Files added to this project will appear here."),
                                        icons::kFolder);
    _stack->addWidget(_list);
    _stack->addWidget(_empty);
    column->addWidget(_stack, 1);
    return page;
}

// Copies everything from the current reply and flags, so it can be called at any time and in any
// number. A change in permissions, rows or _busy shows only after it has run.
void ProjectWorkspaceTab::redraw() {
    const Json &reply = data();
    const JsonValues values(reply);
    const ProjectsController &state = _loader->state();
    _title->setText(tab_rules::headerTitle(_tab, reply));
    _loadState->setState(state.loading(), state.error());
    if (_action) {
        // Files ask for can_upload, time for can_log and documents for can_edit. A flag absent
        // from the reply hides the button.
        const char *flag = _tab == QLatin1String(tab_rules::kFiles) ? "can_upload" : _tab == QLatin1String(tab_rules::kTime) ? "can_log" : "can_edit";
        _action->setVisible(values.flag(flag));
        _action->setEnabled(!_busy);
    }
    if (_tab == QLatin1String(tab_rules::kTime)) {
        // The time reply holds two lists, the totals per person and the single entries, each with
        // its own model.
        _pivotRows->setRecords(values.value("pivot"));
        _rows->setRecords(values.value("entries"));
    } else {
        // The tab's name is also the key of its rows in the reply, so the files tab reads "files".
        _rows->setRecords(values.value(_tab.toStdString()));
    }
    if (_stack) {
        // No rows mean "empty" only after a load that ended without error; otherwise the message
        // would claim there is nothing while the answer is still unknown.
        const bool empty = _rows->rowCount() == 0 && !state.loading() && !state.error();
        _stack->setCurrentWidget(empty ? static_cast<QWidget *>(_empty) : _list);
    }
    if (_earlier) {
        _earlier->setVisible(values.flag("has_more"));
        // A page on its way keeps the button from asking for it again.
        _earlier->setEnabled(!_loader->loadingEarlier());
    }
    // Comes last because the row actions depend on the reply and on _busy, both of which may have
    // changed since they were made.
    _list->refreshActions();
}

// The only way _busy should change: the redraw brings the header button and the row actions in
// line with it.
void ProjectWorkspaceTab::setBusy(bool busy) {
    _busy = busy;
    redraw();
}

// Nothing is returned or drawn here; the reply reaches the widgets through the loader's change
// signal.
QCoro::Task<> ProjectWorkspaceTab::load() { co_await _loader->load(); }

QCoro::Task<> ProjectWorkspaceTab::loadEarlier() { co_await _loader->loadEarlier(); }

// Activity rows fall through and do nothing. The other tabs open a document, a file link or the
// entry's task.
void ProjectWorkspaceTab::rowActivated(const Json &record) {
    const JsonValues values(record);
    if (_tab == QLatin1String(tab_rules::kDocuments)) {
        async::spawn(document(values.number("id")));
    } else if (_tab == QLatin1String(tab_rules::kFiles)) {
        async::spawn(openFile(values.text("url")));
    } else if (_tab == QLatin1String(tab_rules::kTime)) {
        const int64_t taskId = JsonValues(values.obj("task")).number("id");
        // An entry without a usable task id, anything below 1, opens nothing.
        if (taskId >= 1) async::spawn(openTask(taskId));
    }
}

// The callback comes from the workspace, which opens the task and reloads its board and overview
// afterwards. This tab's own rows are not reloaded here.
QCoro::Task<> ProjectWorkspaceTab::openTask(int64_t taskId) {
    if (_openTask) co_await _openTask(taskId);
}

QCoro::Task<> ProjectWorkspaceTab::openFile(QString link) {
    QPointer self(this);
    try {
        co_await project_task::openProjectUrl(_session, std::move(link));
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
    }
}

// Loads again after the screen closes, whether or not anything was changed in it, since the title
// or the place of the page may differ.
QCoro::Task<> ProjectWorkspaceTab::document(int64_t documentId) {
    QPointer self(this);
    co_await project_documents::openProjectDocument(this, _session, _projectId, documentId);
    if (!self) co_return;
    co_await load();
}

// Asks for a template and a parent page, then opens the new document straight away. document()
// does the reload when that screen closes, so none is needed here.
QCoro::Task<> ProjectWorkspaceTab::createDocument() {
    QPointer self(this);
    const JsonValues values(data());
    const tab_rules::Choices templates = tab_rules::templateChoices(values.value("templates"));
    std::vector<ProjectField> fields;
    fields.push_back({.key = QStringLiteral("template_key"),
                      .label = QStringLiteral("Template"),
                      .choices = templates,
                      .initialValue = templates.front().first.toStdString()});
    fields.push_back({.key = QStringLiteral("parent_id"),
                      .label = QStringLiteral("Parent page"),
                      .choices = tab_rules::newPageParents(values.value("documents")),
                      .initialValue = ""});
    project_widgets::ProjectSubmit submit = _loader->newDocumentSubmit();
    project_widgets::ProjectFormOptions options{.button = QStringLiteral("Create")};
    const std::optional<Json> reply =
        co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), QStringLiteral("New document"), std::move(options));
    // A cancelled form gives no reply, and the list is left as it was.
    if (!self || !reply) co_return;
    co_await document(JsonValues(JsonValues(*reply).obj("document")).number("id"));
}

// The form starts on the page's present parent. Its outcome is not examined: the list is loaded
// again after a cancelled form as well.
QCoro::Task<> ProjectWorkspaceTab::moveDocument(Json document) {
    QPointer self(this);
    const JsonValues page(document);
    const int64_t documentId = page.number("id");
    const std::optional<int64_t> parent = tab_rules::parentOf(document);
    std::vector<ProjectField> fields;
    fields.push_back({.key = QStringLiteral("parent_id"),
                      .label = QStringLiteral("Parent page"),
                      .choices = tab_rules::moveParents(JsonValues(data()).value("documents"), documentId),
                      .initialValue = parent ? QString::number(*parent).toStdString() : std::string()});
    project_widgets::ProjectSubmit submit = _loader->moveDocumentSubmit(documentId);
    project_widgets::ProjectFormOptions options;
    co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), QStringLiteral("Move document"), std::move(options));
    if (!self) co_return;
    co_await load();
}

// Shared by documents, files and time entries, which differ only in the path and the noun. The
// path is built before the question is asked, so it still names the same item when the answer
// comes.
QCoro::Task<> ProjectWorkspaceTab::remove(QString path, QString noun) {
    QPointer self(this);
    const bool confirmed = co_await project_widgets::projectConfirm(this, QStringLiteral("Delete ") + noun + QLatin1Char('?'),
                                                                    QStringLiteral("This permanently removes this item."),
                                                                    QStringLiteral("Delete"));
    if (!self || !confirmed) co_return;
    // Checked after the confirmation and not before, because another operation may have started
    // while the question was open.
    if (_busy) {
        // Another delete or an upload is running: it keeps the busy flag until it ends.
        theme::showError(this, business::alreadyRunningMessage());
        co_return;
    }
    setBusy(true);
    // The exception is carried out of the catch block so that success and failure both reach the
    // setBusy(false) at the end; the reload could not be awaited inside a handler.
    std::exception_ptr failure;
    try {
        co_await _loader->remove(std::move(path));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        theme::showError(this, failure);
    } else {
        // Busy lasts through this reload, so the deleted row cannot be deleted a second time while
        // it is still listed.
        co_await load();
        if (!self) co_return;
    }
    setBusy(false);
}

QCoro::Task<> ProjectWorkspaceTab::attach() {
    QPointer self(this);
    const FilePicker &pick = tabFilePicker();
    // The system dialog runs its own event loop, during which the tab may be destroyed, hence the
    // check that follows. Cancelling gives an empty list.
    const QStringList paths = pick ? pick(this) : QFileDialog::getOpenFileNames(this, QStringLiteral("Upload"));
    if (!self || paths.isEmpty()) co_return;
    co_await attachFiles(paths);
}

// Sends the files one after another and stops at the first failure. Of three files with the second
// too large, the first is uploaded, the second is refused and the third is never read; the list
// still reloads to show the first. A call made while busy is dropped without a message.
QCoro::Task<> ProjectWorkspaceTab::attachFiles(QStringList paths) {
    if (_busy || paths.isEmpty()) co_return;
    QPointer self(this);
    setBusy(true);
    // Read once, so the same limit applies to the whole batch even if a reload replaces the reply
    // meanwhile.
    const std::optional<int64_t> limit = tab_rules::uploadLimit(data());
        bool sent = false;
    std::exception_ptr failure;
    try {
        // What each file is, looked at off this thread; a size decides before a byte is read.
        const QList<picked_files::PickedFile> files = co_await QtConcurrent::run(picked_files::stat, paths);
        if (!self) co_return;
        for (const picked_files::PickedFile &file : files) {
            // A negative size is how the lookup reports a file it could not examine.
            if (file.size < 0) throw FormatException(picked_files::unreadable(file.name));
            if (const auto refusal = tab_rules::oversized(file.name, file.size, limit)) throw FormatException(*refusal);
            // Reading happens on a worker thread to keep the window responsive, and only one
            // file's bytes are held at a time.
            const std::optional<QByteArray> bytes = co_await QtConcurrent::run(picked_files::read, file.path, file.size);
            if (!self) co_return;
            if (!bytes) throw FormatException(picked_files::unreadable(file.name));
            _upload = FileUploadProgress(file.name, file.size, QStringLiteral("Processing file…"));
            showUpload();
            std::function<void(qint64, qint64)> progress = [self](qint64 sentBytes, qint64) {
                // Progress can arrive late, after the tab is gone or the upload has been cleared,
                // and is then ignored.
                if (!self || !self->_upload) return;
                self->_upload->update(sentBytes);
                self->showUpload();
            };
            co_await _loader->upload(file.name, *bytes, std::move(progress));
            // Set after each finished upload, so a later exception does not lose the fact that
            // something arrived.
            sent = true;
            if (!self) co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) theme::showError(this, failure);
    // The files that arrived show, also when a later one failed.
    if (sent) {
        co_await load();
        if (!self) co_return;
    }
    // Cleared before showUpload(), which hides the card when there is no upload. Busy is released
    // last, so a new batch cannot start while this one's state is still in place.
    _upload.reset();
    showUpload();
    setBusy(false);
}

void ProjectWorkspaceTab::showUpload() {
    if (!_upload) {
        _uploadCard->hide();
        return;
    }
    // The progress is set first because the card's height, used when placing it, may depend on its
    // content. Raising it keeps it above the list, its sibling.
    _uploadCard->setProgress(*_upload);
    placeUploadCard();
    _uploadCard->show();
    _uploadCard->raise();
}

void ProjectWorkspaceTab::placeUploadCard() {
    const QWidget *top = window();
    // The width follows the window: 1200 gives the full 340, while 300 gives 268. The lower bound
    // keeps it from going negative.
    const int width = std::clamp(top->width() - 32, 0, 340);
    // heightForWidth() returns -1 for a widget whose height does not depend on its width, and the
    // size hint is used then.
    const int height = _uploadCard->heightForWidth(width) > 0 ? _uploadCard->heightForWidth(width) : _uploadCard->sizeHint().height();
    // Keeps a margin of 16 from the tab's right and bottom edges. In a tab of 800 by 600, a card
    // of 340 by 80 lands at 444, 504.
    _uploadCard->setGeometry(this->width() - 16 - width, this->height() - 16 - height, width, height);
}

void ProjectWorkspaceTab::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // No layout moves the card, so it would stay at its old place when the tab changes size.
    if (_uploadCard->isVisible()) placeUploadCard();
}

// Logs new time when called without an entry and edits the given one otherwise. Both end in the
// same form, followed by a load even if it was cancelled.
QCoro::Task<> ProjectWorkspaceTab::time(std::optional<Json> entry) {
    QPointer self(this);
    Json task = entry ? JsonValues(*entry).obj("task") : Json::object();
    // An entry that already has a task skips the picker. New time, or an entry whose task is
    // missing, needs one chosen, and leaving the picker ends here without a reload.
    if (task.empty()) {
        remote_picker::Search search = _loader->taskSearch();
        const std::optional<Json> picked =
            co_await remote_picker::pick(this, {.title = QStringLiteral("Select task"), .listKey = QStringLiteral("tasks")}, std::move(search));
        if (!self || !picked) co_return;
        task = *picked;
    }
    const int64_t taskId = JsonValues(task).number("id");
    const Json record = entry ? *entry : Json::object();
    const JsonValues values(record);
    // Id 0 tells the submit function that there is no existing entry.
    const int64_t entryId = entry ? values.number("id") : 0;
    std::vector<ProjectField> fields;
    fields.push_back({.key = QStringLiteral("work_date"),
                      .label = QStringLiteral("Work date · YYYY-MM-DD"),
                      .required = true,
                      .initialValue = entry ? values.textUtf8("work_date") : QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString()});
    fields.push_back({.key = QStringLiteral("hours"),
                      .label = QStringLiteral("Hours"),
                      .required = true,
                      .initialValue = entry ? Json(values.textUtf8("hours")) : Json(nullptr)});
    fields.push_back({.key = QStringLiteral("notes"), .label = QStringLiteral("Notes"), .multiline = true, .initialValue = values.textUtf8("notes")});
    fields.push_back({.key = QStringLiteral("is_billable"),
                      .label = QStringLiteral("Billable"),
                      .choices = ProjectField::Choices{{QStringLiteral("false"), QStringLiteral("No")}, {QStringLiteral("true"), QStringLiteral("Yes")}},
                      .initialValue = values.flag("is_billable") ? "true" : "false"});
    project_widgets::ProjectSubmit submit = _loader->timeEntrySubmit(entryId, taskId);
    const QString title = entry ? QStringLiteral("Edit time entry") : QStringLiteral("Log project time");
    project_widgets::ProjectFormOptions options;
    co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), title, std::move(options));
    if (!self) co_return;
    co_await load();
}
