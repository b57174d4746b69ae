/*
 * Gives its whole area to the application content through a column without margins, and keeps the
 * updates object by reference.
 */
#include "desktop_update_banner.h"

#include "core/desktop_updates.h"

#include <QVBoxLayout>

DesktopUpdateBanner::DesktopUpdateBanner(DesktopUpdates &updates, QWidget *content, QWidget *parent)
    : QWidget(parent), _updates(updates), _content(content) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_content, 1);
}
