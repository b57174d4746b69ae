// The areas' own sections of the request form: the increment's employee and form, the bonus's type
// and notes, the profile notice, and the manpower grid.

#include "features/requester/request_form_fields.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/business_common/business.h"
#include "core/requester/request_form_rules.h"
#include "core/requester/requester_draft.h"
#include "features/requester/request_fields_grid.h"
#include "features/requester/request_form_labels.h"
#include "features/requester/request_notice.h"
#include "features/requester/request_section.h"
#include "features/requester/request_select.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/request_input.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using request_form_labels::line;
using request_form_labels::optionList;
using request_form_labels::Style;

namespace {

constexpr auto kNoForms = "No active increment form is assigned to this employee. Ask HR to publish one for their "
                          "reporting unit.";
constexpr auto kProfileNotice = "Edit the fields you want HR to update. Unchanged fields are excluded from your request.";

// Keeps a cleared choice as JSON null, distinct from an empty text: no choice gives null, while
// "replacement" gives the string "replacement".
Json textValue(const std::optional<QString> &chosen) { return chosen ? Json(chosen->toStdString()) : Json(); }

} // namespace

// Ties a select to a place in the draft in both directions: the choice goes to the draft through
// the change callback, and the refresh brings the draft's value back to the control. A caller's
// handler takes the place of the plain store and must then write the value itself.
QWidget *RequestFormFields::select(const QString &place, const QString &label, const Json &options,
                                   std::function<void(std::optional<QString>)> changed, bool required) {
    // Null in the draft means nothing is chosen and is passed on as no value, not as an empty
    // text.
    const Json shown = read(place);
    auto *widget = new RequestSelect(
        {.label = label,
         .value = shown.is_null() ? std::nullopt : std::optional<QString>(RequestInput::textOf(shown)),
         .options = options,
         .required = required,
         .onChanged = [this, place, changed = std::move(changed)](const std::optional<QString> &value) {
             // A choice made while the form is locked is not stored. Redrawing puts the draft's
             // value back, so the control does not go on showing the refused choice.
             if (!enabled()) return refreshAll();
             if (changed) return changed(value);
             // The default suits selects whose values are ids; a cleared select goes through the
             // same conversion as an empty string. Selects of plain text need their own handler.
             store(place, request_form::selectedId(value.value_or(QString())));
         }});
    remember(QStringLiteral("select/") + place, widget);
    // The guarded pointer lets the refresh do nothing when the select has already been deleted.
    onRefresh([this, widget = QPointer(widget), place] {
        if (!widget) return;
        widget->select()->setValue(RequestInput::textOf(read(place)));
        widget->select()->input()->setEnabled(enabled());
    });
    return widget;
}

// Chooses by the draft's area. The switch has no default, so a compiler that warns about unhandled
// enum values can point here when an area is added; the null after it serves a value outside the
// enum.
QWidget *RequestFormFields::areaSection() {
    switch (_draft.area()) {
    case RequesterArea::Increments: return incrementSection();
    case RequesterArea::Bonuses: return bonusSection();
    case RequesterArea::Manpower: return manpowerSection();
    case RequesterArea::Profile: return new RequestNotice(QString::fromLatin1(kProfileNotice), false);
    }
    return nullptr;
}

// The employee and the form can be chosen only until the draft has an id. After that the section
// shows both as text, with no button or select to change them.
QWidget *RequestFormFields::incrementSection() {
    const bool isNew = !_draft.id();
    const JsonValues values(_draft.values());
    QList<QWidget *> children;

    auto *employee = new QWidget;
    auto *row = new QHBoxLayout(employee);
    row->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->addWidget(line(QStringLiteral("Employee"), Style::Small));
    // A draft that names no employee shows the name of the signed-in user instead. The session is
    // held by a guarded pointer and may be gone, in which case the name stays empty.
    QString name = values.text("subject_name");
    if (name.isEmpty() && _session) name = JsonValues(JsonValues(_session->me()).obj("user")).text("name");
    texts->addWidget(line(name, Style::Body));
    row->addLayout(texts, 1);
    if (isNew) {
        auto *change = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Change"));
        connect(change, &QAbstractButton::clicked, this, [this] { async::spawn(changeEmployee()); });
        remember(QStringLiteral("change"), change);
        onRefresh([this, change] { change->setEnabled(enabled()); });
        row->addWidget(change, 0, Qt::AlignVCenter);
    }
    children << employee;

    if (isNew) {
        const Json forms = JsonValues(_draft.options()).value("forms");
        // The choice goes through chooseContext() rather than a plain store. That is a coroutine,
        // so the handler starts it and returns; a cleared select is passed as an empty key.
        children << select(
            QStringLiteral("values/increment_form_id"), QStringLiteral("Request form"),
            optionList(request_form::selectOptions(forms)),
            [this](std::optional<QString> chosen) {
                async::spawn(chooseContext(QStringLiteral("increment_form_id"), chosen.value_or(QString())));
            },
            true);
        // The select above is shown even with no entries, and the notice tells the user why there
        // is nothing to pick.
        if (api::rows(forms).empty()) children << new RequestNotice(QString::fromLatin1(kNoForms), false);
    } else {
        children << line(values.text("form_name"), Style::Body, true);
    }
    return new RequestSection(QStringLiteral("Employee & request form"), icons::kPerson, children);
}

