#pragma once
// The four areas in which an employee files requests about themselves: what the lists, the forms,
// the device drafts and notification routing need of each. The server paths are singular
// ("increment", "bonus") while the application ids are plural ("increments", "bonuses").

#include <QString>
#include <array>
#include <optional>

enum class RequesterArea { Increments, Bonuses, Manpower, Profile };

namespace requester {

inline constexpr std::array kAreas{RequesterArea::Increments, RequesterArea::Bonuses, RequesterArea::Manpower,
                                   RequesterArea::Profile};

// The profile area's one path: its list, its changes and their withdrawal live under it.
inline constexpr auto kProfilePath = "/api/v1/me/info-changes";

// Heading of the area's list and the fallback title of one of its requests.
QString title(RequesterArea area);
// The application that lists the area; notifications about its requests name it.
QString appId(RequesterArea area);
// The last part of the area's server path and the middle part of its device drafts' keys.
QString segment(RequesterArea area);
// The gate the account needs before the area is read or written.
QString permission(RequesterArea area);
// "/api/v1/me/info-changes" for the profile area, "/api/v1/me/requests/<segment>" for the others.
QString path(RequesterArea area);

// The area whose application id is the id, or none.
std::optional<RequesterArea> areaOfApp(const QString &appId);

// The label of a request's status: the request-only states first ("pending_finalize" is
// "Awaiting HR"), then the labels every business form shares.
QString requesterStatus(const QString &status);

} // namespace requester
