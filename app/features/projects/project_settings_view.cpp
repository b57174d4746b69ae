/*
 * Lets a project's workflow columns, tags and custom properties be listed, added, edited, ordered
 * and deleted. The controller holds the loaded data and the state of the last write; each change
 * of state runs redraw, which derives visibility, rows and buttons afresh. Buttons and keys lead
 * to move, edit or remove, which write through the controller and then reload before the owner is
 * told. Moves and the removal of columns and tags share saveSet, which blocks a second change
 * while one runs. A write with an uncertain outcome is held until a load begun later succeeds.
 */
#include "features/projects/project_settings_view.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/net/business_write.h"
#include "core/projects/project_records_model.h"
#include "core/projects/project_settings.h"
#include "core/projects/projects.h"
#include "core/projects/project_settings_controller.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_form.h"
#include "features/projects/project_views.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace ps = project_settings;

namespace {

// These keys choose the section, and entries() also uses them to find the section's list in the
// loaded data.
const QString kColumns = QLatin1String(ps::kColumns);
const QString kTags = QLatin1String(ps::kTags);
const QString kProperties = QLatin1String(ps::kProperties);

// Fills form titles and the delete question, as in "Delete tag?". A section that is neither
// properties nor tags counts as columns here.
QString noun(const QString &section) {
    if (section == kProperties) return QStringLiteral("property");
    return section == kTags ? QStringLiteral("tag") : QStringLiteral("column");
}

QString cardTitleOf(const QString &section) {
    if (section == kProperties) return QStringLiteral("Custom properties");
    return section == kTags ? QStringLiteral("Task tags") : QStringLiteral("Workflow columns");
}

QString titleOf(const Json &entry) {
    const JsonValues values(entry);
    // The name is used when the label is null. An empty label is not null and is shown as it is.
    return values.value("label").is_null() ? values.text("name") : values.text("label");
}

int64_t entryId(const Json &entry) { return api::numberOf(JsonValues(entry).value("id")); }

// The values are the texts "true" and "false", so the forms below must give their initial values
// in the same spelling for a choice to be preselected.
const ProjectField::Choices &noYes() {
    static const ProjectField::Choices choices{{QStringLiteral("false"), QStringLiteral("No")}, {QStringLiteral("true"), QStringLiteral("Yes")}};
    return choices;
}

// The rows are as tall as their two lines; the row widget draws them, the delegate only the
// selection and focus behind it.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const QWidget *context, QObject *parent) : QStyledItemDelegate(parent), _context(context) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        // The height does not depend on the row, which the list's uniform item sizes rely on.
        return {option.rect.width(), theme::desktopLayout(_context) ? 52 : 64};
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // initStyleOption has just filled in the title from the model. Without clearing it after
        // that call, the text would be painted behind the row widget, which shows it too.
        plain.text.clear();
        const QWidget *widget = option.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);
    }

private:
    const QWidget *_context;
};

// One entry's row: its two lines and, when the list may be changed, its buttons.
class SettingsRow : public QWidget {
public:
    // The step given to move is -1 for up and 1 for down.
    struct Handlers {
        std::function<void(int step)> move;
        std::function<void()> edit;
        std::function<void()> remove;
    };

    SettingsRow(Handlers handlers, QWidget *parent) : QWidget(parent) {
        // The row stays see-through, so the selection and focus painted by the delegate show
        // behind it.
        setAutoFillBackground(false);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 4, 8, 4);
        row->setSpacing(4);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        _title = new QLabel(this);
        // Titles are entered by people; as plain text, a name containing something like "<b>" is
        // shown as typed instead of being read as formatting.
        _title->setTextFormat(Qt::PlainText);
        theme::styleLabel(_title, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.onSurface)); });
        _subtitle = new QLabel(this);
        _subtitle->setTextFormat(Qt::PlainText);
        theme::styleLabel(_subtitle, [](const theme::Theme &t) { return t.text.bodySmall.withColor(t.muted()); });
        lines->addWidget(_title);
        lines->addWidget(_subtitle);
        row->addLayout(lines, 1);
        const auto button = [&](char32_t glyph, const QString &name, std::function<void()> action) {
            auto *made = new IconButton(glyph, name, this);
            // The object name is the same as the visible name, and ProjectSettings::rowButton
            // finds the button by it.
            made->setObjectName(name);
            made->setIconSize(18);
            connect(made, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
            row->addWidget(made);
            return made;
        };
        _up = button(icons::kArrowUp, QStringLiteral("Move up"), [move = handlers.move] { move(-1); });
        _down = button(icons::kArrowDown, QStringLiteral("Move down"), [move = handlers.move] { move(1); });
        _edit = button(icons::kEdit, QStringLiteral("Edit"), handlers.edit);
        _delete = button(icons::kDelete, QStringLiteral("Delete"), handlers.remove);
    }

    // A missing right hides buttons, a passing state merely disables them. Properties have no
    // order, so their arrows are hidden even when they may be edited. A sole entry is both first
    // and last, so both of its arrows are disabled.
    void present(const QString &title, const QString &subtitle, bool editable, bool orderable, bool saving, bool first, bool last) {
        _title->setText(title);
        _subtitle->setText(subtitle);
        for (IconButton *button : {_up, _down}) button->setVisible(editable && orderable);
        for (IconButton *button : {_edit, _delete}) button->setVisible(editable);
        _up->setEnabled(!saving && !first);
        _down->setEnabled(!saving && !last);
        _edit->setEnabled(!saving);
        _delete->setEnabled(!saving);
    }

