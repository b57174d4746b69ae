#include "core/mail/mail_list_model.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/mail/mail_controller.h"
#include "core/mail/mail_records.h"

#include <QLocale>
#include <QTimeZone>

namespace {

const Json &emptyMap() {
    static const Json empty = Json::object();
    return empty;
}

QLocale usEnglish() { return QLocale(QLocale::English, QLocale::UnitedStates); }

std::optional<QDateTime> localTime(const QString &isoTime) {
    const std::optional<QDateTime> time = api::isoTime(isoTime);
    if (!time || !time->isValid()) return std::nullopt;
    return time->toLocalTime();
}

QString subjectOf(const JsonValues &values) {
    const QString subject = values.text("subject");
    return subject.trimmed().isEmpty() ? QStringLiteral("(No subject)") : subject;
}

bool isMessageView(const QString &view) {
    return view.startsWith(QLatin1String("role:")) || view.startsWith(QLatin1String("folder:"));
}

} // namespace

namespace mail_list {

std::vector<BucketTab> bucketTabs(const Json &page) {
    const Json bucketMap = JsonValues(page).obj("buckets");
    const JsonValues buckets(bucketMap);
    if (!buckets.flag("applies")) return {};
    const Json countMap = buckets.obj("counts");
    const JsonValues counts(countMap);
    std::vector<BucketTab> tabs;
    for (const auto &[bucket, name] : {std::pair{"focused", "Focused"}, std::pair{"other", "Other"}}) {
        const qint64 unread = JsonValues(counts.obj(bucket)).text("unread").toLongLong();
        QString text = QString::fromLatin1(name);
        if (unread > 0) text += QStringLiteral(" · ") + QString::number(unread);
        tabs.push_back({QString::fromLatin1(bucket), text});
    }
    return tabs;
}

QString searchNotice(const Json &page) {
    const Json searchMap = JsonValues(page).obj("search");
    const JsonValues search(searchMap);
    if (searchMap.empty() || search.flag("complete")) return {};
    return search.text("scope") == QLatin1String("server")
               ? QStringLiteral("The server search is incomplete. Some folders could not be searched.")
               : QStringLiteral("Search covers synced mail. Some messages may not be included.");
}

QString dayLabel(const QString &isoTime, const QDateTime &now) {
    const std::optional<QDateTime> time = localTime(isoTime);
    if (!time) return QStringLiteral("Earlier");
    const qint64 days = time->date().daysTo(now.toLocalTime().date());
    const QLocale locale = usEnglish();
    if (days <= 0) return QStringLiteral("Today");
    if (days == 1) return QStringLiteral("Yesterday");
    if (days <= 6) return locale.toString(time->date(), QStringLiteral("dddd"));
    if (days <= 329) return locale.toString(time->date(), QStringLiteral("MMM d"));
    return locale.toString(time->date(), QStringLiteral("MMM d, yyyy"));
}

QString rowDate(const QString &isoTime, const QDateTime &now) {
    const std::optional<QDateTime> time = localTime(isoTime);
    if (!time) return {};
    const QLocale locale = usEnglish();
    if (time->date() == now.toLocalTime().date()) return locale.toString(time->time(), QStringLiteral("h:mm AP"));
    return locale.toString(time->date(), QStringLiteral("MMM d"));
}

QString isolated(const QString &text) {
    QString line;
    line.reserve(text.size() + 2);
    line += QChar(0x2068); // FIRST STRONG ISOLATE
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Our own isolate closes after the text: a stray one inside could end it early.
        if (unit == 0x2066 || unit == 0x2067 || unit == 0x2068 || unit == 0x2069) continue;
        if (unit == u'\n' || unit == u'\r' || unit == u'\t') {
            line += QLatin1Char(' ');
            continue;
        }
        if (c.category() == QChar::Other_Control) continue;
        line += c;
    }
    line += QChar(0x2069); // POP DIRECTIONAL ISOLATE
    return line;
}

} // namespace mail_list

MailListModel::MailListModel(MailController &mail, MailThreads &threads, QObject *parent)
    : KeyedListModel(parent), _mail(&mail), _threads(threads), _now([] { return QDateTime::currentDateTime(); }) {
    connect(&mail, &Notifier::changed, this, &MailListModel::rebuild);
    rebuild();
}

MailListModel::~MailListModel() = default;

int MailListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

const Json &MailListModel::record(int row) const {
    if (row < 0 || row >= int(_rows.size())) return emptyMap();
    return _rows[size_t(row)].record;
}

