#pragma once
// Who reacted to a message: the panel with a tab for everyone ("All " and the total) and one per
// emoji, listing each person once with the emoji they chose; the dialog that shows it for the
// message's "Who reacted" action; and the shared load behind a message's reaction pills, which
// asks the server once for all its pills within 30 s and forgets a failed request at once.
//
//     co_await message_reactions::showMessageReactions(this, session, messageId);

#include "core/base/json.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Clock;
class IconButton;
class JsonRowsModel;
class QLabel;
class QHBoxLayout;
class QPushButton;
class RowListView;
class Session;

namespace message_reactions {

inline constexpr auto kLoadFailed = "Couldn’t load reactions.";
inline constexpr qint64 kSharedLoadMs = 30000;

struct Tab {
    QString label;                // "All 3", "👍 2"
    std::optional<QString> value; // none for All, else the emoji text
};
// The tabs of a reply: All with the sum of the counts, then one per entry in reply order.
std::vector<Tab> tabs(const Json &reply);

struct Person {
    Json user;
    QStringList emoji;
};
// The people of the reply (only those of the selected emoji when one is given), each once, in the
// order first seen; a person is known by an id of 1 or more, else by name.
std::vector<Person> people(const Json &reply, const std::optional<QString> &selected);

using Loader = std::function<QCoro::Task<Json>()>;
// One request for the details.
QCoro::Task<Json> reactionsDetailsOf(QPointer<Session> session, int64_t messageId);

// Opens the panel in a dialog (360 wide); completes when it closes. Without a loader, each load
// is a fresh request.
QCoro::Task<> showMessageReactions(QWidget *context, Session &session, int64_t messageId,
                                   std::optional<QString> emoji = std::nullopt, Loader load = {});

} // namespace message_reactions

// The details of the messages' reactions, shared by the pills of a pane: for each message, one
// request serves every pill that asks within 30 s, also after pills of other messages asked in
// between; a failed request is forgotten at once; new reactions (another revision) start afresh.
// The most recently asked messages are kept (kMessages).
class SharedReactionDetails : public QObject {
    Q_OBJECT
public:
    static constexpr int kMessages = 64;

    SharedReactionDetails(Session &session, Clock &clock, QObject *parent = nullptr);

    // The details of the message whose reactions read as the revision (their JSON text) now.
    QCoro::Task<Json> load(int64_t messageId, const QString &revision);
    message_reactions::Loader loader(int64_t messageId, const QString &revision);
    // The names of the people who reacted with the emoji, once a load of the message's current
    // revision answered; empty before.
    QStringList reactors(int64_t messageId, const QString &emoji) const;

private:
    struct Cached;
    struct Entry {
        QString revision;
        std::shared_ptr<Cached> cached;
        std::optional<Json> answered; // the last reply for this revision
        quint64 used = 0;
    };
    // Keeps the reply of the load for reactors() once it answers.
    QCoro::Task<> keepAnswer(std::weak_ptr<Cached> weak, int64_t messageId, QString revision);
    Entry &entry(int64_t messageId, const QString &revision);
    QPointer<Session> _session;
    Clock &_clock;
    QHash<int64_t, Entry> _entries;
    quint64 _uses = 0;
};

// The panel itself: the header with "Reactions" and a close button, then the tabs and the people,
// "Couldn’t load reactions." with "Try again", or a spinner while the first load runs. Each person's
// row shows their avatar; with a session, resting on the avatar shows the person card and a click
// or Enter opens the profile.
class ReactionPanel : public QWidget {
    Q_OBJECT
public:
    ReactionPanel(message_reactions::Loader loader, std::optional<QString> emoji, QString revision,
                  std::function<void()> onClose, QWidget *parent = nullptr, Session *session = nullptr);

    // A new revision (the message's reactions changed) loads again.
    void setRevision(const QString &revision);
    void selectTab(const std::optional<QString> &value);
    void retry();

    // What is shown, for tests and assistive technology.
    QStringList tabLabels() const;
    std::optional<QString> selected() const { return _selected; }
    QStringList rows() const;
    QString message() const;
    bool loading() const { return _loading; }
    IconButton *closeButton() const { return _close; }
    QPushButton *retryButton() const { return _retry; }
    RowListView *list() const { return _list; }
    JsonRowsModel *people() const { return _people; }

Q_SIGNALS:
    void shown();

private:
    QCoro::Task<> run();
    void showReply();

    message_reactions::Loader _loader;
    std::optional<QString> _selected;
    QString _revision;
    std::function<void()> _onClose;
    std::optional<Json> _reply;
    bool _loading = false;
    bool _failed = false;
    quint64 _generation = 0;

    IconButton *_close;
    QWidget *_tabs;
    QHBoxLayout *_tabRow;
    JsonRowsModel *_people;
    RowListView *_list;
    QLabel *_message;
    QPushButton *_retry;
    QWidget *_spinner;
};