// Leaves the draft alone when no person is chosen; otherwise hands the id over as text, the form
// in which chooseContext() takes both employees and forms.
QCoro::Task<> RequestFormFields::changeEmployee() {
    QPointer self(this);
    if (!enabled()) co_return;
    const std::optional<Json> row = co_await person();
    // The form may have been closed while the person was being chosen, so the widget is tested
    // before any member is used again.
    if (!self || !row) co_return;
    co_await chooseContext(QStringLiteral("user_id"), JsonValues(*row).text("id"));
}

// The type follows the same split as the increment's form: a select until the draft has an id,
// then the saved item's title as selectable text. The notes are an input in both cases.
QWidget *RequestFormFields::bonusSection() {
    QList<QWidget *> children;
    if (!_draft.id()) {
        children << select(
            QStringLiteral("values/bonus_request_type_id"), QStringLiteral("Bonus type"),
            optionList(request_form::selectOptions(JsonValues(_draft.options()).value("types"))),
            [this](std::optional<QString> chosen) {
                async::spawn(chooseContext(QStringLiteral("bonus_request_type_id"), chosen.value_or(QString())));
            },
            true);
    } else {
        children << line(JsonValues(_draft.item()).text("title"), Style::Body, true);
    }
    children << input(QStringLiteral("values/notes"), {.label = QStringLiteral("Notes"), .multiline = true});
    return new RequestSection(QStringLiteral("Bonus details"), icons::kGift, children);
}

