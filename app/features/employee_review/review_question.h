#pragma once
// The control of one question of the self-review, chosen by its "type": a check box, a select, a
// multiple choice of chips, a rating scale (chips, or a text input past 21 values) with its bands,
// or a text input; the help text under it. Built once per review record; setAnswer() shows the
// model's answer (touching nothing when it already shows it, so typing keeps its cursor) and every
// change the user makes goes to the callback as the answer to store.

#include "core/base/json.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class OrvelSelect;
class QCheckBox;
class RequestInput;
class ReviewChip;

class ReviewQuestion : public QWidget {
    Q_OBJECT
public:
    using Answer = std::function<void(Json value)>;

    // scale: the record's "scale" map (rating questions only read it).
    ReviewQuestion(const Json &question, const Json &scale, Answer answer, QWidget *parent = nullptr);

    const QString &key() const { return _key; }
    const Json &question() const { return _question; }
    void setAnswer(const Json &answer);
    void setEditable(bool editable);
    // The control the keyboard focus goes to first.
    QWidget *focusTarget() const;

    // The rating scale's bounds: "min" and "max" read as whole numbers, 1 and 5 when they are not.
    static std::pair<int64_t, int64_t> scaleBounds(const Json &scale);
    // Whether the scale shows as chips: max not below min and at most 21 values.
    static bool chipScale(const Json &scale);

private:
    enum class Kind { Check, Select, Multi, Rating, Text };

    QString caption() const;
    void addHelp();
    void buildSelect();
    void buildMulti();
    void buildRating(const Json &scale);
    void buildText();

    Json _question;
    QString _key;
    Kind _kind = Kind::Text;
    Answer _answer;
    bool _setting = false;
    // The answer shown (a multiple choice adds to it and takes from it).
    Json _current;
    QCheckBox *_check = nullptr;
    OrvelSelect *_select = nullptr;
    RequestInput *_input = nullptr;
    // Multiple choice: one chip per option value; rating: one per whole number.
    QList<std::pair<Json, ReviewChip *>> _chips;
};
