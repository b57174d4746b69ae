/*
 * Builds the control that fits one question's type and translates between that control and a JSON
 * answer. The constructor picks the kind once and creates its widgets; setAnswer() later switches
 * on the same kind to show a stored answer. User input runs the other way, through the answer
 * callback given at construction. Because showing an answer can set off the same signals as a
 * user's change, setAnswer() raises a flag that the check, select and chip handlers test before
 * they report.
 */
#include "features/employee_review/review_question.h"

#include "core/base/api.h"
#include "core/base/decimal_text.h"
#include "features/employee_review/review_chip.h"
#include "ui/flow_layout.h"
#include "ui/orvel_input.h"
#include "features/employee_review/review_text.h"
#include "ui/label_style.h"
#include "ui/orvel_select.h"
#include "ui/request_input.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kTextLimit = 20000;
// Option labels longer than this are cut with an ellipsis.
constexpr int kOptionLabelLimit = 80;

QString textOf(const Json &value) { return json::toQString(json::textForm(value)); }

theme::TextStyle captionStyle(const theme::Theme &t) { return t.text.titleSmall.withColor(t.color(t.colors.onSurface)); }

// The ellipsis counts towards the limit: a label of 81 characters becomes its first 79 and the
// ellipsis, 80 in all, while one of exactly 80 stays whole.
QString elided(const QString &text) {
    return text.size() > kOptionLabelLimit ? text.left(kOptionLabelLimit - 1) + QChar(0x2026) : text;
}

// The number a rating answer stands for: its text form, trimmed, read as a decimal.
std::optional<decimal_text::Decimal> ratingOf(const Json &answer) {
    // Null, a boolean, a list or an object is no rating, so no chip is marked for it.
    if (!answer.is_string() && !answer.is_number()) return std::nullopt;
    return decimal_text::parse(textOf(answer).trimmed());
}

} // namespace

// _key is read from _question, not from the parameter, so _question has to be declared before _key
// in the class. A type that matches none of the branches becomes a text question, so the question
// can still be answered.
ReviewQuestion::ReviewQuestion(const Json &question, const Json &scale, Answer answer, QWidget *parent)
    : QWidget(parent), _question(api::object(question)), _key(JsonValues(_question).text("key")),
      _answer(std::move(answer)) {
    setObjectName(QStringLiteral("reviewQuestion"));
    setProperty("questionKey", _key);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QString type = JsonValues(_question).text("type");
    if (type == QLatin1String("checkbox")) {
        _kind = Kind::Check;
        _check = new QCheckBox(caption());
        _check->setObjectName(QStringLiteral("reviewCheck"));
        _check->setAccessibleName(caption());
        // toggled also fires when setAnswer() changes the check, and without the flag a stored
        // answer would be reported back as a new one.
        connect(_check, &QCheckBox::toggled, this, [this](bool on) {
            if (!_setting) _answer(on);
        });
        column->addWidget(_check);
    } else if (type == QLatin1String("select")) {
        _kind = Kind::Select;
        buildSelect();
    } else if (type == QLatin1String("multi_select")) {
        _kind = Kind::Multi;
        buildMulti();
    } else if (type == QLatin1String("rating") || type == QLatin1String("competency")) {
        _kind = Kind::Rating;
        buildRating(scale);
    } else {
        _kind = Kind::Text;
        buildText();
    }
    // Comes last so that the help text stands below the control, whichever kind was built.
    addHelp();
}

QString ReviewQuestion::caption() const {
    const JsonValues read(_question);
    return read.text("label") + (read.flag("required") ? QStringLiteral(" *") : QString());
}

void ReviewQuestion::addHelp() {
    const QString help = JsonValues(_question).text("help_text");
    if (help.isEmpty()) return;
    layout()->addWidget(review_text::label(help, QStringLiteral("reviewHelp"),
                              [](const theme::Theme &t) { return t.text.bodySmall.withColor(t.muted()); }));
}

// Offers the question's options in their order and puts "No selection" before them, unless an
// option with an empty value already lets the user clear the answer.
void ReviewQuestion::buildSelect() {
    const Json options = JsonValues(_question).list("options");
    QList<SelectItem> items;
    bool emptyOption = false;
    for (const Json &option : options) emptyOption = emptyOption || JsonValues(option).text("value").isEmpty();
    if (!emptyOption) items.append({QString(), QStringLiteral("No selection")});
    for (const Json &option : options) {
        const JsonValues read(option);
        const QString value = read.text("value");
        items.append({value, elided(read.text("label", value))});
    }
    // Refers to _select, which is assigned right after, so it relies on not being called before
    // then. An empty value is reported as null, whether it comes from "No selection" or from an
    // option of the question.
    auto changed = [this](const QVariant &value) {
        _select->setValue(value);
        if (_setting) return;
        const QString text = value.toString();
        _answer(text.isEmpty() ? Json() : Json(text.toStdString()));
    };
    _select = new OrvelSelect({.items = std::move(items), .onChanged = std::move(changed), .label = caption(),
                               .hint = QStringLiteral("Choose an option")});
    _select->setObjectName(QStringLiteral("reviewSelect"));
    layout()->addWidget(_select);
}