MailListModel::Kind MailListModel::kind(int row) const {
    if (row < 0 || row >= int(_rows.size())) return Kind::DayLabel;
    return _rows[size_t(row)].kind;
}

int MailListModel::rowOf(const QString &key) const { return _index.value(key, -1); }

void MailListModel::setThreaded(bool threaded) {
    if (_threaded == threaded) return;
    _threaded = threaded;
    rebuild();
}

void MailListModel::setFilterText(const QString &text) {
    if (_filterText == text) return;
    _filterText = text;
    rebuild();
}

void MailListModel::setClock(std::function<QDateTime()> now) {
    _now = std::move(now);
    rebuild();
}

int MailListModel::threadSize(const Json &message, const QHash<QString, int> &counts) const {
    const JsonValues values(message);
    if (_mail && !_mail->query().isEmpty()) {
        return counts.value(MailThreads::key(values.number("mailbox_id"), values.text("thread_id")), 1);
    }
    const int64_t count = values.number("thread_count");
    return count > 1 ? int(count) : 1;
}

void MailListModel::fillTexts(Row &row) const {
    const JsonValues values(row.record);
    const QDateTime now = _now();
    switch (row.kind) {
    case Kind::Message:
    case Kind::ThreadChild: {
        row.sender = values.text("from_name");
        if (row.sender.isEmpty()) row.sender = values.text("from_email");
        row.subject = subjectOf(values);
        row.snippet = values.text("snippet");
        if (row.snippet.isEmpty() && !values.flag("body_downloaded")) row.snippet = QStringLiteral("Message not downloaded yet");
        row.date = mail_list::rowDate(values.text("date"), now);
        const QString folder = values.text("folder_name");
        if (!folder.isEmpty() && _mail) {
            row.place = JsonValues(_mail->mailbox(values.number("mailbox_id"))).text("address") + QStringLiteral(" · ") + folder;
        }
        break;
    }
    case Kind::Draft: {
        row.subject = subjectOf(values);
        QString origin;
        if (!values.text("local_id").isEmpty()) {
            origin = QStringLiteral("On this device");
        } else if (!values.text("author_name").isEmpty()) {
            origin = QStringLiteral("Draft by ") + values.text("author_name");
        } else {
            origin = QStringLiteral("Saved draft");
        }
        const QString address = _mail ? JsonValues(_mail->mailbox(values.number("mailbox_id"))).text("address") : QString();
        row.subtitle = mail::mailAddresses(values.value("to")) + QLatin1Char('\n') + origin + QStringLiteral(" · ") + address;
        break;
    }
    case Kind::Outbox: {
        row.subject = subjectOf(values);
        QString state = values.text("status");
        if (values.flag("is_scheduled")) {
            if (const std::optional<QDateTime> at = localTime(values.text("send_at"))) {
                state += QStringLiteral(" · ") + usEnglish().toString(*at, QStringLiteral("d MMM yyyy, h:mm AP"));
            }
        }
        if (!values.text("last_error").isEmpty()) state += QLatin1Char('\n') + values.text("last_error");
        row.subtitle = mail::mailAddresses(values.value("to")) + QLatin1Char('\n') + state;
        break;
    }
    case Kind::LocalOutbox: {
        row.subject = subjectOf(values);
        QString state;
        if (values.flag("send_uncertain")) {
            state = QStringLiteral("Send result unknown. Check server Outbox and Sent before retrying.");
        } else if (values.text("queue_state") == QLatin1String("waiting")) {
            state = QStringLiteral("On this device · sends when connected");
        } else {
            state = values.text("queue_error");
            if (state.isEmpty()) state = QStringLiteral("Needs attention");
        }
        row.subtitle = mail::mailAddresses(values.value("to")) + QLatin1Char('\n') + state;
        break;
    }
    default:
        break;
    }
}

