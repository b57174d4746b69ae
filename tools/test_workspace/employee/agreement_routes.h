#pragma once
// The agreements issued to the employee for signature, in the local test workspace.
//
// demo has kCount agreements, 1 the oldest, listed newest first, every third one (and agreement
// kWithImages) awaiting a signature. Agreement kWithImages is the one a warning waits on: its body
// holds a relative link, an image of the workspace (served with the token), an image from outside
// and a file: image, none of which the client may load but the first. With
// ORVEL_TEST_WORKSPACE_LARGE (--large) demo has kLargeCount more, older ones from kLargeFirst on,
// and agreement kLargeBody with a body of about 1 MB. Other users have none.
//
// - GET "/api/v1/me/agreements?page=N" answers {"agreements": [{"id", "title", "version",
//   "can_sign", "signed_at", "issued_at"}], "has_more"}, kPageSize a page (page 1 when N is no
//   number of at least 1).
// - GET "/api/v1/me/agreements/<id>" answers {"agreement": {"id", "revision", "body_html", "title",
//   "version", "issued_at", "can_sign", "signed_name", "signed_at"}}; 404 for one the user was not
//   issued.
// - GET "/api/v1/me/agreements/<id>/images/<name>" answers the body's image with the token only.
// - POST "/api/v1/me/agreements/<id>/sign" with {"typed_name", "accepted": true, "revision"} and
//   an Idempotency-Key records the trimmed name and the time and answers the signed {"agreement"}.
//   409 when already signed or "revision" is not the current one, 422 for a name under 2 or over
//   255 characters or "accepted" that is not true. A key sent again gets its first reply, and the
//   fault "employee-drop-reply" signs and drops the reply.

#include <QString>
#include <cstdint>

class FakeWorkspaceServer;
class TestWorkspace;

namespace agreement_routes {

inline constexpr int64_t kCount = 30;
inline constexpr int64_t kWithImages = 4;
inline constexpr int kPageSize = 20;
inline constexpr int64_t kLargeFirst = 100001;
inline constexpr int kLargeCount = 10000;
inline constexpr int64_t kLargeBody = 200000;
// The workspace image in agreement kWithImages, and the two it must not load.
inline constexpr auto kImagePath = "/api/v1/me/agreements/4/images/seal.png";
inline constexpr auto kOutsideImage = "https://images.example.invalid/x.png";
inline constexpr auto kFileImage = "file:///etc/hostname";

void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large = false);

} // namespace agreement_routes
