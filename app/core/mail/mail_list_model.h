#pragma once
// The middle column of the mail page as a list model: the rows of the current view of one
// MailController, with the day labels of message views, the messages of expanded conversations,
// a loading row while a conversation is fetched, and "Load more" at the end while a further page
// exists. The drafts view lists device drafts before the server drafts they do not copy; the
// outbox view the device queue before the server outbox.
//
// Rows are keyed ("m:42", "child:42", "day:Today#0", "local:…", "draft:7", "outbox:9", "more"), so
// each change of the controller becomes inserts, removes, moves and dataChanged on the roles that
// changed, never a reset: an unchanged refresh emits nothing, and a conversation that expands
// inserts its rows under its first message.
//
//     MailListModel model(controller, threads);   // follows the controller's changes
//     model.setThreaded(true);                     // the desktop layout folds conversations
//     model.toggleThread(model.record(row));       // expands; the fetch runs after this turn
//
// Expanded conversations stay expanded across views and refreshes; a failed fetch collapses its
// conversation again and reports threadFailed. The conversations cached by MailThreads are dropped
// whenever the controller has refreshed since they were fetched (dropStaleThreads).

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class MailController;
class MailThreads;

namespace mail_list {

// One focus tab of the Inbox: its bucket ("focused", "other") and its text ("Focused · 3").
struct BucketTab {
    QString bucket;
    QString text;
};
// The Focused and Other tabs, or none when the page's buckets do not apply.
std::vector<BucketTab> bucketTabs(const Json &page);
// The line under an incomplete search, or an empty text.
QString searchNotice(const Json &page);
// The day label of a group of rows (Today, Yesterday, a weekday, "Jan 5", "Jan 5, 2024", Earlier).
QString dayLabel(const QString &isoTime, const QDateTime &now);
QString dayLabel(const std::optional<QDateTime> &localTime, const QDateTime &now);
// The date of a row: the time of day today, else month and day; empty when it does not parse.
QString rowDate(const QString &isoTime, const QDateTime &now);
QString rowDate(const std::optional<QDateTime> &localTime, const QDateTime &now);
// A text drawn inside a row: on one line, without control characters, in a bidi isolate so that
// right-to-left or override characters stay inside its own column.
QString isolated(const QString &text);

} // namespace mail_list

class MailListModel : public KeyedListModel {
    Q_OBJECT
public:
    enum class Kind { DayLabel, Message, ThreadChild, ThreadLoading, LoadMore, Draft, Outbox, LocalOutbox };

    enum Role {
        KindRole = Qt::UserRole + 1, // int (Kind)
        IdRole,                      // qint64: the record's "id" (0 for labels and rows without one)
        SenderRole,                  // "from_name", else "from_email"
        SubjectRole,                 // the subject, or "(No subject)"
        SnippetRole,                 // the snippet, or "Message not downloaded yet"
        DateRole,                    // mail_list::rowDate of "date"
        UnseenRole,                  // bool
        FlaggedRole,                 // bool
        AttachmentRole,              // bool
        ThreadCountRole,             // int: messages of a collapsed conversation (1 when none)
        ExpandedRole,                // bool: the conversation is expanded
        PlaceRole,                   // mailbox address · folder name, or empty
        ActiveRole,                  // bool: open in the reader (or the open outbox entry)
        CheckedRole,                 // bool: selected
        SubtitleRole,                // drafts and outbox rows: recipients, line break, state
        FailedRole,                  // bool: an outbox entry whose sending failed
    };
    // Qt::DisplayRole: the subject (messages, drafts, outbox), the label, or "Load more".
    // Qt::AccessibleTextRole: one sentence naming the row for assistive technology.

    MailListModel(MailController &mail, MailThreads &threads, QObject *parent = nullptr);
    ~MailListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The record of a row (message, draft or outbox map); an empty map for labels and the rest.
    const Json &record(int row) const;
    Kind kind(int row) const;
    // The row of a key ("m:42"); -1 when not listed.
    int rowOf(const QString &key) const;
    // The rows that records of the view stand in (without labels, children and the rest).
    int recordCount() const { return _records; }

    // Conversations fold into their first message, with a toggle (the desktop layout).
    void setThreaded(bool threaded);
    bool threaded() const { return _threaded; }
    // The server outbox entry open in the outbox reader: its row is the active one.
    void setOpenOutbox(std::optional<int64_t> entryId);
    // Drafts and outbox views keep only the rows whose subject and recipients hold the text.
    void setFilterText(const QString &text);
    // Where "today" is; the system clock unless set.
    void setClock(std::function<QDateTime()> now);

    // Reads the controller's state again (the model also does so on every change it notifies).
    void rebuild();

    // Expands the message's conversation, or collapses it.
    void toggleThread(const Json &message);
    // Schedules the fetch of a conversation that is not cached, once per key, after this turn.
    void ensureThread(int64_t mailboxId, const QString &threadId);
    // Forgets the cached conversations when the controller has refreshed since they were fetched.
    void dropStaleThreads();
    bool isExpanded(const QString &threadKey) const { return _expanded.contains(threadKey); }
    bool isLoadingThread(const QString &threadKey) const { return _loadingThreads.contains(threadKey); }

    // The size a collapsed conversation shows: the matches on the loaded pages in search results,
    // else the server's "thread_count".
    int threadSize(const Json &message, const QHash<QString, int> &counts) const;

Q_SIGNALS:
    // A conversation could not be fetched; it collapsed again.
    void threadFailed(const QString &error);

private:
    struct Row {
        QString key;
        Kind kind = Kind::Message;
        Json record;
        QString label;
        int threadCount = 1;
        bool expanded = false;
        bool active = false;
        bool checked = false;
        // The shown texts, made once per record.
        QString sender;
        QString subject;
        QString snippet;
        QString date;
        QString place;
        QString subtitle;
        // When the record arrived (its day label), parsed once per record.
        std::optional<QDateTime> when;
    };
    // One row of the list being built: the record stays where the controller holds it.
    struct Entry {
        QString key;
        Kind kind = Kind::Message;
        const Json *record = nullptr;
        QString label;
        int threadCount = 1;
        bool expanded = false;
        bool active = false;
        bool checked = false;
        std::optional<QDateTime> when;
    };

    std::vector<Entry> buildEntries(std::deque<Json> &owned);
    Row makeRow(const Entry &entry) const;
    void fillTexts(Row &row) const;
    void update(int position, Row fresh);
    void reindex();

    QPointer<MailController> _mail;
    MailThreads &_threads;
    std::function<QDateTime()> _clock;
    QDateTime _now; // read once per rebuild
    bool _threaded = false;
    std::optional<int64_t> _openOutbox;
    QString _filterText;
    QSet<QString> _expanded;
    QSet<QString> _loadingThreads;
    std::optional<QDateTime> _threadsSeenAt;
    std::vector<Row> _rows;
    QHash<QString, int> _index;
    int _records = 0;
    bool _scheduled = false;
};
