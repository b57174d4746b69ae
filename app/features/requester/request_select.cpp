/*
 * Turns a form's JSON options into the items of a searchable select and turns a pick back into an
 * optional text. The constructor does all the work, and the callback it builds outlives it.
 */
#include "features/requester/request_select.h"

#include "core/base/api.h"
#include "ui/orvel_select.h"

#include <QVBoxLayout>

RequestSelect::RequestSelect(Options options, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("requestSelect"));
    QList<SelectItem> items{{QString(), QString::fromLatin1(request_select::kNoChoice)}};
    QString shown;
    for (const Json &option : api::rows(options.options)) {
        const JsonValues values(option);
        const QString value = values.text("value");
        items.append({value, values.text("label")});
        // A given value that matches no option leaves shown empty, which is the key of the first
        // entry.
        if (options.value && value == *options.value) shown = value;
    }
    // Left unset when the select is not enabled, so no pick can be reported.
    std::function<void(const QVariant &)> changed;
    if (options.enabled) {
        // The pick shows at once; the owner's next rebuild brings whatever value it keeps.
        changed = [this, report = std::move(options.onChanged)](const QVariant &value) {
            // _select is assigned further down, which is in time because this runs on a pick and
            // not during construction.
            _select->setValue(value);
            if (!report) return;
            const QString text = value.toString();
            // The empty entry has an empty key, reported as no value.
            report(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        };
    }
    QString label = options.label;
    if (!label.isEmpty() && options.required) label += QStringLiteral(" *");
    _select = new OrvelSelect({.value = shown, .items = std::move(items), .onChanged = std::move(changed),
                               .label = std::move(label), .hint = QStringLiteral("Search options")},
                              this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_select);
}
