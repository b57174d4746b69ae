/*
 * Stacks a page bar over an empty state that takes all the remaining height, choosing the bar's
 * title from the request when there is one and from the area as a fallback.
 */
#include "features/requester/request_form_placeholder.h"

#include "core/base/api.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigation.h"

#include <QVBoxLayout>

RequestFormPlaceholder::RequestFormPlaceholder(RequesterArea area, std::optional<Json> request, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("requestFormPlaceholder"));
    QString title = request ? JsonValues(*request).text("number") : QStringLiteral("New request");
    // Reached when a request was passed but its number is empty; a new request already has its
    // title.
    if (title.isEmpty()) title = requester::title(area);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(navigation::orvelPageBar(this, title));
    column->addWidget(new EmptyState(QString::fromLatin1(kTitle),
                                     QStringLiteral("Until then, follow your requests and their approvals in the list."),
                                     icons::kEditForm),
                      1);
}