QWidget *RequestFormFields::manpowerSection() {
    const Json &options = _draft.options();
    // Inside this function the name hides the read() method, so read.value() looks into the
    // options, not into the draft.
    const JsonValues read(options);
    // A copy from the time of the build. The unit and rank lists and the replacement button are
    // made from it, so they follow a later change of the draft only when the section is built
    // again.
    const Json values = _draft.values();
    const QString unitsAmount = QStringLiteral("Amount without grouping separators");
    QList<QWidget *> children;
    children << select(
        QStringLiteral("values/manpower_request_type_id"), QStringLiteral("Request type"),
        optionList(request_form::selectOptions(read.value("types"))),
        [this](std::optional<QString> chosen) {
            // The rule receives all the values together with the options, so whatever it sets
            // besides the type belongs to the same edit.
            change([&](Json &values, Json &) {
                request_form::chooseRequestType(values, _draft.options(), chosen.value_or(QString()));
            });
        },
        true);
    children << input(QStringLiteral("values/title"), {.label = QStringLiteral("Position title"), .required = true});

    QList<QPair<QString, QString>> employment;
    // The employment types are plain values, not maps with an id. Anything but an array counts as
    // an empty list, and the loop runs over its own copy, which lives until the loop ends.
    for (const Json &type : read.value("employment_types").is_array() ? read.value("employment_types") : Json::array()) {
        const QString text = json::toQString(json::textForm(type));
        // The raw text is what gets stored; the business wording is only its label.
        employment.append({text, business::businessStatus(text)});
    }
    children << select(QStringLiteral("values/employment_type"), QStringLiteral("Employment type"), optionList(employment),
                       [this](std::optional<QString> chosen) {
                           // Stored as text because this value is not an id, so the select's
                           // default conversion is bypassed.
                           store(QStringLiteral("values/employment_type"), textValue(chosen));
                       });
    children << select(QStringLiteral("values/reporting_unit_id"), QStringLiteral("Reporting unit"),
                       optionList(request_form::selectOptions(read.value("reporting_units"))),
                       [this](std::optional<QString> chosen) {
                           // The unit and rank entries are worked out from the draft's values, so
                           // a choice made under the former reporting unit may not belong to the
                           // new one. All three values change in one edit, and the draft is not
                           // left with a new unit beside an old rank.
                           change([&](Json &values, Json &) {
                               values["reporting_unit_id"] = request_form::selectedId(chosen.value_or(QString()));
                               values["business_unit_id"] = nullptr;
                               values["rank_id"] = nullptr;
                           });
                       });
    children << select(QStringLiteral("values/business_unit_id"), QStringLiteral("Business unit"),
                       optionList(request_form::selectOptions(request_form::unitEntries(read.value("business_units"), values))));
    children << select(QStringLiteral("values/rank_id"), QStringLiteral("Rank"),
                       optionList(request_form::selectOptions(request_form::unitEntries(read.value("ranks"), values))));
    children << input(QStringLiteral("values/headcount"),
                      {.label = QStringLiteral("Headcount"), .hint = QStringLiteral("1–999"), .required = true});
    children << select(
        QStringLiteral("values/request_kind"), QStringLiteral("Request kind"),
        optionList({{QStringLiteral("new_position"), QStringLiteral("New position")},
                    {QStringLiteral("replacement"), QStringLiteral("Replacement")}}),
        [this](std::optional<QString> chosen) {
            // The kind is one of the two fixed texts, or null when cleared, and is written in the
            // same edit as the reset of the replaced employee's id.
            change([&](Json &values, Json &) {
                values["request_kind"] = textValue(chosen);
                values["replacement_for_user_id"] = nullptr;
            });
        },
        true);
    // The button exists only for a replacement, so switching the kind has to lead to a new build
    // for it to appear or go away. Its text is the chosen employee's name, or the prompt while
    // there is none.
    if (JsonValues(values).text("request_kind") == QLatin1String("replacement")) {
        const QString replacing = JsonValues(values).text("replacement_for");
        auto *button = new OrvelButton(OrvelButton::Kind::Outlined,
                                       replacing.isEmpty() ? QStringLiteral("Choose employee being replaced") : replacing);
        connect(button, &QAbstractButton::clicked, this, [this] { async::spawn(chooseReplacement()); });
        remember(QStringLiteral("replacement"), button);
        onRefresh([this, button] { button->setEnabled(enabled()); });
        children << button;
    }
    children << input(QStringLiteral("values/target_start_date"),
                      {.label = QStringLiteral("Target start date"), .hint = QStringLiteral("YYYY-MM-DD")});
    // Currencies are the one list here that passes "code" to selectOptions() instead of relying on
    // its default.
    children << select(QStringLiteral("values/salary_currency_id"), QStringLiteral("Salary currency"),
                       optionList(request_form::selectOptions(read.value("currencies"), QStringLiteral("code"))));
    children << input(QStringLiteral("values/salary_range_min"), {.label = QStringLiteral("Minimum salary"), .hint = unitsAmount});
    children << input(QStringLiteral("values/salary_range_max"), {.label = QStringLiteral("Maximum salary"), .hint = unitsAmount});
    children << input(QStringLiteral("values/justification"),
                      {.label = QStringLiteral("Business justification"), .multiline = true});
    children << input(QStringLiteral("values/notes"), {.label = QStringLiteral("Additional notes"), .multiline = true});
    return new RequestSection(QStringLiteral("Position & headcount"), icons::kPeopleTeam, {new RequestFieldsGrid(children)});
}

// Stores the id and the name together: the id identifies the employee, and the name is what the
// button shows at the next build. Choosing nobody keeps the earlier choice.
QCoro::Task<> RequestFormFields::chooseReplacement() {
    QPointer self(this);
    if (!enabled()) co_return;
    const std::optional<Json> row = co_await person();
    if (!self || !row) co_return;
    const JsonValues chosen(*row);
    change([&](Json &values, Json &) {
        values["replacement_for_user_id"] = chosen.number("id");
        values["replacement_for"] = chosen.textUtf8("name");
    });
}
