#include "core/mail/mail_rules.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/mail/mail_records.h"
#include "core/net/api_client.h"

namespace mail_rules {

QString rulesPath(int64_t mailboxId) { return mail::path(QStringLiteral("mailboxes/%1/rules").arg(mailboxId)); }

QString reorderPath(int64_t mailboxId) { return rulesPath(mailboxId) + QStringLiteral("/reorder"); }

QString rulePath(int64_t ruleId) { return mail::path(QStringLiteral("rules/%1").arg(ruleId)); }

QString togglePath(int64_t ruleId) { return rulePath(ruleId) + QStringLiteral("/toggle"); }

QStringList choices(const Json &vocabulary, const char *key) {
    QStringList texts;
    const Json &list = JsonValues(vocabulary).value(key);
    if (!list.is_array()) return texts;
    for (const Json &entry : list) {
        if (entry.is_string()) texts << json::toQString(entry.get<std::string>());
    }
    return texts;
}

QString choiceLabel(QString choice) { return choice.replace(QLatin1Char('_'), QLatin1Char(' ')); }

QString incompleteMessage() { return QStringLiteral("Enter a name and complete at least one condition and action."); }

namespace {

std::string firstChoice(const Json &vocabulary, const char *key) {
    const QStringList list = choices(vocabulary, key);
    return list.isEmpty() ? std::string() : list.first().toStdString();
}

} // namespace

RuleForm formOf(const Json &rule, const Json &vocabulary) {
    RuleForm form;
    const JsonValues values(rule);
    const bool stored = rule.is_object() && !rule.empty();
    form.name = values.text("name");
    form.match = values.text("match_type");
    if (form.match.isEmpty()) form.match = json::toQString(firstChoice(vocabulary, "match_types"));
    // A stored rule is read as stored (0 is off); only a new rule starts with both on.
    form.active = stored ? values.flag("is_active") : true;
    form.stop = stored ? values.flag("stop_processing") : true;
    for (const Json &condition : values.list("conditions")) {
        form.conditions.push_back(condition);
        form.values << JsonValues(condition).text("value");
    }
    for (const Json &action : values.list("actions")) form.actions.push_back(action);
    if (form.conditions.empty()) addCondition(form, vocabulary);
    if (form.actions.empty()) addAction(form, vocabulary);
    return form;
}

void addCondition(RuleForm &form, const Json &vocabulary) {
    form.conditions.push_back({{"field", firstChoice(vocabulary, "fields")}, {"operator", firstChoice(vocabulary, "operators")}});
    form.values << QString();
}

void addAction(RuleForm &form, const Json &vocabulary) {
    form.actions.push_back({{"type", firstChoice(vocabulary, "actions")}, {"value", ""}});
}

bool complete(const RuleForm &form) {
    if (form.name.trimmed().isEmpty() || form.conditions.empty() || form.actions.empty()) return false;
    for (size_t i = 0; i < form.conditions.size(); ++i) {
        if (form.values.value(qsizetype(i)).trimmed().isEmpty()) return false;
    }
    return true;
}

Json body(const RuleForm &form) {
    Json conditions = Json::array();
    for (size_t i = 0; i < form.conditions.size(); ++i) {
        Json condition = api::object(form.conditions[i]);
        condition["value"] = form.values.value(qsizetype(i)).trimmed().toStdString();
        conditions.push_back(std::move(condition));
    }
    Json actions = Json::array();
    for (const Json &action : form.actions) actions.push_back(action);
    return {{"name", form.name.trimmed().toStdString()},
            {"match_type", form.match.toStdString()},
            {"is_active", form.active},
            {"stop_processing", form.stop},
            {"conditions", std::move(conditions)},
            {"actions", std::move(actions)}};
}

std::optional<Json> reordered(const Json &rules, int64_t ruleId, int step) {
    std::vector<int64_t> ids;
    for (const Json &rule : api::rows(rules)) ids.push_back(JsonValues(rule).number("id"));
    const auto found = std::find(ids.begin(), ids.end(), ruleId);
    if (found == ids.end()) return std::nullopt;
    const auto from = found - ids.begin();
    const auto to = from + step;
    if (to < 0 || to >= qsizetype(ids.size())) return std::nullopt;
    std::swap(ids[size_t(from)], ids[size_t(to)]);
    Json list = Json::array();
    for (const int64_t id : ids) list.push_back(id);
    return list;
}

QString summary(const Json &rule) {
    const JsonValues values(rule);
    return (values.flag("is_active") ? QStringLiteral("Active") : QStringLiteral("Disabled")) + QStringLiteral(" · Applied ") +
           QString::number(values.number("applied_count")) + QStringLiteral(" times");
}

} // namespace mail_rules

// Model ------------------------------------------------------------------------------------------

