#pragma once
// Mail rules of the account's mailboxes, as the workspace keeps and applies them: the rules of one
// mailbox in their order with the vocabulary the server accepts (match types, condition fields,
// operators, action kinds), switched on and off, reordered, deleted, created and changed. The
// client has no table of its own of what a rule may test or do.
//
//     MailRules rules(session);                        // the rules dialog's state
//     rules.setMailbox(12);                            // loads; a later choice wins
//     co_await rules.toggle(ruleId);                   // then reloads
//
//     MailRuleEditor editor(session, 12, vocabulary, rule);   // rule: an empty map for a new one
//     editor.form().name = "Receipts";
//     if (co_await editor.save()) close();
//
// A rule is created or changed under an Idempotency-Key kept while its outcome is unknown, so a
// retry after a lost reply cannot make a second rule.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/keyed_list_model.h"
#include "core/base/notifier.h"
#include "core/net/business_write.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Session;

namespace mail_rules {

// "/api/v1/mail/mailboxes/<id>/rules" (list and create) and ".../rules/reorder".
QString rulesPath(int64_t mailboxId);
QString reorderPath(int64_t mailboxId);
// "/api/v1/mail/rules/<id>" (change and delete) and ".../toggle".
QString rulePath(int64_t ruleId);
QString togglePath(int64_t ruleId);

// The vocabulary's texts under the key ("match_types", "fields", "operators", "actions"); other
// entries are ignored, a missing key gives none.
QStringList choices(const Json &vocabulary, const char *key);
// A choice as shown: every "_" a blank ("move_to_folder" reads "move to folder").
QString choiceLabel(QString choice);

// "Enter a name and complete at least one condition and action."
QString incompleteMessage();

// What the editor edits. values holds the text of each condition's value, in the same order.
struct RuleForm {
    QString name;
    QString match;
    bool active = true;
    bool stop = true;
    Json conditions = Json::array();
    QStringList values;
    Json actions = Json::array();
};

// The form of a stored rule, or of a new one for an empty map: a new rule starts active and
// stopping later rules; a stored one is read as it is stored (true or 1 is on). An empty condition
// or action list gets one entry from the vocabulary.
RuleForm formOf(const Json &rule, const Json &vocabulary);
void addCondition(RuleForm &form, const Json &vocabulary);
void addAction(RuleForm &form, const Json &vocabulary);
// A name, at least one condition and one action, and no blank condition value.
bool complete(const RuleForm &form);
// The request body: "name" trimmed, "match_type", "is_active", "stop_processing", the conditions
// with their "value" replaced by the trimmed text (other keys kept), the actions as they are.
Json body(const RuleForm &form);

// The ids in their new order after moving one a place up (-1) or down (+1); none when the rule is
// not listed or would leave the list.
std::optional<Json> reordered(const Json &rules, int64_t ruleId, int step);

// "Active · Applied 3 times" / "Disabled · Applied 0 times".
QString summary(const Json &rule);

} // namespace mail_rules

// The rules of one mailbox as rows, keyed by rule id.
class MailRulesModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // qint64
        ActiveRole,                // bool
        SummaryRole,               // "Active · Applied 3 times"
        RecordRole,                // QVariant of the rule's JSON text
    };

    using KeyedListModel::KeyedListModel;

    void assign(const Json &rules);
    const Json &rule(int row) const { return _rows.at(size_t(row)).record; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        int64_t id;
        Json record;
    };
    std::vector<Row> _rows;
};

// The rules dialog's state: the chosen mailbox, its rules reply, error and busy.
class MailRules : public Notifier {
    Q_OBJECT
public:
    explicit MailRules(Session &session, QObject *parent = nullptr);

    int64_t mailbox() const { return _mailbox; }
    const Json &reply() const { return _reply; }
    Json vocabulary() const;
    Json rules() const;
    const QString &error() const { return _error; }
    bool busy() const { return _busy; }
    MailRulesModel &model() { return _model; }

    // Chooses the mailbox and loads its rules.
    QCoro::Task<> setMailbox(int64_t mailboxId);
    // Loads the chosen mailbox's rules; a reply for an earlier load is dropped.
    QCoro::Task<> load();
    // The list actions: each sends its request and reloads; a failure is kept in error() and the
    // list stays as it was. Moving the first rule up or the last down sends nothing but reloads.
    QCoro::Task<> toggle(int64_t ruleId);
    QCoro::Task<> remove(int64_t ruleId);
    QCoro::Task<> move(int64_t ruleId, int step);

private:
    QCoro::Task<> change(QString path, RequestOptions options, bool send);

    QPointer<Session> _session;
    int64_t _mailbox = 0;
    Json _reply = Json::object();
    QString _error;
    bool _busy = false;
    async::Generation _generation;
    MailRulesModel _model;
};

// One rule being created or changed.
class MailRuleEditor : public Notifier {
    Q_OBJECT
public:
    MailRuleEditor(Session &session, int64_t mailboxId, Json vocabulary, Json rule, QObject *parent = nullptr);

    bool isNew() const { return _ruleId == 0; }
    mail_rules::RuleForm &form() { return _form; }
    const Json &vocabulary() const { return _vocabulary; }
    bool saving() const { return _saving; }
    const QString &error() const { return _error; }

    // Checks the form, then creates or changes the rule. True when the server took it.
    QCoro::Task<bool> save();

private:
    QPointer<Session> _session;
    int64_t _mailboxId;
    int64_t _ruleId;
    Json _vocabulary;
    mail_rules::RuleForm _form;
    bool _saving = false;
    QString _error;
    BusinessWrite _write;
};