private:
    QLabel *_title;
    QLabel *_subtitle;
    IconButton *_up;
    IconButton *_down;
    IconButton *_edit;
    IconButton *_delete;
};

} // namespace

namespace project_settings_view {

// A column with task_count 3 and is_done set gives "3 tasks · Completed"; a required property
// gives its type's label followed by " · Required".
QString subtitle(const QString &section, const Json &entry) {
    const JsonValues values(entry);
    if (section == kProperties) {
        return projects::projectLabel(values.text("type")) + (values.flag("required") ? QStringLiteral(" · Required") : QString());
    }
    return QString::number(values.number("task_count")) + QStringLiteral(" tasks") +
           (values.flag("is_done") ? QStringLiteral(" · Completed") : QString());
}

} // namespace project_settings_view

ProjectSettings::ProjectSettings(Session &session, int64_t projectId, std::function<void()> onChanged, QWidget *parent)
    : QWidget(parent), _session(session), _projectId(projectId), _onChanged(std::move(onChanged)),
      _controller(new ProjectSettingsController(session, projectId, this)) {
    setObjectName(QStringLiteral("projectSettings"));
    // Both pointers are borrowed from the controller, which is a child of this widget, so they
    // last as long as it does.
    _state = &_controller->state();
    _write = &_controller->write();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QWidget(this);
    auto *tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(16, 16, 16, 16);
    tools->setSpacing(10);
    _sectionSelect = new OrvelSelect({.value = _section,
                                      .items = {{.value = kColumns, .text = QStringLiteral("Workflow columns")},
                                                {.value = kTags, .text = QStringLiteral("Task tags")},
                                                {.value = kProperties, .text = QStringLiteral("Custom properties")}},
                                      .onChanged = [this](const QVariant &value) { setSection(value.toString()); },
                                      .label = QStringLiteral("Settings list")},
                                     toolbar);
    _sectionSelect->setFixedWidth(200);
    tools->addWidget(_sectionSelect);
    _scopeSelect = new OrvelSelect({.value = _scope,
                                    .items = {{.value = QStringLiteral("task"), .text = QStringLiteral("Task properties")},
                                              {.value = QStringLiteral("project"), .text = QStringLiteral("Project properties")}},
                                    .onChanged = [this](const QVariant &value) { setScope(value.toString()); },
                                    .label = QStringLiteral("Property scope")},
                                   toolbar);
    _scopeSelect->setFixedWidth(150);
    tools->addWidget(_scopeSelect);
    _add = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Add"), toolbar);
    _add->setGlyph(icons::kAdd);
    // Turns null once the view is gone. The callbacks below and the coroutines they start can
    // outlast a press, so they check it before touching the view.
    QPointer<ProjectSettings> self(this);
    connect(_add, &QAbstractButton::clicked, this, [self] {
        // No entry means a new one.
        if (self) async::spawn(self->edit(std::nullopt));
    });
    tools->addWidget(_add);
    tools->addStretch(1);
    column->addWidget(toolbar);

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    _empty = new EmptyState(QStringLiteral("Nothing configured yet"), QStringLiteral("Add an item to customize how this project works."),
                            icons::kSettings);
    bodyColumn->addWidget(_empty);
    _note = new QLabel(QStringLiteral("Only project managers can change these settings."));
    _note->setObjectName(QStringLiteral("settingsNote"));
    _note->setContentsMargins(16, 16, 16, 16);
    _note->setWordWrap(true);
    theme::styleLabel(_note, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); });
    bodyColumn->addWidget(_note);
    // The section is read when the text is asked for, not when the model is made, so one model
    // serves all three lists.
    _model = new ProjectRecordsModel({.title = &titleOf,
                                      .accessibleText = [this](const Json &entry) {
                                          return titleOf(entry) + QStringLiteral(", ") + project_settings_view::subtitle(_section, entry);
                                      }},
                                     this);
    _list = new QListView;
    _list->setObjectName(QStringLiteral("settingsList"));
    _list->setAccessibleName(QStringLiteral("Settings entries"));
    _list->setModel(_model);
    _list->setItemDelegate(new RowDelegate(this, _list));
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    // The list does not scroll by itself: it grows to its contents, and the scroll area around the
    // card moves everything together.
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // The filter sees key presses before the list does, so the shortcuts in eventFilter win over
    // the list's own handling.
    _list->installEventFilter(this);
    connect(_list, &QListView::activated, this, [self](const QModelIndex &) {
        // The same conditions as for the shortcuts in eventFilter: without the right to edit, or
        // during a save, activating a row does nothing.
        if (self && self->editable() && !self->_saving) async::spawn(self->edit(self->currentEntry()));
    });
    bodyColumn->addWidget(_list);

    auto *card = new ContentCard(body, {.title = cardTitleOf(_section), .icon = icons::kSettings});
    // Found by object name and so possibly null, which setSection allows for.
    _cardTitle = card->findChild<QLabel *>(QStringLiteral("cardTitle"));
    auto *content = new QWidget;
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(16, 0, 16, 0);
    contentColumn->addWidget(card);
    contentColumn->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    _loadState = new ProjectLoadState(scroll, [self] {
        if (self) async::spawn(self->reload());
    });
    column->addWidget(_loadState, 1);

    // Connected before the first load, so a change announced while that load starts is drawn as
    // well.
    connect(_state, &Notifier::changed, this, &ProjectSettings::redraw);
    load();
    redraw();
}

