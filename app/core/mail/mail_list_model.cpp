/*
 * Turns the mail controller's current view (messages, drafts or outbox) into keyed rows for a Qt
 * list view, with day labels, expandable conversations and a "Load more" row. A controller change
 * or a changed setting runs rebuild(), which lists light entries that point at the records,
 * matches them by key with the rows already shown, and signals only the roles that differ. Rows
 * keep their own copy of the record and ready-made texts, which data() then hands out. An expanded
 * conversation that is not cached yet shows a loading row while a coroutine fetches it and then
 * rebuilds. The mail_list functions supply the texts for tabs, notices and dates.
 */
#include "core/mail/mail_list_model.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/local_time.h"
#include "core/mail/mail_controller.h"
#include "core/mail/mail_records.h"

#include <QLocale>
#include <QTimeZone>

namespace {

// Entries without a record of their own store the address of this object, so it has static storage
// and stays valid after buildEntries() returns.
const Json &emptyMap() {
    static const Json empty = Json::object();
    return empty;
}

// A fixed locale keeps month and weekday names in the same language as the English texts around
// them, whatever the system language is.
const QLocale &usEnglish() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// Through local_time: a list of 10,000 rows converts as many times.
std::optional<QDateTime> localTime(const QString &isoTime) {
    const std::optional<QDateTime> time = api::isoTime(isoTime);
    // An unreadable time becomes nullopt, which dayLabel() shows as "Earlier" and rowDate() as an
    // empty text.
    if (!time || !time->isValid()) return std::nullopt;
    return local_time::of(*time);
}

// Trimming serves only the emptiness test: a subject of spaces gets the placeholder, while any
// other subject is returned with its spaces intact.
QString subjectOf(const JsonValues &values) {
    const QString subject = values.text("subject");
    return subject.trimmed().isEmpty() ? QStringLiteral("(No subject)") : subject;
}

// Decides three things in buildEntries(): whether rows get day labels, whether they can be
// threaded, and whether the filter text is applied locally.
bool isMessageView(const QString &view) {
    return view.startsWith(QLatin1String("role:")) || view.startsWith(QLatin1String("folder:"));
}

} // namespace

