/*
 * Ties the request form to its draft: builds the widgets, writes edits back and decides after each
 * change how much to redraw. An edit runs from a control through store and change into the draft,
 * whose changed signal arrives at draftChanged. There the shape, a text describing what the
 * widgets were built from, is compared with that of the last build: a difference queues a full
 * rebuild, otherwise only values, or for typing just the touched card's totals, are refreshed.
 * Controls are tied to the draft by place, a path such as "values/items/0/amount", and the tables
 * of inputs and refresh callbacks are valid for one build only.
 */
#include "features/requester/request_form_fields.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/requester/request_file_upload.h"
#include "core/requester/request_form_rules.h"
#include "core/requester/requester_draft.h"
#include "features/requester/request_person_picker.h"
#include "ui/orvel_input.h"
#include "ui/request_input.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

// The building of each part lives beside this file: request_form_sections.cpp (the areas' own
// sections), request_form_custom.cpp (custom, file and photo fields), request_form_recipients.cpp
// (bonus recipients) and request_form_summary.cpp (the read-only view).

namespace {

// The place's root and JSON pointer: "values/items/0/amount" -> (values, "/items/0/amount").
std::pair<bool, Json::json_pointer> parsePlace(const QString &place) {
    // Only the "answers" prefix is tested, so any other root means the values. Without a slash the
    // pointer is empty and stands for the whole root.
    const qsizetype slash = place.indexOf(QLatin1Char('/'));
    const bool answers = place.startsWith(QLatin1String("answers"));
    return {answers, Json::json_pointer(slash < 0 ? std::string() : place.mid(slash).toStdString())};
}

// The recipient a place belongs to, -1 when none.
int cardOf(const QString &place) {
    static const QLatin1String prefix("values/items/");
    if (!place.startsWith(prefix)) return -1;
    bool ok = false;
    // "values/items/3/amount" gives 3; a part that is no number gives -1, the same as a place
    // outside the recipients.
    const int index = place.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).toInt(&ok);
    return ok ? index : -1;
}

} // namespace

RequestFormFields::RequestFormFields(Session &session, RequesterDraft &draft, RequestFileUpload &upload,
                                     RequestFormHooks hooks, QWidget *parent)
    : QWidget(parent), _session(&session), _draft(draft), _upload(upload), _hooks(std::move(hooks)) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    connect(&_draft, &RequesterDraft::changed, this, &RequestFormFields::draftChanged);
    connect(&_upload, &RequestFileUpload::changed, this, &RequestFormFields::draftChanged);
    build();
}

// Builds at once instead of queueing, so it must not be called from a signal of one of the form's
// own controls: the build deletes them.
void RequestFormFields::setEditing(bool editing) {
    if (_editing == editing) return;
    _editing = editing;
    build();
}

bool RequestFormFields::editing() const { return _editing; }

// A running or held upload locks the whole form, not just the file field it belongs to.
bool RequestFormFields::enabled() const {
    return _editing && _draft.editable() && !_upload.uploading() && !_upload.held();
}

const QString &RequestFormFields::photoError() const { return _photoError; }

RequestInput *RequestFormFields::inputAt(const QString &place) const {
    for (const Bound &bound : _bound) {
        if (bound.place == place && bound.input) return bound.input;
    }
    return nullptr;
}

QWidget *RequestFormFields::control(const QString &name) const { return _controls.value(name); }

void RequestFormFields::remember(const QString &name, QWidget *widget) { _controls.insert(name, widget); }

// ---------------------------------------------------------------- redrawing

QString RequestFormFields::shape() const {
    // What the widgets are built from, besides the texts the controls update in place.
    QStringList parts{_editing ? QStringLiteral("editing") : QStringLiteral("viewing"), _slowShape};
    const Json &values = _draft.values();
    if (_editing) {
        const auto items = values.is_object() ? values.find("items") : values.end();
        if (items != values.end() && items->is_array()) {
            // Read in place: a bonus may hold thousands of payments, and this runs on every keystroke.
            QString recipients;
            for (const Json &recipient : *items) {
                if (!recipient.is_object()) {
                    recipients += QStringLiteral("-,");
                    continue;
                }
                const auto payments = recipient.find("disbursements");
                const size_t count = payments != recipient.end() && payments->is_array() ? payments->size() : 0;
                // A recipient with user id 7 and two payments adds "7:2,". Amounts are left out,
                // so typing one keeps the shape, while adding or removing a payment changes it.
                recipients += JsonValues(recipient).text("user_id") + QLatin1Char(':') + QString::number(count) + QLatin1Char(',');
            }
            parts << recipients;
        }
        const JsonValues read(values);
        parts << read.text("request_kind") << read.text("replacement_for") << read.text("reporting_unit_id")
              << read.text("subject_name");
        for (const request_form::FieldGroup &group : request_form::visibleGroups(_draft.preparation(), _draft.answers())) {
            for (const Json &field : group.fields) parts << JsonValues(field).text("key");
        }
        if (const auto &photo = _draft.photo()) parts << photo->fileName << QString::number(photo->bytes.size());
    }
    return parts.join(QLatin1Char('|'));
}

