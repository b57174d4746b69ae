#include "seed.h"

namespace seed {

Json users() {
    Json demoMe = {
        {"user",
         {{"id", 1},
          {"name", "Demo User"},
          {"username", "demo"},
          {"email", "demo@example.test"}}},
        {"workspace_id", 1},
        {"brand", kBrand},
        // No "realtime" entry: the client serves the account by polling until a realtime server is seeded.
        {"settings",
         {{"calls", {{"available", true}}}, {"files", {{"max_upload_mb", 100}}}, {"transcription", {{"available", true}}},
          {"translation", {{"available", true}}}}},
        // Everyone's files in the library; calendar meetings can be joined.
        {"gates", {"view-all-documents", "view-calendar"}},
    };
    // A second person of the same workspace, so two accounts of one workspace can be signed in side
    // by side; with modules and gates, so the launcher offers what they allow.
    Json samMe = {
        {"user",
         {{"id", 2},
          {"name", "Sam Rivera"},
          {"username", "sam"},
          {"email", "sam@example.test"}}},
        {"workspace_id", 1},
        {"brand", kBrand},
        {"settings", {{"calls", {{"available", true}}}, {"files", {{"max_upload_mb", 100}}}}},
        // The calendar too, to answer demo's invitations.
        {"modules", {"chat", "mail", "approvals", "my.leave", "my.payslips", "my.expenses", "meetings", "projects"}},
        {"gates", {"view-leave-self", "view-my-payslips", "view-calendar"}},
    };
    return Json::array({{{"username", "demo"}, {"me", std::move(demoMe)}}, {{"username", "sam"}, {"me", std::move(samMe)}}});
}

} // namespace seed