namespace mail_list {

// Returns no tabs at all unless the page says that buckets apply. The unread count is added only
// above zero, so 3 unread gives "Focused · 3" and 0 gives plain "Focused"; text that is not a
// number converts to 0 as well.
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

// An empty result means there is nothing to warn about: either the page carries no search or the
// search was complete.
QString searchNotice(const Json &page) {
    const Json searchMap = JsonValues(page).obj("search");
    const JsonValues search(searchMap);
    if (searchMap.empty() || search.flag("complete")) return {};
    return search.text("scope") == QLatin1String("server")
               ? QStringLiteral("The server search is incomplete. Some folders could not be searched.")
               : QStringLiteral("Search covers synced mail. Some messages may not be included.");
}

QString dayLabel(const QString &isoTime, const QDateTime &now) {
    return dayLabel(localTime(isoTime), now);
}

// Counts calendar days, not spans of 24 hours: a message from 23:50 is "Yesterday" ten minutes
// later. For a "now" of May 10, May 8 is 2 days back and gives its weekday, May 3 is 7 days back
// and gives "May 3", and from 330 days on the year is added. A time in the future gives a negative
// count and falls under "Today".
QString dayLabel(const std::optional<QDateTime> &time, const QDateTime &now) {
    if (!time) return QStringLiteral("Earlier");
    const qint64 days = time->date().daysTo(now.toLocalTime().date());
    const QLocale &locale = usEnglish();
    if (days <= 0) return QStringLiteral("Today");
    if (days == 1) return QStringLiteral("Yesterday");
    if (days <= 6) return locale.toString(time->date(), QStringLiteral("dddd"));
    if (days <= 329) return locale.toString(time->date(), QStringLiteral("MMM d"));
    return locale.toString(time->date(), QStringLiteral("MMM d, yyyy"));
}

QString rowDate(const QString &isoTime, const QDateTime &now) {
    return rowDate(localTime(isoTime), now);
}

// Shows the clock time for today and month and day otherwise. The year is left out here; in
// message views the day label above carries it for old mail.
QString rowDate(const std::optional<QDateTime> &time, const QDateTime &now) {
    if (!time) return {};
    const QLocale &locale = usEnglish();
    if (time->date() == now.toLocalTime().date()) return locale.toString(time->time(), QStringLiteral("h:mm AP"));
    return locale.toString(time->date(), QStringLiteral("MMM d"));
}

// Wraps text in a pair of isolate marks so that its writing direction cannot reorder the text
// placed around it, and flattens it to a single line.
QString isolated(const QString &text) {
    QString line;
    // Room for the text plus the opening and the closing mark.
    line.reserve(text.size() + 2);
    line += QChar(0x2068); // FIRST STRONG ISOLATE
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Our own isolate closes after the text: a stray one inside could end it early.
        if (unit == 0x2066 || unit == 0x2067 || unit == 0x2068 || unit == 0x2069) continue;
        // Must come before the control-character test: line breaks and tabs are control characters
        // too and would be dropped there, joining the words on both sides.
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

// The clock is set in the initializer list because rebuild() already reads it. The model keeps a
// reference to the threads cache, which therefore has to outlive it.
MailListModel::MailListModel(MailController &mail, MailThreads &threads, QObject *parent)
    : KeyedListModel(parent), _mail(&mail), _threads(threads), _clock([] { return QDateTime::currentDateTime(); }) {
    connect(&mail, &Notifier::changed, this, &MailListModel::rebuild);
    rebuild();
}

MailListModel::~MailListModel() = default;

// A flat list: a valid parent is a row, and rows have no children. Conversation children are
// ordinary rows placed after their message.
int MailListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

// A row out of range gives the shared empty object. The reference for a real row points into
// _rows, so it must not be kept across a rebuild.
const Json &MailListModel::record(int row) const {
    if (row < 0 || row >= int(_rows.size())) return emptyMap();
    return _rows[size_t(row)].record;
}

MailListModel::Kind MailListModel::kind(int row) const {
    // Out of range is reported as a day label, a kind that carries no record.
    if (row < 0 || row >= int(_rows.size())) return Kind::DayLabel;
    return _rows[size_t(row)].kind;
}

// Gives -1 for an unknown key. During a rebuild the index still describes the previous rows until
// reindex() runs.
int MailListModel::rowOf(const QString &key) const { return _index.value(key, -1); }

void MailListModel::setThreaded(bool threaded) {
    if (_threaded == threaded) return;
    _threaded = threaded;
    rebuild();
}

void MailListModel::setOpenOutbox(std::optional<int64_t> entryId) {
    if (_openOutbox == entryId) return;
    _openOutbox = entryId;
    rebuild();
}

void MailListModel::setFilterText(const QString &text) {
    if (_filterText == text) return;
    _filterText = text;
    rebuild();
}

// Functions cannot be compared, so this one rebuilds without an equality test. The new clock is
// called at once and must not be empty.
void MailListModel::setClock(std::function<QDateTime()> now) {
    _clock = std::move(now);
    rebuild();
}

int MailListModel::threadSize(const Json &message, const QHash<QString, int> &counts) const {
    const JsonValues values(message);
    // During a search the size is the number of records of that conversation on the loaded page,
    // so three hits show 3 whatever "thread_count" says. Outside a search the record's own count
    // is used, and the result is at least 1.
    if (_mail && !_mail->query().isEmpty()) {
        return counts.value(MailThreads::key(values.number("mailbox_id"), values.text("thread_id")), 1);
    }
    const int64_t count = values.number("thread_count");
    return count > 1 ? int(count) : 1;
}

// Derives the display texts from row.record, row.when and _now, so makeRow() sets the record and
// time first, and rebuild() sets _now before that.
void MailListModel::fillTexts(Row &row) const {
    const JsonValues values(row.record);
    const QDateTime &now = _now;
    switch (row.kind) {
    case Kind::Message:
    case Kind::ThreadChild: {
        row.sender = values.text("from_name");
        if (row.sender.isEmpty()) row.sender = values.text("from_email");
        row.subject = subjectOf(values);
        row.snippet = values.text("snippet");
        if (row.snippet.isEmpty() && !values.flag("body_downloaded")) row.snippet = QStringLiteral("Message not downloaded yet");
        // Without an arrival time the row's time already is its "date", parsed once.
        const bool whenIsDate = row.when && values.text("arrived_at").isEmpty();
        // The row shows "date" while its day label follows "arrived_at": a message dated May 9
        // that arrives on May 10 stands under "Today" with "May 9". Conversation children have no
        // stored time, so theirs is parsed here.
        row.date = mail_list::rowDate(whenIsDate ? row.when : localTime(values.text("date")), now);
        const QString folder = values.text("folder_name");
        if (!folder.isEmpty() && _mail) {
            row.place = JsonValues(_mail->mailbox(values.number("mailbox_id"))).text("address") + QStringLiteral(" · ") + folder;
        }
        break;
    }
    case Kind::Draft: {
        // The subtitle has two lines, recipients first and then origin and mailbox address. A
        // local id wins over an author name when choosing the origin.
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
            // If "send_at" cannot be read, the status stands alone without a time.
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
        // Tested first, so an unknown send result is shown even when the message is also marked as
        // waiting: it may already have been sent.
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

// Lists what the view should show, in order, without copying the controller's records. Entries
// hold plain pointers into the controller's data and into `owned`, so both must stay unchanged
// until rebuild() has made its rows from them.
std::vector<MailListModel::Entry> MailListModel::buildEntries(std::deque<Json> &owned) {
    std::vector<Entry> entries;
    _records = 0;
    if (!_mail) return entries;
    MailController &mail = *_mail;
    const QString view = mail.view();
    const JsonValues pageValues(mail.page());
    const bool messages = isMessageView(view);
    const bool threaded = messages && _threaded;
    const QSet<int64_t> &selected = mail.selected();
    const std::optional<int64_t> open = mail.messageId();
    const QDateTime &now = _now;
    // Anything but an array counts as an empty list, and an element that is not an object is
    // replaced by the empty object, so the callbacks can read fields without checking.
    const auto maps = [](const Json &list, const std::function<void(const Json &)> &each) {
        if (!list.is_array()) return;
        for (const Json &element : list) each(element.is_object() ? element : emptyMap());
    };

    // The records of the view, in order, where the controller holds them.
    std::vector<std::pair<const Json *, Kind>> records;
    if (view == QLatin1String("drafts")) {
        QSet<int64_t> copied;
        // Device drafts go first because they fill `copied`: a server draft with the same id is
        // then left out, and the device's copy is the one shown. Drafts with a queue state belong
        // to the outbox view and are skipped.
        maps(mail.localDrafts(), [&](const Json &draft) {
            const JsonValues values(draft);
            if (!values.text("queue_state").isEmpty()) return;
            if (values.number("id") > 0) copied.insert(values.number("id"));
            records.emplace_back(&draft, Kind::Draft);
        });
        maps(pageValues.value("drafts"), [&](const Json &draft) {
            if (!copied.contains(JsonValues(draft).number("id"))) records.emplace_back(&draft, Kind::Draft);
        });
    } else if (view == QLatin1String("outbox")) {
        maps(mail.localDrafts(), [&](const Json &draft) {
            if (!JsonValues(draft).text("queue_state").isEmpty()) records.emplace_back(&draft, Kind::LocalOutbox);
        });
        maps(pageValues.value("outbox"), [&](const Json &entry) {
            // An outbox entry that carries a local id is shown as a device message, with the texts
            // of that kind.
            records.emplace_back(&entry, JsonValues(entry).text("local_id").isEmpty() ? Kind::Outbox : Kind::LocalOutbox);
        });
    } else if (messages) {
        maps(pageValues.value("messages"), [&](const Json &message) { records.emplace_back(&message, Kind::Message); });
    }

    // Drafts and outbox rows are searched here, message views by the server.
    const QString filter = _filterText.trimmed().toLower();
    // Both sides are lower-cased and matched as one substring over subject and recipients, so
    // "lunch" finds "Team Lunch". Filtering comes before the entries are made, so _records counts
    // only the matches.
    if (!messages && !filter.isEmpty()) {
        std::erase_if(records, [&filter](const auto &record) {
            const JsonValues values(*record.first);
            return !(values.text("subject") + QLatin1Char(' ') + mail::mailAddresses(values.value("to"))).toLower().contains(filter);
        });
    }

    QHash<QString, int> counts;
    if (threaded) {
        // Counted over all records before conversations are folded, since the loop below keeps one
        // record of each.
        for (const auto &[record, kind] : records) {
            const JsonValues values(*record);
            const QString thread = values.text("thread_id");
            if (!thread.isEmpty()) counts[MailThreads::key(values.number("mailbox_id"), thread)] += 1;
        }
    }

    QSet<QString> keys;
    // Keys identify rows between rebuilds and must not repeat within one pass. A second "m:7"
    // becomes "m:7#1" and a third "m:7#2". Day labels need this too, as a label can return further
    // down when the list is not strictly ordered by time.
    const auto uniqueKey = [&keys](QString key) {
        if (keys.contains(key)) {
            int n = 1;
            while (keys.contains(key + QLatin1Char('#') + QString::number(n))) ++n;
            key += QLatin1Char('#') + QString::number(n);
        }
        keys.insert(key);
        return key;
    };
    // The arrival time of a record: the one parsed for the row that shows it now, when unchanged.
    const auto arrival = [this](const QString &key, const Json &record) -> std::optional<QDateTime> {
        // _index and _rows still agree with each other here, both from the last pass, because rows
        // are synced only after all entries exist. Comparing the whole record ensures that a
        // changed time is parsed again.
        const int shown = _index.value(key, -1);
        if (shown >= 0 && _rows[size_t(shown)].record == record) return _rows[size_t(shown)].when;
        const JsonValues values(record);
        return localTime(values.text("arrived_at").isEmpty() ? values.text("date") : values.text("arrived_at"));
    };

    QSet<QString> threadsMet;
    QString previousLabel;
    bool firstLabel = true;
    entries.reserve(records.size() + 16);
    for (const auto &[record, kind] : records) {
        const JsonValues values(*record);
        const int64_t id = values.number("id");
        const QString thread = values.text("thread_id");
        const QString threadKey = thread.isEmpty() ? QString() : MailThreads::key(values.number("mailbox_id"), thread);
        if (threaded && !threadKey.isEmpty()) {
            // The first record met stands for its conversation and later ones are folded into it:
            // if messages 12 and 9 share a thread, in that order, only 12 gets a row.
            if (threadsMet.contains(threadKey)) continue;
            threadsMet.insert(threadKey);
        }
        Entry entry;
        entry.kind = kind;
        entry.record = record;
        // The prefixes keep equal numbers of different kinds apart. A local id is preferred to the
        // server id, so a device draft keeps its key when it gains a server id.
        switch (kind) {
        case Kind::Message:
            entry.key = uniqueKey(QStringLiteral("m:") + QString::number(id));
            break;
        case Kind::Draft:
        case Kind::LocalOutbox:
            entry.key = uniqueKey(values.text("local_id").isEmpty() ? QStringLiteral("draft:") + QString::number(id)
                                                                    : QStringLiteral("local:") + values.text("local_id"));
            break;
        default:
            entry.key = uniqueKey(QStringLiteral("outbox:") + QString::number(id));
            break;
        }
        // Only message views are grouped by day. A label is inserted when it differs from the one
        // before, so it precedes the first record of its day.
        if (messages) {
            entry.when = arrival(entry.key, *record);
            const QString label = mail_list::dayLabel(entry.when, now);
            if (firstLabel || label != previousLabel) {
                Entry labelEntry;
                labelEntry.kind = Kind::DayLabel;
                labelEntry.record = &emptyMap();
                labelEntry.label = label;
                labelEntry.key = uniqueKey(QStringLiteral("day:") + label);
                entries.push_back(std::move(labelEntry));
                previousLabel = label;
                firstLabel = false;
            }
        }
        if (kind == Kind::Outbox) entry.active = _openOutbox && *_openOutbox == id;
        if (kind == Kind::Message) {
            entry.active = open && *open == id;
            entry.checked = selected.contains(id);
            entry.threadCount = threaded && !threadKey.isEmpty() ? threadSize(*record, counts) : 1;
            entry.expanded = entry.threadCount > 1 && _expanded.contains(threadKey);
        }
        entries.push_back(std::move(entry));
        // Counts records alone; day labels, conversation children, loading rows and "Load more"
        // are not included.
        ++_records;

        if (threaded && !threadKey.isEmpty() && _expanded.contains(threadKey)) {
            if (std::optional<Json> conversation = _threads.cached(values.number("mailbox_id"), thread)) {
                // A deque keeps its elements in place when more are appended, so the child
                // pointers taken below stay valid while other conversations are added.
                const Json &children = owned.emplace_back(std::move(*conversation));
                maps(children, [&](const Json &child) {
                    const int64_t childId = JsonValues(child).number("id");
                    // The conversation contains the message already shown as its parent row;
                    // listing it again would show it twice.
                    if (childId == id) return;
                    Entry childEntry;
                    childEntry.kind = Kind::ThreadChild;
                    childEntry.record = &child;
                    childEntry.key = uniqueKey(QStringLiteral("child:") + QString::number(childId));
                    childEntry.active = open && *open == childId;
                    childEntry.checked = selected.contains(childId);
                    entries.push_back(std::move(childEntry));
                });
            } else {
                // This may be called on every rebuild while the fetch runs; ensureThread() starts
                // it once. The loading row holds the place until the rebuild after the fetch.
                ensureThread(values.number("mailbox_id"), thread);
                Entry loading;
                loading.kind = Kind::ThreadLoading;
                loading.record = &emptyMap();
                loading.key = uniqueKey(QStringLiteral("loading:") + threadKey);
                entries.push_back(std::move(loading));
            }
        }
    }
    // Not offered when no record is left, for example when the filter matched nothing. The bare
    // key cannot clash, as all other keys contain a colon.
    if (!records.empty() && pageValues.flag("has_more")) {
        Entry more;
        more.kind = Kind::LoadMore;
        more.record = &emptyMap();
        more.key = QStringLiteral("more");
        entries.push_back(std::move(more));
    }
    return entries;
}

// Copies the record, so the row no longer depends on the controller's data or on `owned`. The time
// is set before fillTexts(), which reuses it.
MailListModel::Row MailListModel::makeRow(const Entry &entry) const {
    Row row;
    row.key = entry.key;
    row.kind = entry.kind;
    row.record = *entry.record;
    row.label = entry.label;
    row.threadCount = entry.threadCount;
    row.expanded = entry.expanded;
    row.active = entry.active;
    row.checked = entry.checked;
    row.when = entry.when;
    if (row.kind != Kind::DayLabel && row.kind != Kind::LoadMore && row.kind != Kind::ThreadLoading) fillTexts(row);
    return row;
}

void MailListModel::rebuild() {
    // One clock reading for every row of this pass.
    _now = _clock();
    // Has to precede buildEntries(), which takes conversations from this cache and would otherwise
    // list outdated ones.
    dropStaleThreads();
    std::deque<Json> owned;
    const std::vector<Entry> entries = buildEntries(owned);
    std::vector<QString> keys;
    keys.reserve(entries.size());
    for (const Entry &entry : entries) keys.push_back(entry.key);
    // Rows are matched by key: the second callback makes a row from its entry, and the last one
    // refreshes a row at a position that is the same in `entries` and `_rows`.
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; }, [&](int i) { return makeRow(entries[size_t(i)]); },
        [&](int position) {
            const Entry &entry = entries[size_t(position)];
            Row &row = _rows[size_t(position)];
            // A changed record is shown anew; an unchanged one costs one comparison.
            if (row.kind != entry.kind || row.record != *entry.record) {
                update(position, makeRow(entry));
                return;
            }
            // With an unchanged record only the entry's own fields can differ, so they are patched
            // in place and the texts are not made again.
            QList<int> roles;
            if (row.label != entry.label) roles << Qt::DisplayRole;
            if (row.threadCount != entry.threadCount) roles << ThreadCountRole;
            if (row.expanded != entry.expanded) roles << ExpandedRole;
            if (row.active != entry.active) roles << ActiveRole;
            if (row.checked != entry.checked) roles << CheckedRole;
            if (roles.isEmpty()) return;
            row.label = entry.label;
            row.threadCount = entry.threadCount;
            row.expanded = entry.expanded;
            row.active = entry.active;
            row.checked = entry.checked;
            // The spoken text is built from several of these fields, so it is announced along with
            // any of them.
            roles << Qt::AccessibleTextRole;
            const QModelIndex changed = index(position);
            Q_EMIT dataChanged(changed, changed, roles);
        });
    reindex();
}

// Replaces a row and signals only the roles whose values differ. The roles are gathered first,
// because the old values are gone once `fresh` is moved in.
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
        // Announced for a change between any two statuses; the view then reads the role again to
        // learn whether the row failed.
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
    // Stored even when no role changed: record() must return the new data, and the next rebuild
    // compares against it.
    row = std::move(fresh);
    if (roles.isEmpty()) return;
    roles << Qt::AccessibleTextRole;
    const QModelIndex changed = index(position);
    Q_EMIT dataChanged(changed, changed, roles);
}

// Inserted or removed rows shift those after them, so the whole map is made anew. arrival() uses
// these positions on _rows without a range check and relies on this running after each sync.
void MailListModel::reindex() {
    _index.clear();
    _index.reserve(qsizetype(_rows.size()));
    for (size_t row = 0; row < _rows.size(); ++row) _index.insert(_rows[row].key, int(row));
}

QVariant MailListModel::data(const QModelIndex &index, int role) const {
    // Rejects indexes that are invalid, belong to another model, lie out of range or have a
    // parent, so _rows can be accessed directly below.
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
            // Reads for example "Ann, Lunch, May 8, unread, 3 messages, collapsed". Seen state and
            // flag come from the record, the thread size and selection from the row.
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
            // Works on a copy, since replace() changes the string in place. The subtitle's line
            // breaks become commas.
            return row.subject + QStringLiteral(", ") + QString(row.subtitle).replace(QLatin1Char('\n'), QStringLiteral(", "));
        }
    }
    case KindRole:
        return int(row.kind);
    case IdRole:
        // int64_t is a different type from qint64 on some platforms, and QVariant takes the latter
        // directly.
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
        // Day labels and the like have an empty record without a seen flag, so the kind is tested
        // to keep them from counting as unread.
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
    default:
        return {};
    }
}