// The controller is deleted with the other children, after this body has run, so _state still
// points at a living object here.
ProjectSettings::~ProjectSettings() { _state->dispose(); }

// False during a load and after a failed one, so the buttons go away until the rights are known
// again. Properties depend on another right, can_manage, than columns and tags, which need
// can_edit.
bool ProjectSettings::editable() const {
    if (_state->loading() || _state->error()) return false;
    return JsonValues(_state->data()).flag(_section == kProperties ? "can_manage" : "can_edit");
}

Json ProjectSettings::entries() const { return JsonValues(_state->data()).list(_section.toStdString()); }

void ProjectSettings::setSection(const QString &section) {
    // Any other text falls back to the columns. The section is stored before load(), because
    // reload() reads it to choose what to fetch.
    const QString chosen = section == kTags || section == kProperties ? section : kColumns;
    _section = chosen;
    _sectionSelect->setValue(chosen);
    if (_cardTitle) _cardTitle->setText(cardTitleOf(chosen));
    load();
    redraw();
}

void ProjectSettings::setScope(const QString &scope) {
    // Anything but "project" becomes "task". The scope is passed with each load, though its select
    // is shown just for properties.
    _scope = scope == QLatin1String("project") ? scope : QStringLiteral("task");
    _scopeSelect->setValue(_scope);
    load();
    redraw();
}

// Starts the load without waiting for it; callers that must act on the result await reload()
// instead.
void ProjectSettings::load() { async::spawn(reload()); }

QCoro::Task<> ProjectSettings::reload() {
    QPointer self(this);
    // A QCoro task starts running when it is called, so by the next line the load has begun and
    // the generation read there belongs to it. Awaiting at once would leave no place to note that
    // number, and a newer load could have replaced it by the end.
    QCoro::Task<> loading = _controller->load(_section, _scope);
    const uint64_t generation = _state->generation();
    co_await std::move(loading);
    // The view may have been closed during the wait, and its members are gone then.
    if (!self) co_return;
    // Fresh data may settle an uncertain write if this load is still the newest, had no error and
    // began after the write was held. With a write held at generation 4, a load of generation 4
    // was already under way and could show the list from before the write, so it settles nothing;
    // one of generation 5 does. A save in progress keeps its write out of this.
    if (_state->generation() == generation && !_state->error() && generation > _heldAfterGeneration && _write->uncertain() && !_saving) {
        _write->settle();
    }
}