std::vector<MailListModel::Row> MailListModel::buildRows() {
    std::vector<Row> rows;
    _records = 0;
    if (!_mail) return rows;
    MailController &mail = *_mail;
    const QString view = mail.view();
    const Json &page = mail.page();
    const JsonValues pageValues(page);
    const bool messages = isMessageView(view);
    const bool threaded = messages && _threaded;
    const QSet<int64_t> &selected = mail.selected();
    const std::optional<int64_t> open = mail.messageId();
    const QDateTime now = _now();

    // The records of the view, in order.
    Json records = Json::array();
    std::vector<Kind> kinds;
    if (view == QLatin1String("drafts")) {
        QSet<int64_t> copied;
        for (const Json &draft : api::rows(mail.localDrafts())) {
            const JsonValues values(draft);
            if (!values.text("queue_state").isEmpty()) continue;
            if (values.number("id") > 0) copied.insert(values.number("id"));
            records.push_back(draft);
            kinds.push_back(Kind::Draft);
        }
        for (const Json &draft : pageValues.list("drafts")) {
            if (copied.contains(JsonValues(draft).number("id"))) continue;
            records.push_back(draft);
            kinds.push_back(Kind::Draft);
        }
    } else if (view == QLatin1String("outbox")) {
        for (const Json &draft : api::rows(mail.localDrafts())) {
            if (JsonValues(draft).text("queue_state").isEmpty()) continue;
            records.push_back(draft);
            kinds.push_back(Kind::LocalOutbox);
        }
        for (const Json &entry : pageValues.list("outbox")) {
            records.push_back(entry);
            kinds.push_back(JsonValues(entry).text("local_id").isEmpty() ? Kind::Outbox : Kind::LocalOutbox);
        }
    } else if (messages) {
        for (const Json &message : pageValues.list("messages")) {
            records.push_back(message);
            kinds.push_back(Kind::Message);
        }
    }

    // Drafts and outbox rows are searched here, message views by the server.
    const QString filter = _filterText.trimmed().toLower();
    if (!messages && !filter.isEmpty()) {
        Json kept = Json::array();
        std::vector<Kind> keptKinds;
        for (size_t i = 0; i < records.size(); ++i) {
            const JsonValues values(records[i]);
            const QString text = (values.text("subject") + QLatin1Char(' ') + mail::mailAddresses(values.value("to"))).toLower();
            if (!text.contains(filter)) continue;
            kept.push_back(records[i]);
            keptKinds.push_back(kinds[i]);
        }
        records = std::move(kept);
        kinds = std::move(keptKinds);
    }

    QHash<QString, int> counts;
    if (threaded) {
        for (const Json &message : records) {
            const JsonValues values(message);
            const QString thread = values.text("thread_id");
            if (!thread.isEmpty()) counts[MailThreads::key(values.number("mailbox_id"), thread)] += 1;
        }
    }

    QSet<QString> keys;
    const auto uniqueKey = [&keys](QString key) {
        if (keys.contains(key)) {
            int n = 1;
            while (keys.contains(key + QLatin1Char('#') + QString::number(n))) ++n;
            key += QLatin1Char('#') + QString::number(n);
        }
        keys.insert(key);
        return key;
    };

    QSet<QString> threadsMet;
    QString previousLabel;
    bool firstLabel = true;
    rows.reserve(records.size() + 16);
    for (size_t i = 0; i < records.size(); ++i) {
        const Json &record = records[i];
        const JsonValues values(record);
        const int64_t id = values.number("id");
        const QString thread = values.text("thread_id");
        const QString threadKey = thread.isEmpty() ? QString() : MailThreads::key(values.number("mailbox_id"), thread);
        if (threaded && !threadKey.isEmpty()) {
            if (threadsMet.contains(threadKey)) continue;
            threadsMet.insert(threadKey);
        }
        if (messages) {
            const QString when = values.text("arrived_at").isEmpty() ? values.text("date") : values.text("arrived_at");
            const QString label = mail_list::dayLabel(when, now);
            if (firstLabel || label != previousLabel) {
                Row labelRow;
                labelRow.kind = Kind::DayLabel;
                labelRow.label = label;
                labelRow.key = uniqueKey(QStringLiteral("day:") + label);
                rows.push_back(std::move(labelRow));
                previousLabel = label;
                firstLabel = false;
            }
        }
        Row row;
        row.kind = kinds[i];
        row.record = record;
        switch (row.kind) {
        case Kind::Message:
            row.key = uniqueKey(QStringLiteral("m:") + QString::number(id));
            break;
        case Kind::Draft:
        case Kind::LocalOutbox:
            row.key = uniqueKey(values.text("local_id").isEmpty()
                                    ? QStringLiteral("draft:") + QString::number(id)
                                    : QStringLiteral("local:") + values.text("local_id"));
            break;
        default:
            row.key = uniqueKey(QStringLiteral("outbox:") + QString::number(id));
            break;
        }
        if (row.kind == Kind::Message) {
            row.active = open && *open == id;
            row.checked = selected.contains(id);
            row.threadCount = threaded && !threadKey.isEmpty() ? threadSize(record, counts) : 1;
            row.expanded = row.threadCount > 1 && _expanded.contains(threadKey);
        }
        rows.push_back(std::move(row));
        ++_records;

        if (threaded && !threadKey.isEmpty() && _expanded.contains(threadKey)) {
            if (const std::optional<Json> conversation = _threads.cached(values.number("mailbox_id"), thread)) {
                for (const Json &child : api::rows(*conversation)) {
                    const int64_t childId = JsonValues(child).number("id");
                    if (childId == id) continue;
                    Row childRow;
                    childRow.kind = Kind::ThreadChild;
                    childRow.record = child;
                    childRow.key = uniqueKey(QStringLiteral("child:") + QString::number(childId));
                    childRow.active = open && *open == childId;
                    childRow.checked = selected.contains(childId);
                    rows.push_back(std::move(childRow));
                }
            } else {
                ensureThread(values.number("mailbox_id"), thread);
                Row loadingRow;
                loadingRow.kind = Kind::ThreadLoading;
                loadingRow.key = uniqueKey(QStringLiteral("loading:") + threadKey);
                rows.push_back(std::move(loadingRow));
            }
        }
    }
    if (!records.empty() && pageValues.flag("has_more")) {
        Row more;
        more.kind = Kind::LoadMore;
        more.key = QStringLiteral("more");
        more.loading = mail.loading();
        rows.push_back(std::move(more));
    }
    return rows;
}

