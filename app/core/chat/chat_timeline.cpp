#include "core/chat/chat_timeline.h"

#include "core/account/refresh.h"
#include "core/base/api.h"
#include "core/chat/chat_attention.h"
#include "core/chat/message_model.h"

ChatTimeline::ChatTimeline(bool thread, std::function<Json()> user, QObject *parent)
    : QObject(parent), _thread(thread), _user(std::move(user)), _model(new MessageModel(this)),
      _extra(json::share(Json::array())) {}

void ChatTimeline::setSource(Resource *messages) {
    _source = messages;
}

SharedJson ChatTimeline::all() {
    static const SharedJson empty = json::share(Json::array());
    if (!_source) return empty;
    const SharedJson &data = _source->data();
    if (!data) return _source->error().isEmpty() ? _extra : empty;
    if (_memo.valid && _memo.data == data && _memo.extra == _extra && _memo.overrides == _overrides) return _memo.result;

    Json base = Json::array();
    const JsonValues values(*data);
    if (_thread) {
        const Json parent = values.obj("parent");
        if (!parent.empty()) base.push_back(parent);
        for (Json &reply : values.list("replies")) base.push_back(std::move(reply));
    } else {
        base = values.list("messages");
    }
    Json merged = api::mergeMessages(*_extra, base);
    if (!_overrides.isEmpty()) {
        for (Json &message : merged) {
            const auto found = _overrides.constFind(JsonValues(message).number("id"));
            if (found != _overrides.constEnd()) message = *found;
        }
    }
    SharedJson result = json::share(std::move(merged));
    // Pages beside the document are joined to the whole list (a page and every message loaded
    // before it), so the merged list is what they hold, with the document's newer copies: it takes
    // their place and each message is kept once, not once in the pages and again in the list.
    if (!_extra->empty() && _overrides.isEmpty()) _extra = result;
    _memo = {data, _extra, _overrides, result, true};
    return _memo.result;
}

SharedJson ChatTimeline::shown() {
    const SharedJson loaded = all();
    if (_shown && _shownFrom == loaded && _shownQueued == _queued) return _shown;
    // Without a pending row to add, the shown list is the loaded one itself, not a copy of it.
    Json shown = _queued.empty() ? Json() : chat_attention::optimisticMessages(*loaded, _queued, _user ? _user() : Json::object());
    _shown = shown.is_array() && shown.size() > loaded->size() ? json::share(std::move(shown)) : loaded;
    _shownFrom = loaded;
    _shownQueued = _queued;
    return _shown;
}

void ChatTimeline::setExtra(Json messages) {
    _extra = json::share(std::move(messages));
}

void ChatTimeline::setQueued(Json entries) {
    _queued = std::move(entries);
}

void ChatTimeline::setOverride(int64_t id, Json message) {
    _overrides.insert(id, std::move(message));
}

bool ChatTimeline::clearOverride(int64_t id) {
    return _overrides.remove(id) > 0;
}

bool ChatTimeline::update() {
    const SharedJson list = shown();
    if (list == _modelList) return false;
    _modelList = list;
    _model->setMessages(list);
    Q_EMIT messagesChanged();
    return true;
}