Json ProjectSettings::currentEntry() const {
    const QModelIndex current = _list->currentIndex();
    // Null stands for no current row; eventFilter leaves the key to the list in that case.
    return current.isValid() ? _model->record(current.row()) : Json(nullptr);
}

// Null when no row has this id, when the row has no widget yet, or when the name fits none of its
// buttons.
QAbstractButton *ProjectSettings::rowButton(int64_t id, const QString &name) const {
    for (int row = 0; row < _model->rowCount(); ++row) {
        if (_model->idAt(row) != id) continue;
        QWidget *widget = _list->indexWidget(_model->index(row));
        return widget ? widget->findChild<QAbstractButton *>(name) : nullptr;
    }
    return nullptr;
}

// Derives everything from the state, _section and _saving and keeps no result of its own, so it
// may be called at any time and as often as needed.
void ProjectSettings::redraw() {
    const bool loading = _state->loading();
    const bool failed = bool(_state->error());
    const Json list = entries();
    const bool canChange = editable();
    // A save is shown in the same way as a load.
    _loadState->setState(loading || _saving, _state->error());
    _scopeSelect->setVisible(_section == kProperties);
    _add->setVisible(canChange);
    _add->setEnabled(!_saving);
    // Waits for a load without error, so an empty list is not announced while the entries are
    // still unknown.
    _empty->setVisible(!loading && !failed && list.empty());
    _note->setVisible(!canChange && !loading);
    // Kept visible when empty (only without height), so it keeps the keyboard focus it opened with.
    _list->setMaximumHeight(list.empty() ? 0 : QWIDGETSIZE_MAX);
    placeRows(list);
}

void ProjectSettings::placeRows(const Json &list) {
    // The model comes first: the loop below takes row numbers, ids and widgets from it.
    _model->setRecords(list);
    const bool canChange = editable();
    const bool orderable = _section != kProperties;
    // The ends are remembered by id. For an empty list the 0 is a mere placeholder.
    const int64_t first = list.empty() ? 0 : entryId(list.front());
    const int64_t last = list.empty() ? 0 : entryId(list.back());
    // The shortcuts act on the current row, so one is chosen as soon as there are rows. A current
    // row that is still valid is kept, and the keyboard stays where it was.
    if (!_list->currentIndex().isValid() && _model->rowCount() > 0) _list->setCurrentIndex(_model->index(0));
    QPointer<ProjectSettings> self(this);
    for (int row = 0; row < _model->rowCount(); ++row) {
        const QModelIndex index = _model->index(row);
        const int64_t id = _model->idAt(row);
        // The cast holds because this method puts nothing but SettingsRow widgets into the list.
        // Code that sets another kind of index widget would break it.
        auto *widget = static_cast<SettingsRow *>(_list->indexWidget(index));
        if (!widget) {
            // The handlers look the entry up when pressed, so a row kept across reloads acts on
            // the entry as last loaded.
            const auto entryOf = [self, id]() -> Json {
                if (!self) return nullptr;
                for (const Json &entry : self->entries()) {
                    if (entryId(entry) == id) return entry;
                }
                return nullptr;
            };
            widget = new SettingsRow({.move = [self, id](int step) {
                                          if (self) async::spawn(self->move(id, step));
                                      },
                                      .edit = [self, entryOf] {
                                          if (self && !entryOf().is_null()) async::spawn(self->edit(entryOf()));
                                      },
                                      .remove = [self, entryOf] {
                                          if (self && !entryOf().is_null()) async::spawn(self->remove(entryOf()));
                                      }},
                                     _list->viewport());
            _list->setIndexWidget(index, widget);
        }
        const Json &entry = _model->record(row);
        // Runs for kept rows too, since a move changes which entry is first or last. With ids 7, 8
        // and 9, the row of 7 cannot go up and that of 9 cannot go down; after 9 has moved up, the
        // row of 8 is the last.
        widget->present(titleOf(entry), project_settings_view::subtitle(_section, entry), canChange, orderable, _saving, id == first, id == last);
    }
}

