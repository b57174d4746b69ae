#pragma once
// The form of one accounting document being created or edited: a FinanceDraft (its values kept on
// the device at every edit, its one pending idempotent save) that also loads the kind's reference
// data and the record being edited, prepares a new document's defaults, edits lines, looks up the
// exchange rate (the newest lookup wins), validates with one message per fault, and builds the
// body of the save.
//
//     auto draft = FinanceDocumentDraft::of(session, FinanceDocument::Payments, std::nullopt);
//     connect(draft.get(), &FinanceDraft::changed, this, &Editor::redraw);
//     async::spawn(draft->initialize());
//     draft->set(QStringLiteral("reference"), "INV-7");
//     draft->line(0, QStringLiteral("amount"), "120.50");
//     const std::optional<Json> saved = co_await draft->save(false);
//
// Draft id: the kind's segment, "-" and the record id, or "new" (journals-new, payments-17), so the
// device copy lives under "finance.draft.<id>". The view's actions use a plain FinanceDraft whose
// id is actionDraftId().
//
// Ids in the values are the server's integers; amounts, rates and dates are texts. Every reply the
// draft reads (references, record, rate, save) is decoded with exact numbers, so a rate such as
// 0.000063 or an amount such as 98765432109876.54 keeps its digits.

#include "core/base/json.h"
#include "core/finance_documents/finance_document.h"
#include "core/finance_draft/finance_draft.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

class FinanceDocumentDraft : public FinanceDraft {
    Q_OBJECT
public:
    static constexpr auto kCannotEdit = "This document cannot be edited.";
    static constexpr auto kNoLongerEditable = "This document can no longer be edited.";
    static constexpr auto kChanged = "This document changed while your local draft was unfinished. Review the current "
                                     "record before starting a new edit.";
    static constexpr auto kNoRate = "No exchange rate is configured for the selected currency and date.";

    // The account's live draft of that kind and record (one per device record, shared by every
    // view), made when none is live. Nothing is loaded before initialize().
    static std::shared_ptr<FinanceDocumentDraft> of(Session &session, FinanceDocument kind,
                                                    std::optional<int64_t> recordId);
    // "<segment>-<id>" or "<segment>-new".
    static QString draftId(FinanceDocument kind, std::optional<int64_t> recordId);
    // "<segment>-<id>-action": the view's action draft.
    static QString actionDraftId(FinanceDocument kind, int64_t recordId);
    // {"account_id": null, "debit": "0", "credit": "0", "amount": "", "memo": "", "description": ""}
    static Json blankLine();

    FinanceDocumentDraft(Session &session, FinanceDocument kind, std::optional<int64_t> recordId,
                         QObject *parent = nullptr);

    FinanceDocument kind() const { return _kind; }
    const std::optional<int64_t> &recordId() const { return _recordId; }
    bool editing() const { return _recordId.has_value(); }

    // The record as last read (empty for a new document), the kind's reference data, and a copy of
    // the starting values (a new document's defaults, or the record's editable values).
    const Json &record() const { return _record; }
    const Json &references() const { return _references; }
    const Json &baseline() const { return _baseline; }
    bool initializing() const { return _initializing; }
    bool ready() const { return _ready; }
    bool rateLoading() const { return _rateLoading; }
    bool stale() const { return _stale; }

    // Loads the device copy, the reference data and (when editing) the record, and prepares the
    // values. Nothing while one runs or once disposed; failures land in error().
    QCoro::Task<> initialize();

    // The "lines" of the values (each a map; empty when absent).
    Json lines() const;
    // The reference bank named by the value under key ("banks" for transfers, else
    // "bank_accounts"); an empty map when none matches.
    Json bank(const QString &key) const;
    // The document currency code (journals: the chosen currency's code; transfers: the sending
    // bank's; payments and receipts: the bank's); empty when none.
    QString currency() const;
    // Payments and receipts of type "one_time"; journals and transfers always.
    bool oneTime() const;
    // The record is "posted" or "in_transit": saving revises a booked document.
    bool revising() const;
    // The account holds the kind's post gate.
    bool canPost() const;
    // FinanceDraft::editable, ready, not stale, no result, and the create gate (new) or edit gate.
    bool editable() const override;

    // Sets a header value; the date, "bank_account_id" and "currency_id" refresh the rate.
    void set(const QString &key, const Json &value);
    // Sets a value of the line at row; a reporting unit clears the line's business unit and
    // segment, a business unit clears its segment (ids and labels).
    void line(int row, const QString &key, const Json &value);
    // Fills "exchange_rate" for the date and the bank or currency (not for transfers): "1" in the
    // main currency without asking; otherwise empty while the newest lookup runs, then its rate.
    QCoro::Task<> refreshRate();
    // The first fault's message (lines counted from 1), or none.
    std::optional<QString> validate() const;
    // The body of the save. On an edit a header key the user cleared is sent as null, so the
    // server clears it too.
    Json payload(bool postNow) const;
    // The reply's record has a numeric id above 0 and a non-empty status.
    static bool accepts(FinanceDocument kind, const Json &reply);
    // Validates and submits (POST for a new document, PUT for an edit); the confirmed reply or none.
    // A refusal with status 409 marks the draft stale.
    QCoro::Task<std::optional<Json>> save(bool postNow);
    // Drops local edits and any finished result, starting again from the server's current record
    // (or a fresh new document dated today).
    QCoro::Task<> startFresh();

private:
    // Today's local date as "YYYY-MM-DD", by the session's clock.
    QString today() const;
    // A new document's starting values.
    Json defaults() const;
    // An edited document's starting values: the record's "edit" map with its revision and labels.
    Json editStart(const Json &record) const;
    QString recordPath() const;
    // The record under the kind's record key, with exact numbers.
    QCoro::Task<Json> fetchRecord();
    // With the references read: the record (when editing), the baseline and the values.
    QCoro::Task<> prepare(Json references);

    FinanceDocument _kind;
    std::optional<int64_t> _recordId;
    Json _record = Json::object();
    Json _references = Json::object();
    Json _baseline = Json::object();
    bool _initializing = false;
    bool _ready = false;
    bool _rateLoading = false;
    bool _stale = false;
    int _rateGeneration = 0;
};
