/*
 * Shows the due reminders as a page with a refresh button, an error line and either the list of
 * alerts or a "caught up" text. The widget keeps no alerts itself: it asks the reminders for their
 * count and error on each change, while the inner view reads their model. sheet() puts the list
 * under a page bar for use in a modal.
 */
#include "features/calendar/calendar_reminder_list.h"

#include "core/base/async.h"
#include "core/calendar/calendar_reminders.h"
#include "features/calendar/calendar_reminder_view.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/theme.h"

#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

CalendarReminderList::CalendarReminderList(CalendarReminders &reminders, OnOpen onOpen, QWidget *parent)
    : QWidget(parent), _reminders(&reminders) {
    setAccessibleName(QStringLiteral("Reminders"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 12);
    _refresh = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Refresh reminders"), this);
    _refresh->setAccessibleName(QStringLiteral("Refresh reminders"));
    connect(_refresh, &QAbstractButton::clicked, this, [this] {
        // The refresh runs on its own; its outcome comes back through the reminders' change
        // signal, which calls showState().
        if (_reminders) async::spawn(_reminders->refresh());
    });
    auto *refreshKey = new QShortcut(QKeySequence::Refresh, this);
    // The key goes through the button's click, so both take one path and a disabled button would
    // stop both.
    connect(refreshKey, &QShortcut::activated, _refresh, &QAbstractButton::click);
    column->addWidget(_refresh, 0, Qt::AlignRight);
    _error = new QLabel(this);
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    QPalette palette = _error->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(theme::of(this).colors.error));
    _error->setPalette(palette);
    column->addWidget(_error);
    _caughtUp = new QLabel(QStringLiteral("You’re all caught up.\nCreate an event with a reminder to be notified before it starts."), this);
    _caughtUp->setTextFormat(Qt::PlainText);
    _caughtUp->setAlignment(Qt::AlignCenter);
    _caughtUp->setWordWrap(true);
    column->addWidget(_caughtUp, 1);
    _view = new CalendarReminderView(reminders, calendar_reminder_view::Look::List, std::move(onOpen), this);
    column->addWidget(_view, 1);
    connect(&reminders, &Notifier::changed, this, &CalendarReminderList::showState);
    setFocusProxy(_view);
    showState();
}

// Label and list both have stretch 1 in the column, but just one of them is visible at a time, so
// it gets all the free height.
void CalendarReminderList::showState() {
    if (!_reminders) return;
    _error->setText(_reminders->error());
    _error->setVisible(!_reminders->error().isEmpty());
    const bool none = _reminders->dueCount() == 0;
    _caughtUp->setVisible(none);
    _view->setVisible(!none);
}

namespace calendar_reminder_list {

// The page is returned without a parent, so whoever shows it takes it over. The list is a child of
// the page and goes with it.
QWidget *sheet(CalendarReminders &reminders, CalendarReminderList::OnOpen onOpen) {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *list = new CalendarReminderList(reminders, std::move(onOpen), page);
    column->addWidget(navigation::orvelPageBar(page, QStringLiteral("Reminders")));
    column->addWidget(list, 1);
    // Focus passes from the page to the list and on to the view, so the keys work as soon as the
    // sheet is focused.
    page->setFocusProxy(list);
    return page;
}

} // namespace calendar_reminder_list
