#pragma once
// The payroll payment batch: one per account, kept on the device under "finance.draft.payroll-new"
// with its header, its selected employees, its last confirmed result and its pending action. It
// pays the outstanding salaries and approved claims of many employees at once from one bank with
// one idempotent POST; the server makes one payment per pay currency.
//
// Besides the form it loads the references, searches and pages the employees owed pay, filters by
// unit, fetches the bank's rate for the date, and totals the batch per currency and for the bank.
// Every reply is decoded with exact numbers, so "owed_total" and "rate" keep their digits.
//
// A selected row keeps a copy of the employee as picked, "owed_total" included. Before the batch
// is sent (and when a stored batch is restored) the selected employees' outstanding pay is read
// again: a row now paying more than is owed (say the employee was paid elsewhere meanwhile) is
// listed in overOwed(), and nothing is sent until the user lowers it or confirms the excess
// (acceptExcess()), since the server books any excess as a prepayment.

#include "core/base/json.h"
#include "core/finance_draft/finance_draft.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

class PayrollBatch : public FinanceDraft {
    Q_OBJECT
public:
    static constexpr auto kDraftId = "payroll-new";
    static constexpr auto kPath = "/api/v1/desktop/finance/payroll";
    static constexpr int kMaxEmployees = 1000;

    static constexpr auto kIncompleteSelection = "The complete employee selection could not be loaded. Try again.";
    static constexpr auto kTooManySelected = "A batch can contain up to 1,000 employees. Narrow the filters or clear "
                                             "some selections.";
    static constexpr auto kNoRate = "No exchange rate is configured for this bank and date.";
    static constexpr auto kNoPostPermission = "You do not have permission to post payments.";
    // Ours: the rows that now pay more than the employee is owed.
    static constexpr auto kOverOwed = "Some employees are now owed less than this batch pays them. Lower their "
                                      "payments, or confirm that the excess becomes employee prepayments.";

    // The account's live batch (shared by every view), made when none is live.
    static std::shared_ptr<PayrollBatch> of(Session &session);
    // A new batch's values: today's "payment_date", "exchange_rate" "1", "allocation_strategy"
    // "fifo", "bank_charge" "0", empty "rows".
    static Json defaults();

    explicit PayrollBatch(Session &session, QObject *parent = nullptr);

    // Loads the draft, the references and the first page of employees; a restored selection is
    // checked against the employees' current outstanding pay.
    QCoro::Task<> initialize();
    QCoro::Task<> search(int nextPage = 1);
    // Sets the reporting-unit filter (empty: all), clears the business unit, searches, and loads
    // the unit's business units (the id sent as an encoded query value).
    void filterUnit(const QString &reportingUnitId);
    void setSearchText(const QString &text) { _searchText = text; }
    void setBusinessUnit(const QString &businessUnitId) { _businessUnitId = businessUnitId; }
    // Adds every employee matching the filters, when the reply is complete and the union stays
    // within 1,000; otherwise changes nothing and says why in searchError().
    QCoro::Task<> selectAllMatching();
    // Adds (keeping an existing row as it is) or removes one employee.
    void pick(const Json &employee, bool selected);
    // Adds each employee of the list not selected yet, in one edit.
    void pickAll(const Json &employees);
    // Empties the selection in one edit.
    void clearSelection();
    // Sets "local_amount", "bank_amount" or "note" of a selected row; nothing for another id.
    void editRow(const QString &employeeId, const QString &field, const QString &text);
    // Sets a header value; a bank records its currency id, empties every row's bank amount and
    // refreshes the rate, as a new payment date does.
    void setHeader(const QString &key, const Json &value);
    QCoro::Task<> refreshRate();

    std::optional<QString> validate() const;
    Json payload(bool post) const;
    static bool accepts(const Json &reply);
    // Checks permission, validation and the employees' current outstanding pay, then submits.
    QCoro::Task<std::optional<Json>> save(bool post);
    // After a finished batch: fresh defaults (filters and search text stay) and page 1.
    QCoro::Task<> newBatch();

    // Re-reads the selected employees' outstanding pay; fills overOwed().
    QCoro::Task<> recheckOwed();
    // The rows paying more than the employee is now owed: maps {"id", "name", "currency_code",
    // "local_amount", "owed_total"}, in row order; empty when none or when accepted.
    const Json &overOwed() const { return _overOwed; }
    // The user confirmed the listed excess as prepayments; the next save goes ahead while the rows
    // and amounts stay as they were when confirmed.
    void acceptExcess();

    // Derived values.
    Json bank() const;
    QString bankCode() const;
    bool sameCurrency(const Json &employee) const;
    // The "rows" map (employee id -> row), in stored order.
    Json selected() const;
    // Currency code -> exact total of the rows' local amounts, codes in order of their first row.
    Json currencyTotals() const;
    // Exact sum of each row's bank debit (its local amount when paid in the bank's currency) and
    // the bank charge.
    QString bankTotal() const;
    bool canPost() const;
    bool editable() const override;

    // State that is not kept on the device.
    const Json &references() const { return _references; }
    const Json &employees() const { return _employees; }
    const Json &businessUnits() const { return _businessUnits; }
    const QString &searchText() const { return _searchText; }
    const QString &reportingUnitId() const { return _reportingUnitId; }
    const QString &businessUnitId() const { return _businessUnitId; }
    const QString &searchError() const { return _searchError; }
    const QString &rateError() const { return _rateError; }
    int page() const { return _page; }
    int total() const { return _total; }
    bool searching() const { return _searching; }
    bool selectingAll() const { return _selectingAll; }
    bool rateLoading() const { return _rateLoading; }
    bool ready() const { return _ready; }
    bool hasMore() const { return _hasMore; }

private:
    QCoro::Task<> loadBusinessUnits(QString reportingUnitId);
    // Adds a row for each employee of the list not selected yet, in list order, in one edit.
    void addRows(const Json &employees);
    // Keeps a listed over-owed row in step with an edit of its amount or its removal.
    void reviewOverOwed(const QString &employeeId);

    Json _references = Json::object();
    Json _employees = Json::array();
    Json _businessUnits = Json::array();
    QString _searchText;
    QString _reportingUnitId;
    QString _businessUnitId;
    QString _searchError;
    QString _rateError;
    int _page = 1;
    int _total = 0;
    int _searchGeneration = 0;
    int _rateGeneration = 0;
    bool _searching = false;
    bool _selectingAll = false;
    bool _rateLoading = false;
    bool _ready = false;
    bool _hasMore = false;
    Json _overOwed = Json::array();
    Json _acceptedExcess = Json::array();
    bool _checkingOwed = false;
    // Lets newBatch() reset a finished batch, which is otherwise not editable.
    bool _renewing = false;
};