void RequestFormFields::updateSlowShape() {
    // The parts a keystroke never changes: read again only on outside changes.
    QStringList slow{QString::number(_draft.id().value_or(0)), json::toQString(json::dump(_draft.options())),
                     json::toQString(json::dump(_draft.preparation()))};
    // The read-only view writes the item and answers into fixed labels, so a change there needs a
    // rebuild. While editing they are left out, because the controls take new values in place.
    if (!_editing) slow << json::toQString(json::dump(_draft.item())) << json::toQString(json::dump(_draft.answers()));
    _slowShape = slow.join(QLatin1Char('|'));
}

void RequestFormFields::draftChanged() {
    // Dumping whole documents to text is too slow for each keystroke, so the form's own edits
    // reuse the last result.
    if (!_ownEdit) updateSlowShape();
    // The waiting build reads everything from the draft anyway, so refreshing widgets about to be
    // deleted would be wasted.
    if (_buildQueued) return;
    if (shape() != _shape) {
        scheduleBuild();
        return;
    }
    if (_ownEdit && _typed) {
        // The control the user changed shows its change already: only its card's totals follow,
        // and what depends on the draft having unsaved changes (the file buttons).
        if (_draft.isChanged() != _shownChanged) refreshLight();
        // With no card, -1, the lookup gives an empty function and nothing is called.
        if (const Refresh totals = _totals.value(_ownCard)) totals();
        _shownChanged = _draft.isChanged();
        return;
    }
    // Reached by outside changes and by edits made through change() without store(), where no
    // control shows the new value yet.
    refreshAll();
}

void RequestFormFields::scheduleBuild() {
    if (_buildQueued) return;
    _buildQueued = true;
    // Never inside the signal of a control the build deletes.
    QMetaObject::invokeMethod(this, &RequestFormFields::build, Qt::QueuedConnection);
}

void RequestFormFields::build() {
    _buildQueued = false;
    // The focused input gets the focus back, with its cursor, in the new widgets.
    QString focusedPlace;
    int cursor = -1;
    for (const Bound &bound : _bound) {
        if (!bound.input || !bound.input->isAncestorOf(QApplication::focusWidget())) continue;
        focusedPlace = bound.place;
        if (QLineEdit *line = bound.input->input()->lineEdit()) cursor = line->cursorPosition();
        else if (auto *multi = qobject_cast<QPlainTextEdit *>(bound.input->input()->field())) cursor = multi->textCursor().position();
    }
    // The tables refer to widgets and callbacks of the old content, so they are emptied before it
    // is deleted.
    _bound.clear();
    _light.clear();
    _totals.clear();
    _controls.clear();
    delete _content;
    _content = new QWidget(this);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Has to come before shape() is taken below: its parts differ between editing and viewing, and
    // the mode may just have changed.
    updateSlowShape();
    const bool bonus = _draft.area() == RequesterArea::Bonuses;
    if (_editing) {
        // Until the options are there the form stays blank; their arrival changes the slow part of
        // the shape and so brings the next build.
        if (!_draft.options().empty()) {
            if (QWidget *own = areaSection()) column->addWidget(own);
            for (QWidget *section : customSections(true)) column->addWidget(section);
            if (bonus) column->addWidget(recipientsSection());
        }
    } else if (!_draft.item().empty()) {
        column->addWidget(summarySection());
        if (bonus) {
            for (QWidget *section : bonusSchedules()) column->addWidget(section);
        }
        for (QWidget *section : customSections(false)) column->addWidget(section);
    }
    column->addStretch(1);
    _column->addWidget(_content);
    _shape = shape();
    ++_builds;
    // The first run of the new refresh callbacks, which gives check boxes, chips and buttons their
    // state.
    refreshAll();
    if (!focusedPlace.isEmpty()) {
        // The place may have no input any more, for instance when its recipient was removed; the
        // focus is then left alone.
        if (RequestInput *again = inputAt(focusedPlace)) {
            again->input()->field()->setFocus();
            // The text may be shorter than before: a cursor at 8 in a text of 5 is put at 5.
            if (QLineEdit *line = again->input()->lineEdit()) line->setCursorPosition(qMin(cursor, int(line->text().size())));
        }
    }
    Q_EMIT built();
}

