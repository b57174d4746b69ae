/*
 * Wraps an OrvelInput so that a JSON value can be put into it without the change being reported as
 * an edit. The constructor and setValue() both turn the value into text with textOf(). setValue()
 * raises _setting around its change, and the textChanged handler stays silent while the flag is
 * up; other changes go to the callback first and then to edited().
 */
#include "ui/request_input.h"

#include "ui/orvel_input.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

RequestInput::RequestInput(Options options, QWidget *parent) : QWidget(parent), _onChanged(std::move(options.onChanged)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _input = new OrvelInput({.label = options.label,
                             .hint = options.hint,
                             .required = options.required,
                             .enabled = options.enabled,
                             .capitalization = options.sentences ? OrvelInput::Capitalization::Sentences
                                                                 : OrvelInput::Capitalization::None,
                             .showLabel = !options.label.isEmpty(),
                             .showCounter = options.counter && options.maxLength.has_value(),
                             .minLines = options.lines > 0 ? std::optional<int>(options.lines) : std::nullopt,
                             .maxLines = options.maxLines > 0 ? options.maxLines
                                         : options.lines > 0  ? options.lines
                                         : options.multiline  ? 4
                                                              : 1,
                             .maxLength = options.maxLength,
                             .suffix = options.suffix},
                            this);
    layout->addWidget(_input);
    _input->setText(textOf(options.value));
    // Connected after the first text, so only the user's edits report.
    connect(_input, &OrvelInput::textChanged, this, [this](const QString &text) {
        if (_setting) return;
        if (_onChanged) _onChanged(text);
        Q_EMIT edited(text);
    });
}

QString RequestInput::textOf(const Json &value) { return json::toQString(json::textForm(value)); }

void RequestInput::setValue(const Json &value) {
    const QString text = textOf(value);
    if (text == _input->text()) return;
    _setting = true;
    _input->setText(text);
    _setting = false;
    // Only a QPlainTextEdit is moved; for another kind of field the cast gives null and the cursor
    // stays where setText() left it.
    if (auto *multi = qobject_cast<QPlainTextEdit *>(_input->field())) multi->moveCursor(QTextCursor::End);
}

void RequestInput::setEnabled(bool enabled) { _input->setEnabled(enabled); }

QString RequestInput::text() const { return _input->text(); }
