#pragma once
// The finance pages the workspace offers the account, grouped into areas, and the pages the user
// pinned and opened last. The Finance screen owns one catalog for its lifetime.
//
//     auto *catalog = new FinanceCatalog(session, screen);
//     connect(catalog, &Notifier::changed, screen, &Screen::redraw);
//     async::spawn(catalog->load());
//     async::spawn(catalog->remember(page));    // the page was opened
//
// Loads are counted: only the newest applies its result, and none does once the catalog is
// disposed or the session closed. Pages whose path is not a safe address inside the workspace
// (finance::financeUri) are never listed. The pins and recent pages are read from the device once
// per catalog, with the first load that gets that far, and are then authoritative in memory; a
// stored record that does not decode is ignored. Each change is written behind the previous write
// (one failing does not stop the next) and tracked by the session, so sign-out and quitting wait
// for it; a failed write fails its caller and the change stays in memory.

#include "core/base/async.h"
#include "core/base/notifier.h"
#include "core/finance/finance_page.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class Session;

class FinanceCatalog : public Notifier {
    Q_OBJECT
public:
    static constexpr int kMaxRecent = 8;
    // The error of a workspace that has no finance catalog (404).
    static constexpr auto kNeedsUpdate = "This workspace needs the Finance desktop update.";

    explicit FinanceCatalog(Session &session, QObject *parent = nullptr);
    ~FinanceCatalog() override;

    // The account key prefix followed by "finance.navigation".
    QString key() const;

    // The valid pages of the last successful load, in server order.
    const QList<FinancePage> &pages() const { return _pages; }
    // Area key and title, in server order.
    const QList<std::pair<QString, QString>> &groups() const { return _groups; }
    // The area's title, or none when the catalog has none for it.
    std::optional<QString> groupTitle(const QString &key) const;
    // Pinned page ids in pinning order; recently opened ids, newest first, at most 8.
    const QStringList &pins() const { return _pins; }
    const QStringList &recent() const { return _recent; }
    bool loading() const { return _loading; }
    bool disposed() const { return _disposed; }
    // The last load's failure for the user; empty when it succeeded or is running.
    const QString &error() const { return _error; }
    bool navigationRead() const { return _navigationRead; }

    // Loads the catalog, and the first time the pins and recent pages. Never fails: a failure
    // becomes error() (401 and 403 also empty the pages).
    QCoro::Task<> load();
    // Puts the page first among the recent ones, then saves.
    QCoro::Task<> remember(FinancePage page);
    // Pins the page, or unpins it when pinned, then saves.
    QCoro::Task<> pin(FinancePage page);
    // Writes the pins and recent pages; fails when the write fails. Nothing once disposed or closed.
    QCoro::Task<> save();
    // Makes a running load stale and stops every later notice.
    void dispose();

private:
    bool ended() const;
    void readNavigation(const QString &stored);

    QPointer<Session> _session;
    QList<FinancePage> _pages;
    QList<std::pair<QString, QString>> _groups;
    QStringList _pins;
    QStringList _recent;
    bool _loading = false;
    bool _disposed = false;
    QString _error;
    async::Generation _generation;
    bool _navigationRead = false;
    async::WriteChain _writes;
};