QHash<int, QByteArray> MailListModel::roleNames() const {
    // Starts from the base names so that the standard roles, such as display, stay available by
    // name.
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
    return names;
}

// Conversations ----------------------------------------------------------------------------------

void MailListModel::toggleThread(const Json &message) {
    const JsonValues values(message);
    const QString thread = values.text("thread_id");
    if (thread.isEmpty()) return;
    const QString key = MailThreads::key(values.number("mailbox_id"), thread);
    // remove() reports whether the key was there, so one call both tests for an expanded
    // conversation and collapses it. The set is kept by conversation, not by row, and so survives
    // rebuilds.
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
    // Rebuilds during the fetch come through here again; the key marks the conversation as being
    // loaded and stops a second request.
    if (_loadingThreads.contains(key)) return;
    _loadingThreads.insert(key);
    // Never during a rebuild: the fetch starts on the next turn of the event loop.
    async::spawn([](QPointer<MailListModel> self, MailThreads *threads, int64_t mailboxId, QString threadId,
                    QString key) -> QCoro::Task<> {
        // The lambda captures nothing: its arguments are copied into the coroutine and last across
        // the waits, which captures of a temporary lambda would not.
        co_await async::nextTurn();
        // The model may be destroyed during either wait; the QPointer is then null and nothing of
        // it is touched.
        if (!self) co_return;
        std::exception_ptr failure;
        try {
            co_await threads->load(mailboxId, threadId);
        } catch (...) {
            // Kept for later so that success and failure both pass the check that the model still
            // exists.
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            // Collapsed before the rebuild: an expanded conversation without cached messages would
            // be requested again at once, and a lasting failure would repeat without end. The
            // signal comes last, when the rows already show the collapsed state.
            self->_expanded.remove(key);
            self->_loadingThreads.remove(key);
            self->rebuild();
            Q_EMIT self->threadFailed(api::errorText(failure));
            co_return;
        }
        // Cleared before the rebuild, so that if the cache has been emptied in the meantime the
        // rebuild can request the conversation again.
        self->_loadingThreads.remove(key);
        self->rebuild();
    }(this, &_threads, mailboxId, threadId, key));
}

void MailListModel::dropStaleThreads() {
    if (!_mail) return;
    const QDateTime stamp = _mail->lastRefresh();
    // Cached conversations are good for one refresh of the controller. The first call finds no
    // stamp and clears; later calls clear only when the stamp has moved, after which expanded
    // conversations are fetched anew.
    if (_threadsSeenAt && *_threadsSeenAt == stamp) return;
    _threadsSeenAt = stamp;
    _threads.clear();
}