void MailListModel::rebuild() {
    dropStaleThreads();
    std::vector<Row> incoming = buildRows();
    for (Row &row : incoming) {
        if (row.kind != Kind::DayLabel && row.kind != Kind::LoadMore && row.kind != Kind::ThreadLoading) fillTexts(row);
    }
    std::vector<QString> keys;
    keys.reserve(incoming.size());
    for (const Row &row : incoming) keys.push_back(row.key);
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; }, [&](int i) { return std::move(incoming[size_t(i)]); },
        [&](int position) { update(position, std::move(incoming[size_t(position)])); });
    reindex();
}

void MailListModel::update(int position, Row fresh) {
    Row &row = _rows[size_t(position)];
    QList<int> roles;
    if (fresh.kind != row.kind) roles << KindRole;
    if (fresh.record != row.record) {
        const JsonValues before(row.record);
        const JsonValues after(fresh.record);
        if (before.number("id") != after.number("id")) roles << IdRole;
        if (before.flag("is_seen") != after.flag("is_seen")) roles << UnseenRole;
        if (before.flag("is_flagged") != after.flag("is_flagged")) roles << FlaggedRole;
        if (before.flag("has_attachments") != after.flag("has_attachments")) roles << AttachmentRole;
        if (before.text("status") != after.text("status")) roles << FailedRole;
    }
    if (fresh.sender != row.sender) roles << SenderRole;
    if (fresh.subject != row.subject) roles << SubjectRole << Qt::DisplayRole;
    if (fresh.snippet != row.snippet) roles << SnippetRole;
    if (fresh.date != row.date) roles << DateRole;
    if (fresh.place != row.place) roles << PlaceRole;
    if (fresh.subtitle != row.subtitle) roles << SubtitleRole;
    if (fresh.label != row.label) roles << Qt::DisplayRole;
    if (fresh.threadCount != row.threadCount) roles << ThreadCountRole;
    if (fresh.expanded != row.expanded) roles << ExpandedRole;
    if (fresh.active != row.active) roles << ActiveRole;
    if (fresh.checked != row.checked) roles << CheckedRole;
    if (fresh.loading != row.loading) roles << LoadingRole;
    row = std::move(fresh);
    if (roles.isEmpty()) return;
    roles << Qt::AccessibleTextRole;
    const QModelIndex changed = index(position);
    Q_EMIT dataChanged(changed, changed, roles);
}

void MailListModel::reindex() {
    _index.clear();
    _index.reserve(qsizetype(_rows.size()));
    for (size_t row = 0; row < _rows.size(); ++row) _index.insert(_rows[row].key, int(row));
}

