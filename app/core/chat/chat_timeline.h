#pragma once
// The one message list a chat pane shows, merged: the window's loaded document (a conversation's
// "messages", or a thread's parent and "replies"), the pages and delivered messages loaded beside
// it, locally changed copies by id, and a pending row per queued send-queue entry that no shown
// message answers. The merge is memoised on the identity of its inputs, and the model takes a new
// list only when the shown list is a new one: state beside the messages (read marks, mentions,
// paging flags, the write flag) never re-diffs the rows.
//
//     ChatTimeline timeline(/*thread=*/false, [&] { return session.user(); });
//     timeline.setSource(messagesDocument);   // the current window's document
//     timeline.setExtra(api::mergeMessages(page, *timeline.all()));
//     timeline.update();                      // messagesChanged() when the rows changed

#include "core/base/json.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

class MessageModel;
class Resource;

class ChatTimeline : public QObject {
    Q_OBJECT
public:
    // thread: the document holds a thread ("parent" and "replies"); user: the signed-in user's
    // record, the author of pending rows.
    ChatTimeline(bool thread, std::function<Json()> user, QObject *parent = nullptr);

    // The current window's messages document; none while there is none.
    void setSource(Resource *messages);

    // The loaded messages, extra() and the overrides merged by id. While the document has not
    // loaded: extra() alone, or nothing when it failed.
    SharedJson all();
    // all() followed by a pending message per queued entry that no shown message answers.
    SharedJson shown();
    // The rows the views show.
    MessageModel *model() const { return _model; }

    // Messages held beside the document: earlier and newer pages, delivered messages, the latest
    // feed's messages once a window reached them.
    const Json &extra() const { return *_extra; }
    void setExtra(Json messages);
    // The send queue's entries of this view.
    const Json &queued() const { return _queued; }
    void setQueued(Json entries);
    // Locally changed copies shown instead of the loaded messages until dropped.
    void setOverride(int64_t id, Json message);
    bool clearOverride(int64_t id);
    bool hasOverride(int64_t id) const { return _overrides.contains(id); }

    // The model takes the shown list when it is a new one; true when it did.
    bool update();

Q_SIGNALS:
    // The model took a new list.
    void messagesChanged();

private:
    struct Memo {
        SharedJson data;
        SharedJson extra;
        QMap<int64_t, Json> overrides;
        SharedJson result;
        bool valid = false;
    };

    bool _thread;
    std::function<Json()> _user;
    QPointer<Resource> _source;
    MessageModel *_model;
    SharedJson _extra;
    Json _queued = Json::array();
    QMap<int64_t, Json> _overrides;
    Memo _memo;
    // shown()'s inputs and result.
    SharedJson _shownFrom;
    Json _shownQueued;
    SharedJson _shown;
    // The list the model holds.
    SharedJson _modelList;
};