bool ProjectSettings::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Json entry = currentEntry();
        // The key goes on to the list when there is nothing to act on or no change is allowed, so
        // plain navigation keeps working.
        if (entry.is_null() || !editable() || _saving) return QWidget::eventFilter(watched, event);
        const bool orderable = _section != kProperties;
        // Alt must be the sole modifier. Returning true stops the list from handling the same key,
        // which could otherwise move the current row as well.
        if (orderable && key->modifiers() == Qt::AltModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            async::spawn(move(entryId(entry), key->key() == Qt::Key_Up ? -1 : 1));
            return true;
        }
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_F2) {
            async::spawn(edit(entry));
            return true;
        }
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Delete) {
            async::spawn(remove(entry));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectSettings::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Puts the keyboard on the list at once, so the shortcuts work without a click first.
    _list->setFocus();
}

// Marks the point from which an uncertain write is held. A load already running has a generation
// no higher than this one, so reload() lets just a later load settle the write.
void ProjectSettings::heldFromHere() { _heldAfterGeneration = _state->generation(); }

// Reloads first, so this view already shows the result when the owner hears of the change. The
// owner is told even if that reload failed, because the write itself went through.
QCoro::Task<> ProjectSettings::changed() {
    QPointer self(this);
    co_await reload();
    if (self && _onChanged) _onChanged();
}

QCoro::Task<> ProjectSettings::move(int64_t id, int step) { co_await saveSet(id, step, false); }

// Sends a move or a removal as one change to the section's list; step has no meaning when
// removing. Afterwards there are three ways on: success reloads and tells the owner, an uncertain
// outcome keeps the list as it is, and a refusal reloads.
QCoro::Task<> ProjectSettings::saveSet(int64_t id, int step, bool removing) {
    // A second press during a save is dropped, not queued.
    if (_saving) co_return;
    QPointer self(this);
    _saving = true;
    redraw();
    // C++ does not allow co_await inside a catch block, so the outcome is noted here and the
    // reload follows after it.
    bool done = false;
    try {
        const ps::ListChange change = removing ? ps::ListChange::remove(id) : ps::ListChange::move(id, step);
        co_await _controller->changeList(_section, change);
        done = true;
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
    }
    if (!self) co_return;
    // Cleared before the reload, which settles a write only while no save is marked as running.
    _saving = false;
    if (done) {
        co_await changed();
    } else if (_write->uncertain()) {
        // The list stays as it was, so the same press repeats the very same write.
        heldFromHere();
        redraw();
    } else {
        // Refused: the list shows what the server holds.
        co_await reload();
    }
    // Draws once more in case the steps above announced no change, so the buttons come back after
    // the save.
    if (self) redraw();
}

QCoro::Task<> ProjectSettings::edit(std::optional<Json> entry) {
    // Properties have other fields and another way of saving, so they get a form of their own.
    if (_section == kProperties) {
        co_await property(std::move(entry));
        co_return;
    }
    QPointer self(this);
    const QString section = _section;
    const bool columns = section == kColumns;
    // An empty object stands in for a new entry, so the lookups below serve both cases and give
    // empty starting values.
    const Json original = entry.value_or(Json::object());
    const JsonValues values(original);
    ProjectField::Choices colors;
    QStringList names;
    // The colours offered come from the loaded data. If that holds no list, or an empty one, the
    // built-in colours are used, so the choice does not depend on the reply carrying them.
    for (const Json &name : JsonValues(_state->data()).value("colors").is_array() ? _state->data()["colors"] : Json::array()) {
        names << json::toQString(json::textForm(name));
    }
    if (names.isEmpty()) names = ps::builtInColors();
    // The raw name is what gets saved; the label is just what the select shows.
    for (const QString &name : names) colors.emplace_back(name, projects::projectLabel(name));
    const QString color = values.text("color");
    // An entry without a colour starts at "default" and a new one gets the same, so the select has
    // a value from the beginning.
    std::vector<ProjectField> fields{
        {.key = QStringLiteral("name"), .label = QStringLiteral("Name"), .required = true, .initialValue = values.value("name")},
        {.key = QStringLiteral("color"), .label = QStringLiteral("Colour"), .choices = colors,
         .initialValue = (color.isEmpty() ? QStringLiteral("default") : color).toStdString()}};
    // Being marked as completed applies to columns; the form for a tag leaves the field out.
    if (columns) {
        fields.push_back({.key = QStringLiteral("is_done"), .label = QStringLiteral("Completed column"), .choices = noYes(),
                          .initialValue = values.flag("is_done") ? "true" : "false"});
    }
    // A null id tells the controller's submit that this is a new entry.
    const Json id = entry ? values.value("id") : Json(nullptr);
    project_widgets::ProjectSubmit submit = _controller->entrySubmit(section, id);
    const QString title = (entry ? QStringLiteral("Edit ") : QStringLiteral("New ")) + noun(section);
    // The form carries out the submit itself and hands back its reply. Without a reply nothing is
    // reloaded and the owner is not told.
    const std::optional<Json> reply = co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), title);
    if (self && reply) co_await changed();
}

