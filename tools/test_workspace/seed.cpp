#include "seed.h"

#include "route_modules.h"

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
        // The module folders grant the rest (everyone's files in the library, calendar meetings).
        {"gates", Json::array()},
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
        // The applications of modules not built yet; the module folders grant the rest (chat, mail,
        // approvals, meetings, projects, the calendar to answer demo's invitations, payslips, shifts,
        // attendance and leave).
        {"modules", {"my.expenses"}},
        {"gates", Json::array()},
    };
    Json users = Json::array({{{"username", "demo"}, {"me", std::move(demoMe)}}, {{"username", "sam"}, {"me", std::move(samMe)}}});
    for (const RouteModule &module : route_modules::found()) {
        for (const SeededGrant &grant : module.grants) {
            for (Json &user : users) {
                if (user["username"] != grant.username.toStdString()) continue;
                Json &me = user["me"];
                // A user without a "modules" list has every module already.
                if (me.contains("modules")) {
                    for (const QString &name : grant.modules) me["modules"].push_back(name.toStdString());
                }
                for (const QString &gate : grant.gates) me["gates"].push_back(gate.toStdString());
            }
        }
    }
    return users;
}

} // namespace seed
