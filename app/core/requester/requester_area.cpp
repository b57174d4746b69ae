/*
 * Maps each request area to its fixed texts through one lookup, textsOf(), from which the title,
 * application id, path segment and permission are all read. The server path is built from the
 * segment except for the profile area, and areaOfApp() runs the lookup backwards.
 */
#include "core/requester/requester_area.h"

#include "core/business_common/business.h"

namespace requester {

namespace {

// The pointers refer to string literals, which live as long as the program, so the struct can be
// returned by value.
struct AreaTexts {
    const char *title;
    const char *appId;
    const char *segment;
    const char *permission;
};

AreaTexts textsOf(RequesterArea area) {
    switch (area) {
    case RequesterArea::Increments:
        return {"Salary increments", "increments", "increment", "view-increment-requests-self"};
    case RequesterArea::Bonuses:
        return {"Bonuses", "bonuses", "bonus", "view-bonus-requests-self"};
    case RequesterArea::Manpower:
        return {"Manpower", "manpower", "manpower", "view-manpower-requests-self"};
    // Profile leaves the switch for the return below, which also serves any value outside the
    // enumeration.
    case RequesterArea::Profile:
        break;
    }
    return {"Profile changes", "info-changes", "profile", "view-info-change-requests-self"};
}

} // namespace

QString title(RequesterArea area) { return QString::fromUtf8(textsOf(area).title); }
QString appId(RequesterArea area) { return QString::fromLatin1(textsOf(area).appId); }
QString segment(RequesterArea area) { return QString::fromLatin1(textsOf(area).segment); }
QString permission(RequesterArea area) { return QString::fromLatin1(textsOf(area).permission); }

QString path(RequesterArea area) {
    if (area == RequesterArea::Profile) return QString::fromLatin1(kProfilePath);
    return QStringLiteral("/api/v1/me/requests/") + segment(area);
}

// The comparison is exact, so the singular "bonus" finds no area.
std::optional<RequesterArea> areaOfApp(const QString &id) {
    for (const RequesterArea area : kAreas) {
        if (appId(area) == id) return area;
    }
    return std::nullopt;
}

QString requesterStatus(const QString &status) {
    if (status == QLatin1String("completed")) return QStringLiteral("Completed");
    if (status == QLatin1String("reviewed")) return QStringLiteral("Reviewed");
    if (status == QLatin1String("withdrawn")) return QStringLiteral("Withdrawn");
    if (status == QLatin1String("pending_finalize")) return QStringLiteral("Awaiting HR");
    return business::businessStatus(status);
}

} // namespace requester