void RequestFormFields::refreshLight() {
    // Noted here so that draftChanged can tell when the saved or unsaved state differs from what
    // the buttons show.
    _shownChanged = _draft.isChanged();
    for (const Refresh &refresh : _light) refresh();
}

void RequestFormFields::refreshAll() {
    const bool on = enabled();
    for (const Bound &bound : _bound) {
        if (!bound.input) continue;
        bound.input->setValue(read(bound.place));
        bound.input->setEnabled(on && bound.editable);
    }
    refreshLight();
    for (const Refresh &totals : std::as_const(_totals)) totals();
}

// ---------------------------------------------------------------- the draft at a place

Json RequestFormFields::read(const QString &place) const {
    const auto [answers, pointer] = parsePlace(place);
    const Json &root = answers ? _draft.answers() : _draft.values();
    try {
        // A missing place and one whose path doesn't fit the data both read as null, so callers
        // can't tell them from a stored null.
        return root.contains(pointer) ? root.at(pointer) : Json();
    } catch (const Json::exception &) {
        return Json();
    }
}

void RequestFormFields::change(const std::function<void(Json &values, Json &answers)> &edit, int card) {
    // The marks hold only while update() runs, so they rely on the draft sending changed within
    // that call; a signal that comes later is treated as an outside change. The former value is
    // put back, not false, so that an edit nested in another leaves the outer one marked.
    const bool was = _ownEdit;
    _ownEdit = true;
    _ownCard = card;
    _draft.update(edit);
    _ownEdit = was;
    _ownCard = -1;
    _typed = false;
}

void RequestFormFields::store(const QString &place, const Json &value) {
    const auto [answers, pointer] = parsePlace(place);
    // The control that changed shows the change already.
    _typed = true;
    change(
        [&, answers = answers, pointer = pointer](Json &values, Json &answerMap) {
            Json &root = answers ? answerMap : values;
            // A root that is null or a list can't take a named member, so it is replaced by an
            // empty object first.
            if (!root.is_object()) root = Json::object();
            try {
                root[pointer] = value;
            } catch (const Json::exception &) {
                // A place the draft no longer has (its list shrank meanwhile): nothing to store.
            }
        },
        cardOf(place));
}

RequestInput *RequestFormFields::input(const QString &place, InputOptions options) {
    auto *field = new RequestInput({.label = options.label,
                                    .hint = options.hint,
                                    .value = read(place),
                                    .enabled = enabled() && options.editable,
                                    .required = options.required,
                                    .multiline = options.multiline,
                                    .onChanged = [this, place](const QString &text) {
                                        store(place, request_form::typedValue(text));
                                    }});
    // The editable flag is kept beside the input because refreshAll sets the enabled state anew
    // each time and would otherwise open a read-only input.
    _bound.append({field, place, options.editable});
    return field;
}

// ---------------------------------------------------------------- actions

QCoro::Task<bool> RequestFormFields::confirm(QString title, QString message, QString action) {
    // With no way to ask, the answer is no, so nothing that needs a confirmation goes ahead.
    if (!_hooks.confirm) co_return false;
    co_return co_await _hooks.confirm(std::move(title), std::move(message), std::move(action));
}

QCoro::Task<std::optional<Json>> RequestFormFields::person() {
    if (!_session) co_return std::nullopt;
    co_return co_await requester::choosePerson(this, *_session, _draft.area());
}

// Asks first when the switch needs confirmation, then has the draft fetch the options for the new
// context. The stored choice isn't touched before that, which is why a refusal only needs a
// refresh.
QCoro::Task<> RequestFormFields::chooseContext(QString key, QString chosen) {
    QPointer self(this);
    if (!enabled()) co_return;
    if (request_form::contextNeedsConfirmation(_draft.isChanged(), _draft.values(), _draft.answers())) {
        const bool yes = co_await confirm(QStringLiteral("Change the request form?"),
                                          QStringLiteral("Answers and recipients from this form will be cleared. Choose "
                                                         "\u201CGo back\u201D to save this draft first."),
                                          QStringLiteral("Change form"));
        if (!self) co_return;
        if (!yes) {
            // The select shows the stored choice again.
            refreshAll();
            co_return;
        }
    }
    co_await _draft.contextOptions(request_form::contextValues(_draft.values(), key, chosen));
}

QString RequestFormFields::pickPath() {
    // The hook, when set, replaces the system's file dialog. Callers take an empty path as
    // cancelled.
    if (_hooks.pickFile) return _hooks.pickFile(this);
    return QFileDialog::getOpenFileName(this, QStringLiteral("Choose a file"));
}
