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
    _memo = {data, _extra, _overrides, json::share(std::move(merged)), true};
    return _memo.result;
}

SharedJson ChatTimeline::shown() {
    const SharedJson loaded = all();
    if (_shown && _shownFrom == loaded && _shownQueued == _queued) return _shown;
    const Json user = _user ? _user() : Json::object();
    _shown = json::share(chat_attention::optimisticMessages(*loaded, _queued, user));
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
    _model->setMessages(*list);
    Q_EMIT messagesChanged();
    return true;
}
