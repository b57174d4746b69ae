/*
 * Builds a form from field descriptors and keeps the entered text in one map, _values, keyed by
 * field key. The constructor fills the map before it builds the controls, whose callbacks write
 * edits back into it, so save reads the map and not the widgets. Remote picks and dates wait for a
 * dialog in a coroutine, check that the form still exists, then store the result. The builders
 * also enter their controls in _disabledWhileSaving, which setSaving uses to lock the form during
 * the submit call.
 */
#include "features/projects/project_form.h"

#include "core/base/api.h"
#include "ui/remote_picker.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/date_dialog.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/mention_field.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Null is caught before the conversion, so a field without a starting value begins empty and not
// with some text for null.
QString textOf(const Json &value) { return value.is_null() ? QString() : json::toQString(json::textForm(value)); }

// A caption above a control.
QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    theme::styleLabel(label, [](const theme::Theme &t) { return t.text.labelLarge.withColor(t.color(t.colors.onSurface)); });
    return label;
}

// Later, not at once: the chip being clicked may be one of them.
void clearLayout(QWidget *holder) {
    // Direct children are enough, since anything nested goes with its parent. The layout itself is
    // not a widget, so it stays on the holder for the next round of chips.
    for (QWidget *child : holder->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        holder->layout()->removeWidget(child);
        child->hide();
        // Detached at once although the deletion is delayed, so a search by object name below the
        // holder finds the new chip and not the old one with the same name.
        child->setParent(nullptr);
        child->deleteLater();
    }
}

} // namespace

// The order of the tests is the precedence when a descriptor sets several of these: a search wins
// over options, options over mention members. Empty options or an empty member list count as not
// set. An empty but present list of choices still gives a single choice; a missing one gives free
// text.
ProjectField::Kind ProjectField::kind() const {
    if (search) return Kind::RemotePick;
    if (!options.empty()) return Kind::MultipleChoice;
    if (mentionMembers.is_array() && !mentionMembers.empty()) return Kind::Mention;
    if (!choices) return Kind::Text;
    return Kind::SingleChoice;
}

namespace project_widgets {

// For example "3, 5,," gives "3" and "5". Repeated values are kept, and a value cannot itself
// contain a comma, because the text is split there.
QStringList chosenValues(const QString &text) {
    QStringList chosen;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString value = part.trimmed();
        if (!value.isEmpty()) chosen << value;
    }
    return chosen;
}

QCoro::Task<std::optional<Json>> projectForm(QWidget *context, std::vector<ProjectField> fields, ProjectSubmit submit,
                                             QString title, ProjectFormOptions options) {
    // Captures copies, so the builder does not depend on the parameters of this coroutine. The
    // description is captured as a bare pointer and gets its parent when the form is built.
    const std::function<QWidget *()> builder = [fields, submit, title, options]() -> QWidget * {
        return new ProjectForm(title, options.button, fields, submit, options.description);
    };
    navigation::ModalOptions size{.width = 600, .height = 620};
    co_return co_await navigation::showOrvelModal<Json>(context, builder, size);
}

} // namespace project_widgets

// ---------------------------------------------------------------- the form

