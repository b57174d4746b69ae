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
        {"settings", {{"calls", {{"available", false}}}, {"files", {{"max_upload_mb", 100}}}}},
        {"gates", Json::array()},
    };
    return Json::array({{{"username", "demo"}, {"me", std::move(demoMe)}}});
}

} // namespace seed
