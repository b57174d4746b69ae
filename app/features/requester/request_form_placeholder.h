#pragma once
// What opens in place of the request form, which this version does not have yet: the page bar
// (the request's number, or "New request") over an empty state saying so. It never pretends to
// save anything.

#include "core/base/json.h"
#include "core/requester/requester_area.h"

#include <QWidget>
#include <optional>

class RequestFormPlaceholder : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kTitle = "The request form comes in a later version";

    RequestFormPlaceholder(RequesterArea area, std::optional<Json> request, QWidget *parent = nullptr);
};
