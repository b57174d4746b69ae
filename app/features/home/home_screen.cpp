#include "home_screen.h"

#include "core/notification_target.h"

HomeScreen::HomeScreen(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("homeScreen"));
}

QCoro::Task<> HomeScreen::openNotification(NotificationTarget) { co_return; }
