#pragma once
// One accounting document register: a heading with its "New …" and, for payments, "Payroll
// payments" buttons; a search (300 ms after the last keystroke); the status tabs with the server's
// counts; the rows of one page (table or cards, by width); and the footer that pages. Only the
// newest load applies its result. A document opened or created from here stacks above it in its
// navigator; when that page closes the register loads again (the same page after a view, page 1
// after a new document).

#include "core/base/json.h"
#include "core/finance_documents/finance_document.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

class EmptyState;
class FinanceNotice;
class FinanceRegisterHeader;
class FinanceRegisterModel;
class FinanceRegisterView;
class FinanceText;
class IconButton;
class OrvelButton;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class Session;

namespace async {
class Debouncer;
}

class FinanceRegister : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 300;

    // payroll: what "Payroll payments" runs (none: no button).
    FinanceRegister(Session &session, FinanceDocument kind, std::function<void()> payroll = {},
                    QWidget *parent = nullptr);
    ~FinanceRegister() override;

    // The status tabs of the kind, in order: "posted", "in_transit" (transfers only), "draft",
    // "void", "all".
    static QStringList tabs(FinanceDocument kind);
    // A tab's chip text: the tab with "_" read as a blank, then " · " and its count when the counts
    // hold it.
    static QString tabText(const QString &tab, const Json &counts);

    // Loads one page with the current tab and search.
    QCoro::Task<> load(int page = 1);
    // Shows one document above the register; reloads the current page when it closes.
    QCoro::Task<> open(int64_t recordId);
    // Starts a new document above the register; reloads page 1 when it closes.
    QCoro::Task<> startNew();
    // Chooses a tab and loads its page 1.
    void chooseTab(const QString &tab);

    FinanceDocument kind() const { return _kind; }
    const QString &tab() const { return _tab; }
    const QString &query() const { return _query; }
    int page() const { return _page; }
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    const QString &error() const { return _error; }
    const Json &counts() const { return _counts; }
    const QString &totalCurrency() const { return _totalCurrency; }

    FinanceRegisterModel *model() const { return _model; }
    FinanceRegisterView *view() const { return _view; }
    FinanceRegisterHeader *header() const { return _header; }
    FinanceText *searchField() const { return _search; }
    OrvelButton *tabButton(const QString &tab) const { return _tabButtons.value(tab); }
    QLabel *titleLabel() const { return _title; }
    QLabel *pageLabel() const { return _pageLabel; }
    IconButton *refreshButton() const { return _refresh; }
    IconButton *previousButton() const { return _previous; }
    IconButton *nextButton() const { return _next; }
    // Null when the account may not create the kind / when there is no payroll button.
    OrvelButton *newButton() const { return _new; }
    OrvelButton *payrollButton() const { return _payroll; }
    // Null unless shown.
    FinanceNotice *errorNotice() const { return _notice; }
    EmptyState *emptyState() const { return _empty; }
    QProgressBar *progress() const { return _progress; }

Q_SIGNALS:
    void redrawn();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void redraw();
    void searchChanged(const QString &text);

    QPointer<Session> _session;
    FinanceDocument _kind;
    std::function<void()> _payrollAction;

    Json _counts = Json::object();
    QString _query;
    QString _tab = QStringLiteral("posted");
    QString _error;
    QString _totalCurrency;
    int _page = 1;
    int _generation = 0;
    bool _loading = true;
    bool _hasMore = false;
    bool _focused = false;

    FinanceRegisterModel *_model;
    async::Debouncer *_searchTimer;
    QLabel *_title = nullptr;
    OrvelButton *_payroll = nullptr;
    OrvelButton *_new = nullptr;
    FinanceText *_search = nullptr;
    QHash<QString, OrvelButton *> _tabButtons;
    QProgressBar *_progress = nullptr;
    QVBoxLayout *_noticeSlot = nullptr;
    FinanceNotice *_notice = nullptr;
    QString _noticeText;
    FinanceRegisterHeader *_header = nullptr;
    FinanceRegisterView *_view = nullptr;
    QVBoxLayout *_emptySlot = nullptr;
    EmptyState *_empty = nullptr;
    QLabel *_pageLabel = nullptr;
    IconButton *_refresh = nullptr;
    IconButton *_previous = nullptr;
    IconButton *_next = nullptr;
};