ProjectForm::ProjectForm(QString title, QString button, std::vector<ProjectField> fields, project_widgets::ProjectSubmit submit,
                         QWidget *description, QWidget *parent)
    : QWidget(parent), _title(std::move(title)), _fields(std::move(fields)), _onSubmit(std::move(submit)), _button(std::move(button)) {
    setObjectName(QStringLiteral("projectForm"));
    // Has to run before the controls are built: the builders read their starting text from
    // _values, and refreshRemote reads the label from _pickedLabels.
    for (const ProjectField &field : _fields) {
        _values[field.key] = textOf(field.initialValue);
        _pickedLabels[field.key] = field.initialChoiceLabel;
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, _title));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent, because setWidget below hands it to the scroll area, which then owns
    // it.
    auto *body = new QWidget;
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(20, 20, 20, 20);
    list->setSpacing(0);
    // Moved into the scrolled body, so it scrolls with the fields and is deleted along with them.
    if (description) {
        description->setParent(body);
        list->addWidget(description);
        list->addSpacing(16);
    }
    for (const ProjectField &field : _fields) {
        QWidget *control = buildControl(field);
        _controls[field.key] = control;
        list->addWidget(control);
        list->addSpacing(16);
    }
    // Takes up the spare height, so a short form keeps its fields at the top.
    list->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    // The error line and the buttons sit outside the scroll area and stay in view however long the
    // list of fields is.
    auto *bar = new QWidget(this);
    auto *barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(16, 16, 16, 16);
    barColumn->setSpacing(0);
    _error = new QLabel(bar);
    _error->setObjectName(QStringLiteral("projectFormError"));
    _error->setWordWrap(true);
    _error->setTextFormat(Qt::PlainText);
    theme::styleLabel(_error, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.error)); });
    _error->hide();
    barColumn->addWidget(_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), bar);
    _submit = new OrvelButton(OrvelButton::Kind::Filled, _button, bar);
    buttons->addWidget(_cancel);
    buttons->addSpacing(8);
    buttons->addWidget(_submit);
    barColumn->addLayout(buttons);
    column->addWidget(bar);
    connect(_cancel, &QAbstractButton::clicked, this, [this] {
        if (_saving) return;
        // Pops without a value, which is how the caller can tell a cancelled form from one that
        // was submitted.
        if (Navigator *navigator = Navigator::of(this)) navigator->pop();
    });
    // A slot cannot wait for a coroutine, so save is spawned. It returns at once when another save
    // is still running.
    connect(_submit, &QAbstractButton::clicked, this, [this] { async::spawn(save()); });
    // A control missing from this list stays usable during a submit, so a new kind of field has to
    // add its widgets here too.
    _disabledWhileSaving.push_back(_cancel);
    _disabledWhileSaving.push_back(_submit);
}

// Runs on each show, not just the first. A line edit is preferred within a field, then a button; a
// field whose control holds neither is passed over and the next one is tried.
void ProjectForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The first field takes the keyboard.
    for (const ProjectField &field : _fields) {
        QWidget *holder = control(field.key);
        if (!holder) continue;
        if (auto *input = holder->findChild<QLineEdit *>()) {
            input->setFocus();
            return;
        }
        if (auto *button = holder->findChild<QAbstractButton *>()) {
            button->setFocus();
            return;
        }
    }
}

QString ProjectForm::value(const QString &key) const { return _values.count(key) ? _values.at(key) : QString(); }

// The map is written first, so the value counts even when no control exists yet. The display
// follows only where an OrvelInput named "field" is found, the name buildText gives its input.
void ProjectForm::setValue(const QString &key, const QString &text) {
    _values[key] = text;
    QWidget *holder = control(key);
    if (!holder) return;
    if (auto *input = holder->findChild<OrvelInput *>(QStringLiteral("field"))) {
        // An input that already shows the text is left alone, so it is not reset for nothing.
        if (input->text() != text) input->setText(text);
    }
}

// isHidden looks at the label's own hidden state, so the text is also reported while the form as a
// whole is not on screen.
QString ProjectForm::errorText() const { return _error->isHidden() ? QString() : _error->text(); }

