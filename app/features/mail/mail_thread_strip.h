#pragma once
// The conversation above the reader: one row per message of the open message's conversation (an
// unread dot, the sender, semibold for the open one, the folder and the date), at most 190 px tall
// and scrolling beyond. Choosing another row opens that message; the open one does nothing. A
// conversation of fewer than two messages shows nothing.

#include "core/base/json.h"

#include <QWidget>
#include <cstdint>
#include <functional>

class QListWidget;

class MailThreadStrip : public QWidget {
    Q_OBJECT
public:
    MailThreadStrip(Json messages, int64_t currentId, std::function<void(const Json &message)> onOpen,
                    QWidget *parent = nullptr);

    QListWidget *list() const { return _list; }
    static constexpr int kMaxHeight = 190;

private:
    void openRow(int row);

    Json _messages;
    int64_t _currentId;
    std::function<void(const Json &)> _onOpen;
    QListWidget *_list;
};