QCoro::Task<> ProjectSettings::property(std::optional<Json> entry) {
    QPointer self(this);
    const Json original = entry.value_or(Json::object());
    const JsonValues values(original);
    ProjectField::Choices types;
    // The types offered are those that came with the loaded data, with the raw value kept for
    // saving and a label for display.
    for (const Json &type : JsonValues(_state->data()).list("types")) {
        const QString value = JsonValues(type).text("value");
        types.emplace_back(value, projects::projectLabel(value));
    }
    QStringList options;
    // Options that are not a list count as none. The form edits them as one text with a line for
    // each: "Low" and "High" become two lines.
    for (const Json &option : values.value("options").is_array() ? values.value("options") : Json::array()) {
        options << json::toQString(json::textForm(option));
    }
    const QString type = values.text("type");
    // A property starts as type "text" unless it already has one. Required is preselected by text,
    // so its initial value is spelled as in noYes().
    std::vector<ProjectField> fields{
        {.key = QStringLiteral("label"), .label = QStringLiteral("Label"), .required = true, .initialValue = values.value("label")},
        {.key = QStringLiteral("type"), .label = QStringLiteral("Type"), .choices = types,
         .initialValue = (type.isEmpty() ? QStringLiteral("text") : type).toStdString()},
        {.key = QStringLiteral("required"), .label = QStringLiteral("Required"), .choices = noYes(),
         .initialValue = values.flag("required") ? "true" : "false"},
        {.key = QStringLiteral("options"), .label = QStringLiteral("Choices · one per line"), .multiline = true,
         .initialValue = options.join(QLatin1Char('\n')).toStdString()}};
    // No id means a new property. The scope is read now, so the submit keeps the one that was
    // chosen when the form opened.
    const std::optional<int64_t> propertyId = entry ? std::optional<int64_t>(entryId(original)) : std::nullopt;
    project_widgets::ProjectSubmit submit = _controller->propertySubmit(propertyId, _scope);
    const QString title = (entry ? QStringLiteral("Edit") : QStringLiteral("New")) + QStringLiteral(" property");
    const std::optional<Json> reply = co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), title);
    if (self && reply) co_await changed();
}

// The entry is taken by value: the coroutine pauses at the question, and a reference could point
// to a record that a reload has replaced by then.
QCoro::Task<> ProjectSettings::remove(Json entry) {
    QPointer self(this);
    const QString section = _section;
    // The column text tells of a condition, the other one of a consequence: columns with tasks are
    // refused, while tags and properties take their values with them.
    const QString message = section == kColumns ? QStringLiteral("A column containing tasks cannot be removed. Move its tasks first.")
                                                : QStringLiteral("Deleting this removes its values from assigned tasks.");
    const bool confirmed =
        co_await project_widgets::projectConfirm(this, QStringLiteral("Delete ") + noun(section) + QLatin1Char('?'), message, QStringLiteral("Delete"));
    // saveSet works on whichever section is current. If that changed while the question was open,
    // the id would be looked for in another list, so the removal is dropped.
    if (!self || !confirmed || section != _section) co_return;
    const int64_t id = entryId(entry);
    // Columns and tags are removed as a change to their whole list, through the same path as a
    // move; the step of 0 is not used. Properties are deleted one by one.
    if (section != kProperties) {
        co_await saveSet(id, 0, true);
        co_return;
    }
    try {
        co_await _controller->removeProperty(id);
    } catch (...) {
        if (self) {
            // A load already under way may show the property from before the deletion, so the
            // write is held from this generation on. The list is not reloaded here, and the entry
            // stays in place for another try.
            if (_write->uncertain()) heldFromHere();
            theme::showError(self, std::current_exception());
        }
        co_return;
    }
    if (self) co_await changed();
}