void ReviewQuestion::buildMulti() {
    layout()->addWidget(review_text::label(caption(), QStringLiteral("reviewCaption"), captionStyle));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips);
    for (const Json &option : JsonValues(_question).list("options")) {
        const JsonValues read(option);
        const Json value = read.value("value");
        auto *chip = new ReviewChip(read.text("label", read.text("value")), JsonValues(_question).text("label"));
        // on is the state after the click. The new list is the current one without this value,
        // with the value added at the end if the chip is now on. From [a, b], switching a off
        // gives [b] and switching c on gives [a, b, c]. Entries that match no chip are kept, and a
        // value stored twice goes away in one click.
        connect(chip, &QAbstractButton::clicked, this, [this, value](bool on) {
            if (_setting) return;
            // An answer that is not a list counts as none chosen.
            Json next = Json::array();
            if (_current.is_array()) {
                for (const Json &entry : _current) {
                    if (entry != value) next.push_back(entry);
                }
            }
            if (on) next.push_back(value);
            // Stored at once, so a second click builds on this one even if setAnswer() has not
            // been called in between.
            _current = next;
            _answer(std::move(next));
        });
        flow->addWidget(chip);
        // Keeps the JSON value beside its chip, as setAnswer() compares whole values and not the
        // labels.
        _chips.append({value, chip});
    }
    layout()->addWidget(chips);
}

// Reads the two ends of the rating scale, each with its own fallback: a scale with only a max of
// 10 runs from 1 to 10, and one with neither runs from 1 to 5. Null, a boolean and anything that
// does not read as an integer count as not given.
std::pair<int64_t, int64_t> ReviewQuestion::scaleBounds(const Json &scale) {
    const auto bound = [&scale](const char *key, int64_t fallback) {
        const std::optional<int64_t> read = api::tryParseInteger(json::textForm(JsonValues(scale).value(key)));
        const Json &value = JsonValues(scale).value(key);
        return read && !value.is_null() && !value.is_boolean() ? *read : fallback;
    };
    return {bound("min", 1), bound("max", 5)};
}

bool ReviewQuestion::chipScale(const Json &scale) {
    const auto [low, high] = scaleBounds(scale);
    // Up to 21 chips, since both ends count: 0 to 20 gets chips, 0 to 21 a text input. The first
    // test is needed because a reversed scale such as 5 to 1 has a difference of -4, which would
    // pass the second.
    return high >= low && high - low <= 20;
}

void ReviewQuestion::buildRating(const Json &scale) {
    layout()->addWidget(review_text::label(caption(), QStringLiteral("reviewCaption"), captionStyle));
    const auto [low, high] = scaleBounds(scale);
    if (chipScale(scale)) {
        auto *chips = new QWidget;
        auto *flow = new FlowLayout(chips);
        for (int64_t number = low; number <= high; ++number) {
            auto *chip = new ReviewChip(QString::number(number), JsonValues(_question).text("label"));
            // Clicking the chosen chip again switches it off and reports null, which clears the
            // rating. Choosing another chip reports just the new number; the old chip is unmarked
            // when setAnswer() runs.
            connect(chip, &QAbstractButton::clicked, this, [this, number](bool on) {
                if (!_setting) _answer(on ? Json(number) : Json());
            });
            flow->addWidget(chip);
            _chips.append({Json(number), chip});
        }
        layout()->addWidget(chips);
    } else {
        // Here the answer goes out as the text typed, a string, where a chip sends a number. The
        // two ends of the scale are given as the hint.
        _input = new RequestInput({.hint = QString::number(low) + QStringLiteral(" – ") + QString::number(high),
                                   .maxLength = kTextLimit,
                                   .counter = true,
                                   .onChanged = [this](const QString &text) { _answer(text.toStdString()); }});
        // The caption is a separate label above, so the input gets the question's name for screen
        // readers here.
        _input->input()->setAccessibleName(JsonValues(_question).text("label"));
        _input->setObjectName(QStringLiteral("reviewRatingText"));
        layout()->addWidget(_input);
    }
    // One line below the control for each band: min 1, max 2 and label "Low" give "1–2 Low", and
    // without a max it is "1 Low". A band may carry "value" in place of "min" and "name" in place
    // of "label".
    for (const Json &band : JsonValues(scale).list("bands")) {
        const JsonValues read(band);
        QString line = read.text("min", read.text("value"));
        if (!read.value("max").is_null()) line += QStringLiteral("–") + read.text("max");
        line += QLatin1Char(' ') + read.text("label", read.text("name"));
        layout()->addWidget(review_text::label(line, QStringLiteral("reviewBand"),
                                  [](const theme::Theme &t) { return t.text.bodySmall.withColor(t.muted()); }));
    }
}

