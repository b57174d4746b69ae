#pragma once
// The phone layout's tab bar at the bottom of the main window: chat, mail, calendar, files and the
// workspace page, with unread counts on chat and mail. The desktop layout has the application rail
// instead and never makes one.

#include "core/base/json.h"

#include <QAbstractButton>
#include <QHash>
#include <QMap>
#include <QWidget>
#include <cstdint>
#include <functional>

class QHBoxLayout;

namespace mobile_tab_bar {

// Every tab, in order.
const QStringList &tabs();
// The tabs the account sees: "mail" and "workspace" always, the others when their application is allowed.
QStringList visibleTabs(const Json &me);
// The tab that marks the active application or page; "workspace" when that tab is not visible.
QString selectedTab(const QString &current, const QStringList &visible);
// What assistive technology hears for a tab with a count (the exact count, never capped).
QString accessibleLabel(const QString &tab, int64_t count);

} // namespace mobile_tab_bar

class MobileTabBar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Json me = Json::object();
        QString current = {};
        int64_t chatUnread = 0;
        // The modules' badge counts by tab (the application that shows them).
        QHash<QString, int64_t> badges = {};
        std::function<void(const QString &)> onSelect = {};
    };

    explicit MobileTabBar(Options options, QWidget *parent = nullptr);

    // Shows new values; tabs are kept and updated.
    void setOptions(Options options);
    const Options &options() const { return _options; }

    QStringList visibleTabs() const;
    QString selectedTab() const;
    // The tab's tap area ("mobile-tab-" followed by its id), or null when it is not shown.
    QAbstractButton *tab(const QString &id) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void apply();

    Options _options;
    QHBoxLayout *_row;
    QMap<QString, QAbstractButton *> _tabs;
};
