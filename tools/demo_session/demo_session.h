#pragma once
// The developer programs' one way onto a running workspace: sign in with a user name and password
// and open a session over the preferences in the application's config folder (test mode keeps it
// apart from a real client's).

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class PreferencesStore;
class Session;

namespace demo_session {

struct SignedIn {
    std::shared_ptr<PreferencesStore> store;
    std::unique_ptr<Session> session;
};

// Fails as the sign-in or the user's record does; `deviceName` is what the workspace lists.
QCoro::Task<SignedIn> signIn(QString base, QString user, QString password, QString deviceName);

} // namespace demo_session
