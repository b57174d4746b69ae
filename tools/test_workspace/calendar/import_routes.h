#pragma once
// The import of calendar files in the local test workspace. The preview parses the file with
// libical, lists its events in the range (a series expanded into its occurrences there; times
// without a zone read in the zone given), marks as duplicates the events already in the calendar
// (by UID, and for an occurrence by UID and start), and hands out a review token. The import adds
// the selected events of that preview to the calendar, once per token, and answers "imported" and
// "skipped" (the duplicates). The seeded "Roadmap draft" carries the UID "roadmap-draft@orvel.test".

#include "calendar_state.h"

#include <QDateTime>
#include <functional>
#include <memory>

class FakeWorkspaceServer;
class TestWorkspace;

namespace import_routes {

inline constexpr auto kSeededUid = "roadmap-draft@orvel.test";
// A series yields at most this many occurrences.
inline constexpr int kMaxOccurrences = 10000;

// The preview of a file: its events in [from, through] of the zone (whole days), in file order,
// plus the warnings. Exposed for the workspace's own tests.
struct Preview {
    Json events = Json::array();
    Json warnings = Json::array();
    bool readable = true;
};
Preview parse(const QByteArray &content, QDate from, QDate through, const QString &timezone);

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<calendar_routes::State> state,
             std::function<QDateTime()> now = {});

} // namespace import_routes
