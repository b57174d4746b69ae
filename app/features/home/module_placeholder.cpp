/*
 * Stacks a page bar over an empty state that takes the remaining height, both built once in the
 * constructor from the stored application id and options.
 */
#include "features/home/module_placeholder.h"

#include "core/workspace/app_hub.h"
#include "features/app_hub/workspace_app_hub.h"
#include "ui/empty_state.h"

#include <QVBoxLayout>

ModulePlaceholder::ModulePlaceholder(QString appId, Options options, QWidget *parent)
    : QWidget(parent), _appId(std::move(appId)), _options(std::move(options)) {
    setObjectName(QStringLiteral("placeholder-") + _appId);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString heading = _options.record.isEmpty() ? title() : _options.record;
    // A named record is never a tab root, even with tabRoot left at true.
    column->addWidget(navigation::orvelPageBar(
        this, heading, {.ancestors = _options.breadcrumbs, .tabRoot = _options.tabRoot && _options.record.isEmpty()}));
    // The empty state names the application even when the bar shows a record such as "Task 12".
    _empty = new EmptyState(title(), message(title()), app_hub::workspaceAppIcon(_appId), false, nullptr, this);
    column->addWidget(_empty, 1);
}

QString ModulePlaceholder::title() const {
    const auto app = app_hub::find(_appId);
    return app ? app->title : _appId;
}

QString ModulePlaceholder::message(const QString &title) {
    return title + QStringLiteral(" is not available in this version yet.");
}
