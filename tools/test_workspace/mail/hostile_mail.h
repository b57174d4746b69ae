#pragma once
// Messages whose bodies, links and names try what a hostile sender would: a meta refresh, a form,
// an inner frame, a new window, script and file links, a ping, a stylesheet, a font and pictures
// from another server (the "remote" one, a second loopback port that counts every hit), a body that
// redirects, one of 1 MB, one the server could not render, bodies on another origin or unsigned,
// an expired address, and attachment names with "../" and a right-to-left override. Each is a full
// message record of the demo user's first mailbox; the body pages are made by bodyPage.

#include "core/base/json.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace hostile_mail {

inline constexpr int64_t kMetaRefresh = 9001;
inline constexpr int64_t kForm = 9002;
inline constexpr int64_t kFrame = 9003;
inline constexpr int64_t kNewWindow = 9004;
inline constexpr int64_t kScriptLinks = 9005;
inline constexpr int64_t kPing = 9006;
inline constexpr int64_t kRemoteContent = 9007;
inline constexpr int64_t kLarge = 9008;
inline constexpr int64_t kBodyError = 9009;
inline constexpr int64_t kHostileNames = 9010;
inline constexpr int64_t kExpired = 9011;
inline constexpr int64_t kRedirect = 9012;
inline constexpr int64_t kOtherOrigin = 9013;
inline constexpr int64_t kUnsigned = 9014;
inline constexpr int64_t kLinks = 9015;
inline constexpr int64_t kFirst = kMetaRefresh;
inline constexpr int64_t kLast = kLinks;

// The message's record without its body addresses; none for an id outside the range.
std::optional<Json> message(int64_t id);
// The body page's HTML; remote is the other server's address ("http://127.0.0.1:<port>").
// Hidden images leave out <img> elements only, as a server that strips pictures would: the
// stylesheet, the font, pictures in CSS and pings stay in the page.
QByteArray bodyPage(int64_t id, bool images, const QString &remote);
// The HTML of a seeded message's body text.
QByteArray textPage(const QString &subject, const QString &text);

} // namespace hostile_mail
