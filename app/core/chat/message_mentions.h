#pragma once
// Mentions as a received message shows them, and what a tap on a link in a message may open.
//
// A body holds a mention as "@" and the person's name as typed; the server lists the people it
// mentions ("mention_people": "id", "name", optional "exact"). Only for display does each such
// mention become a Markdown link to "orvel-person://" and the person's id; code, existing links
// and web addresses stay as written. Names and bodies come from other users, so the link text is
// Markdown-escaped: a name can neither close the link nor start an image or another link.

#include "core/base/json.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

namespace message_mentions {

inline constexpr auto kPersonScheme = "orvel-person://";

// The body with every mention of a listed person turned into a link to that person.
QString messageWithMentions(const QString &body, const Json &people);

// Where a tapped link in a message leads: a person's profile, a web page, or nowhere.
struct LinkTarget {
    enum class Kind { none, person, web };
    Kind kind = Kind::none;
    int64_t personId = 0;
    QUrl url;
};
// "orvel-person://" and a whole number of at least 1 opens that profile; an http(s) address
// (resolved against the workspace, without user information: api::attachmentUri) opens in the
// browser; anything else (file:, custom schemes, malformed text) is dropped.
LinkTarget linkTarget(const QString &href, const QString &workspaceBase);

} // namespace message_mentions