void MailRulesModel::assign(const Json &rules) {
    const Json rows = api::rows(rules);
    std::vector<int64_t> keys;
    keys.reserve(rows.size());
    for (const Json &rule : rows) keys.push_back(JsonValues(rule).number("id"));
    // A server list naming one id twice keeps its first row.
    std::vector<int64_t> unique;
    std::vector<size_t> source;
    QSet<int64_t> seen;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (seen.contains(keys[i])) continue;
        seen.insert(keys[i]);
        unique.push_back(keys[i]);
        source.push_back(i);
    }
    syncKeyedRows(
        _rows, unique, [](const Row &row) { return row.id; },
        [&](int i) { return Row{unique[size_t(i)], rows[source[size_t(i)]]}; },
        [&](int i) {
            Row &row = _rows[size_t(i)];
            const Json &incoming = rows[source[size_t(i)]];
            if (row.record == incoming) return;
            row.record = incoming;
            const QModelIndex at = index(i);
            Q_EMIT dataChanged(at, at);
        });
}

int MailRulesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant MailRulesModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    const JsonValues values(row.record);
    switch (role) {
    case Qt::DisplayRole:
        return values.text("name");
    case Qt::AccessibleTextRole:
        return values.text("name") + QStringLiteral(", ") + mail_rules::summary(row.record);
    case IdRole:
        return qint64(row.id);
    case ActiveRole:
        return values.flag("is_active");
    case SummaryRole:
        return mail_rules::summary(row.record);
    case RecordRole:
        return json::toQString(json::dump(row.record));
    default:
        return {};
    }
}

QHash<int, QByteArray> MailRulesModel::roleNames() const {
    QHash<int, QByteArray> names = KeyedListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(ActiveRole, "active");
    names.insert(SummaryRole, "summary");
    names.insert(RecordRole, "record");
    return names;
}

// Dialog state -----------------------------------------------------------------------------------

MailRules::MailRules(Session &session, QObject *parent) : Notifier(parent), _session(&session), _model(this) {}

Json MailRules::vocabulary() const { return JsonValues(_reply).obj("vocabulary"); }

Json MailRules::rules() const { return JsonValues(_reply).list("rules"); }

QCoro::Task<> MailRules::setMailbox(int64_t mailboxId) {
    _mailbox = mailboxId;
    co_await load();
}

QCoro::Task<> MailRules::load() {
    QPointer self(this);
    QPointer<Session> session = _session;
    const uint64_t generation = _generation.next();
    _busy = true;
    _error.clear();
    notifyChanged();
    if (!session) co_return;
    try {
        Json reply = co_await session->client().request(mail_rules::rulesPath(_mailbox));
        if (!self) co_return;
        if (_generation.isCurrent(generation)) _reply = std::move(reply);
    } catch (...) {
        if (!self) co_return;
        if (_generation.isCurrent(generation)) {
            _error = api::errorText(std::current_exception());
            _reply = Json::object();
        }
    }
    if (!_generation.isCurrent(generation)) co_return;
    _model.assign(rules());
    _busy = false;
    notifyChanged();
}

QCoro::Task<> MailRules::toggle(int64_t ruleId) {
    RequestOptions options{.method = QStringLiteral("POST"), .body = Json::object()};
    co_await change(mail_rules::togglePath(ruleId), std::move(options), true);
}

QCoro::Task<> MailRules::remove(int64_t ruleId) {
    RequestOptions options{.method = QStringLiteral("DELETE")};
    co_await change(mail_rules::rulePath(ruleId), std::move(options), true);
}

QCoro::Task<> MailRules::move(int64_t ruleId, int step) {
    const std::optional<Json> ids = mail_rules::reordered(rules(), ruleId, step);
    RequestOptions options{.method = QStringLiteral("POST"), .body = Json{{"ids", ids.value_or(Json::array())}}};
    co_await change(mail_rules::reorderPath(_mailbox), std::move(options), ids.has_value());
}

QCoro::Task<> MailRules::change(QString path, RequestOptions options, bool send) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (_busy || !session) co_return;
    _busy = true;
    _error.clear();
    notifyChanged();
    try {
        if (send) co_await session->client().request(path, std::move(options));
        if (!self) co_return;
        co_await load();
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    if (!self) co_return;
    _busy = false;
    notifyChanged();
}

// Editor -----------------------------------------------------------------------------------------

MailRuleEditor::MailRuleEditor(Session &session, int64_t mailboxId, Json vocabulary, Json rule, QObject *parent)
    : Notifier(parent), _session(&session), _mailboxId(mailboxId), _ruleId(JsonValues(rule).number("id")),
      _vocabulary(std::move(vocabulary)), _form(mail_rules::formOf(rule, _vocabulary)) {}

QCoro::Task<bool> MailRuleEditor::save() {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (_saving || !session) co_return false;
    if (!mail_rules::complete(_form)) {
        _error = mail_rules::incompleteMessage();
        notifyChanged();
        co_return false;
    }
    _saving = true;
    _error.clear();
    notifyChanged();
    bool saved = false;
    try {
        BusinessWriteOptions options{.method = isNew() ? QStringLiteral("POST") : QStringLiteral("PATCH"),
                                     .body = mail_rules::body(_form)};
        const QString path = isNew() ? mail_rules::rulesPath(_mailboxId) : mail_rules::rulePath(_ruleId);
        co_await _write.run(session->client(), path, std::move(options));
        saved = true;
    } catch (...) {
        if (!self) co_return false;
        _error = api::errorText(std::current_exception());
    }
    if (!self) co_return saved;
    _saving = false;
    notifyChanged();
    co_return saved;
}
