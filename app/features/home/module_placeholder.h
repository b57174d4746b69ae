#pragma once
// What the main window shows for an application that is not part of this build yet: a page with
// the application's name in its bar and an empty state saying so. It never pretends to work; the
// main window opens it for every catalogue application whose module is not registered
// (module_registry::forApp).

#include "ui/navigation.h"

#include <QList>
#include <QString>
#include <QWidget>

class EmptyState;

class ModulePlaceholder : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // A record inside the application ("Task 12"), shown as the page's title; empty for the root.
        QString record = {};
        QList<OrvelBreadcrumb> breadcrumbs = {};
        bool tabRoot = true;
    };

    ModulePlaceholder(QString appId, Options options, QWidget *parent = nullptr);

    const QString &appId() const { return _appId; }
    // The application's title from the catalogue (the id itself for ids it does not list).
    QString title() const;
    const QString &record() const { return _options.record; }
    const QList<OrvelBreadcrumb> &breadcrumbs() const { return _options.breadcrumbs; }
    EmptyState *emptyState() const { return _empty; }

    // "<title> is not available in this version yet."
    static QString message(const QString &title);

private:
    QString _appId;
    Options _options;
    EmptyState *_empty;
};
