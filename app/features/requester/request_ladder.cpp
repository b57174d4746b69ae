/*
 * Turns the levels of an approval into entries of a mark and two texts, and lays these out as a
 * widget. The entry and colour functions need no widget, so the list's row delegate paints from
 * the same ones and both views agree in wording. The Json overload only reads the fields and hands
 * them to the text overload, where the decisions are made. The widget is filled once, in its
 * constructor, and keeps its entries in the order of the levels.
 */
#include "features/requester/request_ladder.h"

#include "core/base/api.h"
#include "core/base/employee_date.h"
#include "core/business_common/business.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace request_ladder {

// For example level "2", name "Finance" and status "current" give "L2 · Finance" over "Awaiting
// review". With "approved" the second text is the status label, and the date follows it when one
// is given and the entry is not compact.
Entry entry(const QString &level, const QString &name, const QString &status, const std::optional<QString> &decidedAt,
            bool compact) {
    Entry shown;
    shown.current = status == QLatin1String("current");
    // Every status but the two decided ones gets the history mark, "current" included, so the
    // level under review stands out by its colour and text, not by its mark.
    shown.mark = status == QLatin1String("approved")   ? icons::kCheckCircle
                 : status == QLatin1String("rejected") ? icons::kDismissCircle
                                                       : icons::kHistory;
    shown.first = QStringLiteral("L") + level + QStringLiteral(" · ") + name;
    shown.second = shown.current ? QStringLiteral("Awaiting review") : business::businessStatus(status);
    // The text is wrapped as Json again because the date formatter is given a Json value.
    if (!compact && decidedAt)
        shown.second += QStringLiteral(" · ") + employee::employeeDate(Json(json::fromQString(*decidedAt)));
    return shown;
}

Entry entry(const Json &level, bool compact) {
    const JsonValues values(level);
    // A null date must become none rather than an empty text, or the second line would gain a
    // separator for a date that is not there.
    const Json &decided = values.value("decided_at");
    return entry(values.text("level"), values.text("name"), values.text("status"),
                 decided.is_null() ? std::nullopt : std::optional<QString>(values.text("decided_at")), compact);
}

QColor markColor(const Entry &entry, const theme::Theme &theme) {
    return entry.current ? theme.color(theme.colors.primary) : theme.icon.color;
}

} // namespace request_ladder

RequestLadder::RequestLadder(const Json &levels, bool compact, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("requestLadder"));
    auto *flow = new FlowLayout(this, {.gap = 16, .lineGap = 12});
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Json &level : api::rows(levels)) {
        const request_ladder::Entry shown = request_ladder::entry(level, compact);
        _entries.append(shown);
        auto *item = new QWidget(this);
        item->setObjectName(QStringLiteral("ladderLevel"));
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto *mark = new IconView(shown.mark, 16);
        mark->setObjectName(QStringLiteral("ladderMark"));
        // The entry is captured by copy: it is local to this pass of the loop, and a callback kept
        // for later theme changes would outlive it.
        theme::follow(mark, [mark, shown] { mark->setColor(request_ladder::markColor(shown, theme::of(mark))); });
        row->addWidget(mark, 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(0);
        for (const QString &text : {shown.first, shown.second}) {
            auto *label = new QLabel(text);
            // A name holding markup, such as "<b>", shows as typed.
            label->setTextFormat(Qt::PlainText);
            theme::styleLabel(label, [](const theme::Theme &t) {
                return t.text.bodySmall.withSize(12).withColor(t.color(t.colors.onSurface));
            });
            lines->addWidget(label);
        }
        row->addLayout(lines);
        // Joins both lines for screen readers, as in "L2 · Finance, Awaiting review".
        item->setAccessibleName(shown.first + QStringLiteral(", ") + shown.second);
        flow->addWidget(item);
    }
}
