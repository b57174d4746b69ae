#pragma once
// What the approver still has to prepare on a request, inside its details: a card for the supplier
// quotes ("Compare & select"), a card for the step's answers and documents ("Edit answers"), and
// the documents already stored that the step shows. Each button opens the preparation editor; once
// it has closed the details reload, so they show what the server now holds.

#include "core/base/json.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class OrvelButton;
class Session;

class ApprovalPreparationSummary : public QWidget {
    Q_OBJECT
public:
    // record: the request ("item"); enabled: the details allow acting now; reload: the details'.
    ApprovalPreparationSummary(Session &session, Json record, bool enabled, std::function<void()> reload,
                               QWidget *parent = nullptr);

    // Null when the card is not shown.
    OrvelButton *quotesButton() const { return _quotes; }
    OrvelButton *answersButton() const { return _answers; }

    // The quote card's status line.
    static QString quoteStatus(const Json &preparation);

    QCoro::Task<> edit(bool quotesMode);

private:
    QPointer<Session> _session;
    Json _record;
    std::function<void()> _reload;
    OrvelButton *_quotes = nullptr;
    OrvelButton *_answers = nullptr;
};

namespace approval_preparation_summary {

// Shows the summary in the request details (from then on).
void install();

} // namespace approval_preparation_summary
