#pragma once
// The text field that follows a value: it shows one JSON value as text (null as empty, 3 as "3"),
// reports the whole text after each edit the user makes, and takes a value changed from outside
// (a restored draft, a reload). Set again with the value it already shows, it touches nothing, so a
// form that redraws after every keystroke keeps the cursor and the selection.
//
//     auto *amount = new RequestInput({.label = "Amount", .value = recipient["amount"],
//                                      .onChanged = [](const QString &text) { ... }});
//     amount->setValue(draft.values()["amount"]);   // after the draft changed

#include "core/base/json.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class OrvelInput;

class RequestInput : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString label = {};        // empty: no label
        QString hint = {};
        Json value = nullptr;
        bool enabled = true;
        bool required = false;
        bool multiline = false;    // up to 4 lines
        int lines = 0;             // a fixed number of lines instead (0: as multiline says)
        int maxLines = 0;          // grows up to this many lines instead (0: as above)
        std::optional<int> maxLength = std::nullopt;
        bool counter = false;      // the character counter (with maxLength)
        bool sentences = true;     // sentence capitalisation
        QWidget *suffix = nullptr; // a control at the end of the field (which it takes)
        std::function<void(const QString &text)> onChanged = {};
    };

    explicit RequestInput(Options options, QWidget *parent = nullptr);

    // Shows the value's text unless the field already shows exactly that text; a new text puts the
    // cursor at its end.
    void setValue(const Json &value);
    void setEnabled(bool enabled);
    QString text() const;
    OrvelInput *input() const { return _input; }

    // A value's text in the field: null "", a text itself, a number its digits.
    static QString textOf(const Json &value);

Q_SIGNALS:
    // An edit by the user (never a setValue), with the whole text.
    void edited(const QString &text);

private:
    OrvelInput *_input;
    std::function<void(const QString &)> _onChanged;
    bool _setting = false;
};
