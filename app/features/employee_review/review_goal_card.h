#pragma once
// The card of one goal of the appraisal: its title and description, "Your progress" as a select
// over the record's goal statuses, and "Your comments". Built once per review record; setEntry()
// shows the model's {"self_status", "self_comment"} of the goal, every change goes to the callback.

#include "core/base/json.h"

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>

class OrvelSelect;
class RequestInput;

class ReviewGoalCard : public QWidget {
    Q_OBJECT
public:
    // key: "self_status" or "self_comment".
    using Update = std::function<void(int64_t goalId, const QString &key, Json value)>;

    // statuses: the record's "goal_statuses" (a value that is not a list offers none).
    ReviewGoalCard(const Json &goal, const Json &statuses, Update update, QWidget *parent = nullptr);

    int64_t goalId() const { return _goalId; }
    void setEntry(const Json &entry);
    void setEditable(bool editable);
    OrvelSelect *status() const { return _status; }
    RequestInput *comment() const { return _comment; }

private:
    int64_t _goalId;
    QStringList _statuses;
    OrvelSelect *_status;
    RequestInput *_comment;
    bool _setting = false;
};
