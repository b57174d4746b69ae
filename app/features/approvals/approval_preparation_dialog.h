#pragma once
// The approver's preparation of one request, in the application modal: the step's form (answers
// and documents) or the supplier quotes to compare and choose from. Fields show and hide with their
// conditions as answers change; a document is uploaded or removed at once, answers and the quote
// go out with "Save". While a write's outcome is unknown everything is locked but its retry, and
// closing warns. Closes with true after a save, else with whether a document changed.
//
//     std::optional<bool> changed = co_await approval_preparation_dialog::edit(this, session, record, quotes);

#include "core/base/json.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ApprovalPreparation;
class EmptyState;
class Notice;
class OrvelButton;
class OrvelUploadProgress;
class QAbstractButton;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class Session;

class ApprovalPreparationDialog : public QWidget {
    Q_OBJECT
public:
    // Stands in for the file-open dialog: the chosen local paths (only the first is used).
    using FilePicker = std::function<QStringList(QWidget *parent)>;
    static void setFilePickerForTesting(FilePicker picker);

    ApprovalPreparationDialog(Session &session, const Json &record, bool quotesMode, QWidget *parent = nullptr);
    ~ApprovalPreparationDialog() override;

    ApprovalPreparation &state() const { return *_state; }
    Notice *notice() const { return _notice; }
    OrvelButton *saveButton() const { return _save; }
    OrvelButton *closeButton() const { return _close; }
    EmptyState *emptyState() const { return _empty; }
    OrvelUploadProgress *uploadCard() const { return _uploadCard; }
    // The container of one field, or null when the field has none (not editable); hidden while its
    // conditions do not hold.
    QWidget *fieldRow(const QString &key) const;
    // The quote choices, in quote order.
    QList<QAbstractButton *> quoteChoices() const { return _quoteChoices; }

    // The close's question is open (until its answer has been acted on).
    bool asking() const { return _asking; }

    QCoro::Task<> pick(QString fieldKey);
    QCoro::Task<> save();
    // The close of the bar's button, the footer's "Close" and a refused Escape.
    QCoro::Task<> requestClose();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Row;
    QCoro::Task<> start();
    void build();
    void buildFields();
    void buildQuotes();
    QWidget *fieldWidget(const Json &field);
    void fileBox(Row &row);
    void refresh();
    void footerAction();
    void closeWith(bool result);
    QCoro::Task<> chooseDate(QString key);

    std::unique_ptr<ApprovalPreparation> _state;
    QPointer<Session> _session;
    // Closing for good: every pop is let through.
    bool _closing = false;
    // The close's question is open.
    bool _asking = false;
    bool _built = false;
    bool _guarded = false;
    std::vector<std::unique_ptr<Row>> _rows;
    QHash<QString, Row *> _rowByKey;
    QList<QAbstractButton *> _quoteChoices;

    QProgressBar *_progress;
    Notice *_notice;
    QWidget *_body;
    QVBoxLayout *_bodyColumn;
    EmptyState *_empty = nullptr;
    OrvelUploadProgress *_uploadCard;
    OrvelButton *_close;
    OrvelButton *_save;
};

namespace approval_preparation_dialog {

// Shows the editor in the application modal (860 px wide for quotes, 760 for answers, 700 high);
// its result, or none when it went without one.
// A plain, wrapping text of the preparation's views (13 px, muted in the theme's muted colour).
QLabel *label(const QString &text, QWidget *parent, qreal size = 13, int weight = 400, bool muted = false);

QCoro::Task<std::optional<bool>> edit(QWidget *context, Session &session, Json record, bool quotesMode);

} // namespace approval_preparation_dialog
