#pragma once
// "Search this conversation": a dialog over the chat pane with one search field and the message
// hits of that conversation. Opening a hit closes the dialog with where it leads; closing it any
// other way gives none. The dialog's search ends with it.
//
//     if (auto to = co_await scoped_search::searchConversation(this, session, id)) jumpTo(*to);

#include "core/chat/chat_search.h"
#include "ui/confirm_dialog.h"

#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class ChatSearchResults;
class OrvelInput;
class QLabel;
class Session;

class ScopedSearchDialog : public OrvelDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 640;

    ScopedSearchDialog(QWidget *context, Session &session, int64_t conversationId);
    ~ScopedSearchDialog() override;

    OrvelInput *input() const { return _input; }
    ChatSearchResults *results() const { return _results; }
    QLabel *prompt() const { return _prompt; }
    const std::optional<ChatSearchDestination> &chosen() const { return _chosen; }
    // The height of the results box: 200 with an error or no hit, else 128 per hit (scaled with the
    // text) and 48 more, between 176 and 440.
    static int resultsHeight(bool errorOrEmpty, int hits, qreal textScale);

private:
    void update();

    ChatSearchController *_search;
    OrvelInput *_input;
    QLabel *_prompt;
    ChatSearchResults *_results;
    std::optional<ChatSearchDestination> _chosen;
};

namespace scoped_search {
QCoro::Task<std::optional<ChatSearchDestination>> searchConversation(QWidget *context, Session &session,
                                                                     int64_t conversationId);
} // namespace scoped_search