// Also serves the types the constructor does not know, as a single line. Narrative and textarea
// get five lines; number and file have the sentences option turned off. Even a number question
// reports its answer as a string.
void ReviewQuestion::buildText() {
    const JsonValues read(_question);
    const QString type = read.text("type");
    const bool longText = type == QLatin1String("narrative") || type == QLatin1String("textarea");
    const bool coded = type == QLatin1String("number") || type == QLatin1String("file");
    QString hint;
    if (type == QLatin1String("number")) hint = QStringLiteral("Enter a number");
    if (type == QLatin1String("file")) hint = QStringLiteral("File reference");
    // The plain label, not caption(): the required mark is left to the input, which is told
    // through its own option.
    _input = new RequestInput({.label = read.text("label"),
                               .hint = hint,
                               .required = read.flag("required"),
                               .lines = longText ? 5 : 1,
                               .maxLength = kTextLimit,
                               .sentences = !coded,
                               .onChanged = [this](const QString &text) { _answer(text.toStdString()); }});
    _input->setObjectName(QStringLiteral("reviewText"));
    layout()->addWidget(_input);
}

// Shows a stored answer without reporting it. The flag is raised before any control is touched and
// lowered after the switch, so the cases leave by break; a return inside one would leave the flag
// up and silence later clicks.
void ReviewQuestion::setAnswer(const Json &answer) {
    _setting = true;
    switch (_kind) {
    case Kind::Check:
        _check->setChecked(api::flagOf(answer));
        break;
    case Kind::Select: {
        // Shown only when it is one of the options; an answer that is none of them stays stored.
        QVariant shown;
        const QString text = textOf(answer);
        for (const Json &option : JsonValues(_question).list("options")) {
            // Compared by text. Null is ruled out first so that it cannot match an option through
            // its text form.
            if (!answer.is_null() && JsonValues(option).text("value") == text) shown = text;
        }
        if (_select->value() != shown) _select->setValue(shown);
        break;
    }
    case Kind::Multi:
        // Kept even if it is not a list, because the next click starts from it. The chips are then
        // marked by whether their value occurs in the answer.
        _current = answer;
        for (const auto &[value, chip] : _chips) {
            bool on = false;
            if (answer.is_array()) {
                for (const Json &entry : answer) on = on || entry == value;
            }
            chip->setChecked(on);
        }
        break;
    case Kind::Rating:
        // Which of the two rating forms was built shows in _input: it is set only when the scale
        // was unfit for chips.
        if (_input) {
            _input->setValue(answer);
            break;
        }
        for (const auto &[value, chip] : _chips) {
            const std::optional<decimal_text::Decimal> chosen = ratingOf(answer);
            const std::optional<decimal_text::Decimal> own = decimal_text::parse(textOf(value));
            // Compared as numbers, so a rating stored as the string "3" marks the chip for 3. An
            // answer that does not parse, or one outside the scale, leaves all chips unmarked.
            chip->setChecked(chosen && own && decimal_text::compare(*chosen, *own) == 0);
        }
        break;
    case Kind::Text:
        _input->setValue(answer);
        break;
    }
    _setting = false;
}

// One question has only some of these controls, so each pointer is tested; the chip list is empty
// for the kinds without chips.
void ReviewQuestion::setEditable(bool editable) {
    if (_check) _check->setEnabled(editable);
    if (_select) _select->setEnabled(editable);
    if (_input) _input->setEnabled(editable);
    for (const auto &[value, chip] : _chips) chip->setEnabled(editable);
}

// For the select and the inputs this is the inner field, the part that takes the typing. Chip
// questions give their first chip, chosen or not, and null if there are no chips.
QWidget *ReviewQuestion::focusTarget() const {
    if (_check) return _check;
    if (_select) return _select->input()->field();
    if (_input) return _input->input()->field();
    return _chips.isEmpty() ? nullptr : _chips.first().second;
}
