#pragma once
// A choice among a request form's options, drawn as the searchable select ("Search options"): the
// empty entry "Choose an option" first, then each option's "value" (as text) and "label". The field
// shows the given value when an option has it, else the empty entry. Choosing reports the value,
// or none for the empty entry; a select that is not enabled is disabled.

#include "core/base/json.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class OrvelSelect;

namespace request_select {
inline constexpr auto kNoChoice = "Choose an option";
} // namespace request_select

class RequestSelect : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(const std::optional<QString> &value)>;
    struct Options {
        QString label = {};                       // empty: none
        std::optional<QString> value = std::nullopt;
        Json options = Json::array();             // maps with "value" and "label"
        bool enabled = true;
        bool required = false;                    // " *" after the label
        Changed onChanged = {};
    };

    explicit RequestSelect(Options options, QWidget *parent = nullptr);

    OrvelSelect *select() const { return _select; }

private:
    OrvelSelect *_select;
};