QWidget *ProjectForm::buildControl(const ProjectField &field) {
    switch (field.kind()) {
    case ProjectField::Kind::RemotePick:
        return buildRemotePick(field);
    case ProjectField::Kind::MultipleChoice: {
        // The key is copied into the callback, which then does not depend on the descriptor. The
        // text it receives is the new comma-joined list.
        auto *choices = new ProjectChoicesField(field, _values[field.key], [this, key = field.key](const QString &text) {
            _values[key] = text;
        });
        _disabledWhileSaving.push_back(choices);
        return choices;
    }
    case ProjectField::Kind::Mention:
        return buildMention(field);
    case ProjectField::Kind::Text:
        return buildText(field);
    case ProjectField::Kind::SingleChoice:
        return buildSingleChoice(field);
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind is left out.
    return new QWidget;
}

QWidget *ProjectForm::buildText(const ProjectField &field) {
    auto *holder = new QWidget;
    auto *row = new QVBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    IconButton *dateButton = nullptr;
    if (field.key.endsWith(QLatin1String("_date"))) {
        // Keeps what stands before the first " · ": "Due date · optional" becomes "Due date", and
        // a label without the separator stays whole. The result names both the button and the
        // dialog.
        const QString name = field.label.section(QStringLiteral(" · "), 0, 0);
        dateButton = new IconButton(icons::kCalendar, QStringLiteral("Choose ") + name);
        _disabledWhileSaving.push_back(dateButton);
        connect(dateButton, &QAbstractButton::clicked, this, [this, key = field.key, name] { async::spawn(pickDate(key, name)); });
    }
    // The input reports its empty start while it is built: the starting value is put back after.
    const QString start = _values[field.key];
    auto *input = new OrvelInput({.label = field.label,
                                  .required = field.required,
                                  .capitalization = OrvelInput::Capitalization::Sentences,
                                  .showCounter = false,
                                  .minLines = field.multiline ? std::optional<int>(2) : std::nullopt,
                                  .maxLines = field.multiline ? 5 : 1,
                                  .suffix = dateButton,
                                  .onChanged = [this, key = field.key](const QString &text) { _values[key] = text; }},
                                 holder);
    // setValue finds the input by this name; without it a picked date would be stored but not
    // shown.
    input->setObjectName(QStringLiteral("field"));
    _values[field.key] = start;
    input->setText(start);
    row->addWidget(input);
    _disabledWhileSaving.push_back(input);
    return holder;
}

QWidget *ProjectForm::buildSingleChoice(const ProjectField &field) {
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(caption(field.label, holder));
    QList<SelectItem> items;
    // Stays an invalid QVariant when no choice matches, so the select starts with nothing chosen.
    // The text in _values is left as it was until the user picks something.
    QVariant current;
    // The dereference relies on kind() returning SingleChoice only when choices holds a value.
    for (const auto &[value, label] : *field.choices) {
        items.append({.value = value, .text = label});
        if (value == _values[field.key]) current = value;
    }
    auto *select = new OrvelSelect({.value = current,
                                    .items = items,
                                    .onChanged = [this, key = field.key](const QVariant &value) { _values[key] = value.toString(); },
                                    .label = field.label,
                                    .hint = QStringLiteral("Search options")},
                                   holder);
    column->addWidget(select);
    _disabledWhileSaving.push_back(select);
    return holder;
}

// Returns the mention field itself, with no holder around it. A multiline one has room for three
// to eight lines, any other for exactly one.
QWidget *ProjectForm::buildMention(const ProjectField &field) {
    auto *field_ = new MentionField({.people = field.mentionMembers,
                                     .onChanged = [this, key = field.key](const QString &text) { _values[key] = text; },
                                     .label = field.label,
                                     .minLines = field.multiline ? 3 : 1,
                                     .maxLines = field.multiline ? 8 : 1});
    // Set after construction, so the starting text reaches the widget once its callback is in
    // place.
    field_->setText(_values[field.key]);
    _disabledWhileSaving.push_back(field_);
    return field_;
}

QWidget *ProjectForm::buildRemotePick(const ProjectField &field) {
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(caption(field.label, holder));
    auto *row = new QHBoxLayout;
    auto *choose = new OrvelButton(OrvelButton::Kind::Outlined, QString(), holder);
    choose->setObjectName(QStringLiteral("pick"));
    choose->setGlyph(icons::kSearch);
    auto *clear = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Clear"), holder);
    clear->setObjectName(QStringLiteral("clear"));
    clear->setAccessibleName(QStringLiteral("Clear ") + field.label.toLower());
    row->addWidget(choose, 1);
    row->addWidget(clear);
    column->addLayout(row);
    _disabledWhileSaving.push_back(choose);
    _disabledWhileSaving.push_back(clear);
    // Captures the whole descriptor, since pickRemote needs its search function, list key and
    // label as well as the key.
    connect(choose, &QAbstractButton::clicked, this, [this, field] { async::spawn(pickRemote(field)); });
    connect(clear, &QAbstractButton::clicked, this, [this, key = field.key] {
        _values[key].clear();
        _pickedLabels[key].clear();
        refreshRemote(key);
    });
    // Entered here already, before buildControl returns, because refreshRemote looks the holder up
    // through control(key) and would otherwise leave the button without a text.
    _controls[field.key] = holder;
    refreshRemote(field.key);
    return holder;
}

// Redraws the pick button from the two maps, so it has to be called after either of them changes.
// With the label "Owner" and nothing picked, the button reads "Choose owner" and its accessible
// name is "Owner: Choose owner".
void ProjectForm::refreshRemote(const QString &key) {
    QWidget *holder = control(key);
    if (!holder) return;
    const auto found = std::find_if(_fields.begin(), _fields.end(), [&key](const ProjectField &field) { return field.key == key; });
    if (found == _fields.end()) return;
    auto *choose = holder->findChild<OrvelButton *>(QStringLiteral("pick"));
    auto *clear = holder->findChild<OrvelButton *>(QStringLiteral("clear"));
    const QString picked = _pickedLabels[key];
    const QString label = picked.isEmpty() ? QStringLiteral("Choose ") + found->label.toLower() : picked;
    choose->setText(label);
    choose->setAccessibleName(found->label + QStringLiteral(": ") + label);
    // Depends on the value and not on the label: a starting value that came without a label can
    // still be cleared.
    clear->setVisible(!_values[key].isEmpty());
}

// The descriptor is taken by value, so it lives in the coroutine's frame for as long as the picker
// is open.
QCoro::Task<> ProjectForm::pickRemote(ProjectField field) {
    QPointer self(this);
    const std::optional<Json> item =
        co_await remote_picker::pick(this, {.title = QStringLiteral("Select ") + field.label.toLower(), .listKey = field.searchListKey}, field.search);
    // The form may have been destroyed during the wait, so self is tested before any member is
    // touched. A picker closed without a choice leaves the old value and label in place.
    if (!self || !item) co_return;
    const JsonValues values(*item);
    _values[field.key] = values.text("id");
    _pickedLabels[field.key] = values.text("name");
    refreshRemote(field.key);
}

QCoro::Task<> ProjectForm::pickDate(QString key, QString label) {
    QPointer self(this);
    const QDate start = date_dialog::calendarStart(_values[key], QDate::currentDate());
    const std::optional<QDate> chosen = co_await date_dialog::chooseDate(this, QStringLiteral("Choose ") + label, start);
    if (!self || !chosen) co_return;
    // Written as year-month-day, such as 2024-03-09, through setValue, so that the map and the
    // visible input change together.
    setValue(key, chosen->toString(Qt::ISODate));
}

// Called in pairs by save: true before the submit, false on both ways out. The sheet is looked up
// on each call and skipped when the form is not inside one.
void ProjectForm::setSaving(bool saving) {
    _saving = saving;
    _submit->setText(saving ? QStringLiteral("Saving…") : _button);
    for (QWidget *widget : _disabledWhileSaving) widget->setEnabled(!saving);
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(saving);
}

QCoro::Task<> ProjectForm::save() {
    // Nothing is awaited between this test and setSaving(true), so a second click cannot slip in
    // and submit twice.
    if (_saving) co_return;
    QPointer self(this);
    Json values = Json::object();
    // Optional fields left empty are sent too, as "", so the receiver finds a key for each field.
    for (const ProjectField &field : _fields) values[field.key.toStdString()] = _values[field.key].trimmed().toStdString();
    for (const ProjectField &field : _fields) {
        // Text of spaces alone counts as empty. The check stops at the first gap in field order,
        // so with "Title" missing the line reads "Enter title." and later gaps wait for the next
        // try. Saving has not begun here, so there is nothing to undo.
        if (field.required && _values[field.key].trimmed().isEmpty()) {
            _error->setText(QStringLiteral("Enter ") + field.label.toLower() + QLatin1Char('.'));
            _error->show();
            co_return;
        }
    }
    setSaving(true);
    _error->hide();
    _error->clear();
    // Covers an error thrown while the submit function is called as well as one that arrives
    // through the await.
    try {
        Json reply = co_await _onSubmit(std::move(values));
        if (!self) co_return;
        // Ends the saving state before the pop, so the sheet is no longer marked busy when the
        // form asks to close.
        setSaving(false);
        if (Navigator *navigator = Navigator::of(this)) navigator->pop(std::move(reply));
        co_return;
    } catch (...) {
        if (!self) co_return;
        _error->setText(api::errorText(std::current_exception()));
        _error->show();
    }
    // Reached after a failure only; the success path has returned by then. The form is usable
    // again with its values untouched.
    setSaving(false);
}

// ---------------------------------------------------------------- multiple choice

ProjectChoicesField::ProjectChoicesField(ProjectField field, QString text, std::function<void(const QString &)> onChanged,
                                         QWidget *parent)
    : QWidget(parent), _field(std::move(field)), _text(std::move(text)), _onChanged(std::move(onChanged)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(caption(_field.label, this));
    _picked = new QWidget(this);
    // Both chip holders need their layout before the first rebuild, which adds to it and removes
    // from it without a null check.
    new FlowLayout(_picked);
    column->addWidget(_picked);
    _search = new OrvelInput({.label = QStringLiteral("Search ") + _field.label.toLower(),
                              .capitalization = OrvelInput::Capitalization::Sentences,
                              .showCounter = false},
                             this);
    column->addWidget(_search);
    _offered = new QWidget(this);
    new FlowLayout(_offered);
    column->addWidget(_offered);
    _note = new QLabel(this);
    _note->setTextFormat(Qt::PlainText);
    theme::styleLabel(_note, [](const theme::Theme &t) { return t.text.bodySmall.withSize(12).withColor(t.muted()); });
    column->addWidget(_note);
    connect(_search, &OrvelInput::textChanged, this, [this] { rebuild(); });
    rebuild();
}

void ProjectChoicesField::setEnabled(bool enabled) {
    _enabled = enabled;
    _search->setEnabled(enabled);
    rebuild();
}

QString ProjectChoicesField::note() const { return _note->isHidden() ? QString() : _note->text(); }

// The text is stored before the rebuild, because rebuild draws from _text and not from the list
// given here. The owner hears of the change in between.
void ProjectChoicesField::write(QStringList chosen) {
    _text = chosen.join(QLatin1Char(','));
    if (_onChanged) _onChanged(_text);
    rebuild();
}

// Throws away both groups of chips and makes them anew from _text, the options and the search
// text, so no chip has to be updated in place.
void ProjectChoicesField::rebuild() {
    const QStringList chosen = project_widgets::chosenValues(_text);
    const auto labelOf = [this](const QString &value) {
        for (const auto &[optionValue, label] : _field.options) {
            if (optionValue == value) return label;
        }
        // A value without a matching option is shown as itself, so it keeps a chip and can still
        // be removed.
        return value;
    };
    clearLayout(_picked);
    for (const QString &value : chosen) {
        auto *chip = new OrvelButton(OrvelButton::Kind::Outlined, labelOf(value), _picked);
        chip->setObjectName(QStringLiteral("choice-picked-") + value);
        chip->setAccessibleName(QStringLiteral("Remove ") + labelOf(value));
        if (_enabled) chip->setGlyph(icons::kClose, 14);
        chip->setEnabled(_enabled);
        connect(chip, &QAbstractButton::clicked, this, [this, value] {
            // Reads the current text again instead of using the list from the time the chip was
            // made. removeAll also takes out repeats of the value.
            QStringList next = project_widgets::chosenValues(_text);
            next.removeAll(value);
            write(next);
        });
        _picked->layout()->addWidget(chip);
    }
    _picked->setVisible(!chosen.isEmpty());

    // The search is matched against the labels, ignoring case and outer spaces: " DES" finds
    // "Design". An empty search lets every label through.
    const QString search = _search->text().trimmed().toLower();
    clearLayout(_offered);
    int offered = 0;
    for (const auto &[value, label] : _field.options) {
        if (chosen.contains(value)) continue;
        if (!search.isEmpty() && !label.toLower().contains(search)) continue;
        auto *chip = new OrvelButton(OrvelButton::Kind::Outlined, label, _offered);
        chip->setObjectName(QStringLiteral("choice-option-") + value);
        chip->setAccessibleName(QStringLiteral("Add ") + label);
        chip->setEnabled(_enabled);
        connect(chip, &QAbstractButton::clicked, this, [this, value] {
            if (!_enabled) return;
            // Clearing the search can already rebuild the chips, this one included. It is only
            // deleted later, so the captured value is still there for the append below.
            _search->setText(QString());
            QStringList next = project_widgets::chosenValues(_text);
            next.append(value);
            write(next);
        });
        _offered->layout()->addWidget(chip);
        ++offered;
    }
    _offered->setVisible(offered > 0);
    if (offered == 0) {
        // With three options and three chosen the note says that all are added. With one chosen
        // and a search that fits none of the rest, it quotes the search instead.
        _note->setText(chosen.size() == qsizetype(_field.options.size())
                           ? QStringLiteral("All added.")
                           : QStringLiteral("Nothing matches “") + _search->text().trimmed() + QStringLiteral("”."));
    }
    _note->setVisible(offered == 0);
}