QVariant MailListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    const JsonValues values(row.record);
    switch (role) {
    case Qt::DisplayRole:
        if (row.kind == Kind::DayLabel) return row.label;
        if (row.kind == Kind::LoadMore) return QStringLiteral("Load more");
        if (row.kind == Kind::ThreadLoading) return QStringLiteral("Loading conversation");
        return row.subject;
    case Qt::AccessibleTextRole: {
        switch (row.kind) {
        case Kind::DayLabel:
            return row.label;
        case Kind::LoadMore:
            return QStringLiteral("Load more");
        case Kind::ThreadLoading:
            return QStringLiteral("Loading conversation");
        case Kind::Message:
        case Kind::ThreadChild: {
            QStringList parts{row.sender, row.subject};
            if (!row.date.isEmpty()) parts << row.date;
            if (!values.flag("is_seen")) parts << QStringLiteral("unread");
            if (values.flag("is_flagged")) parts << QStringLiteral("starred");
            if (row.threadCount > 1) {
                parts << QString::number(row.threadCount) + QStringLiteral(" messages") +
                             (row.expanded ? QStringLiteral(", expanded") : QStringLiteral(", collapsed"));
            }
            if (row.checked) parts << QStringLiteral("selected");
            return parts.join(QStringLiteral(", "));
        }
        default:
            return row.subject + QStringLiteral(", ") + QString(row.subtitle).replace(QLatin1Char('\n'), QStringLiteral(", "));
        }
    }
    case KindRole:
        return int(row.kind);
    case IdRole:
        return qint64(values.number("id"));
    case SenderRole:
        return row.sender;
    case SubjectRole:
        return row.subject;
    case SnippetRole:
        return row.snippet;
    case DateRole:
        return row.date;
    case UnseenRole:
        return (row.kind == Kind::Message || row.kind == Kind::ThreadChild) && !values.flag("is_seen");
    case FlaggedRole:
        return values.flag("is_flagged");
    case AttachmentRole:
        return values.flag("has_attachments");
    case ThreadCountRole:
        return row.threadCount;
    case ExpandedRole:
        return row.expanded;
    case PlaceRole:
        return row.place;
    case ActiveRole:
        return row.active;
    case CheckedRole:
        return row.checked;
    case SubtitleRole:
        return row.subtitle;
    case FailedRole:
        return row.kind == Kind::Outbox && values.text("status") == QLatin1String("failed");
    case LoadingRole:
        return row.loading;
    default:
        return {};
    }
}

QHash<int, QByteArray> MailListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(IdRole, "id");
    names.insert(SenderRole, "sender");
    names.insert(SubjectRole, "subject");
    names.insert(SnippetRole, "snippet");
    names.insert(DateRole, "date");
    names.insert(UnseenRole, "unseen");
    names.insert(FlaggedRole, "flagged");
    names.insert(AttachmentRole, "attachment");
    names.insert(ThreadCountRole, "threadCount");
    names.insert(ExpandedRole, "expanded");
    names.insert(PlaceRole, "place");
    names.insert(ActiveRole, "active");
    names.insert(CheckedRole, "checked");
    names.insert(SubtitleRole, "subtitle");
    names.insert(FailedRole, "failed");
    names.insert(LoadingRole, "loading");
    return names;
}

// Conversations ----------------------------------------------------------------------------------

void MailListModel::toggleThread(const Json &message) {
    const JsonValues values(message);
    const QString thread = values.text("thread_id");
    if (thread.isEmpty()) return;
    const QString key = MailThreads::key(values.number("mailbox_id"), thread);
    if (_expanded.remove(key)) {
        rebuild();
        return;
    }
    _expanded.insert(key);
    // The rebuild lists the loading row and schedules the fetch when nothing is cached.
    rebuild();
}

void MailListModel::ensureThread(int64_t mailboxId, const QString &threadId) {
    if (_threads.cached(mailboxId, threadId)) return;
    const QString key = MailThreads::key(mailboxId, threadId);
    if (_loadingThreads.contains(key)) return;
    _loadingThreads.insert(key);
    // Never during a rebuild: the fetch starts on the next turn of the event loop.
    async::spawn([](QPointer<MailListModel> self, MailThreads *threads, int64_t mailboxId, QString threadId,
                    QString key) -> QCoro::Task<> {
        co_await async::nextTurn();
        if (!self) co_return;
        std::exception_ptr failure;
        try {
            co_await threads->load(mailboxId, threadId);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            self->_expanded.remove(key);
            self->_loadingThreads.remove(key);
            self->rebuild();
            Q_EMIT self->threadFailed(api::errorText(failure));
            co_return;
        }
        self->_loadingThreads.remove(key);
        self->rebuild();
    }(this, &_threads, mailboxId, threadId, key));
}

void MailListModel::dropStaleThreads() {
    if (!_mail) return;
    const QDateTime stamp = _mail->lastRefresh();
    if (_threadsSeenAt && *_threadsSeenAt == stamp) return;
    _threadsSeenAt = stamp;
    _threads.clear();
}
