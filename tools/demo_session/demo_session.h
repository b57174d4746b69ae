#pragma once
// The developer programs' one way onto a running workspace: sign in with a user name and password
// and open a session over the preferences in the application's config folder (test mode keeps it
// apart from a real client's).

#include <QCommandLineOption>
#include <QCommandLineParser>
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

// The workspace address, user name and password every developer program takes (the local test
// workspace and demo by default); made before the parser processes the command line.
class SignInOptions {
public:
    explicit SignInOptions(QCommandLineParser &parser);
    QString workspace() const { return _parser.value(_workspace); }
    QString user() const { return _parser.value(_user); }
    QString password() const { return _parser.value(_password); }

private:
    QCommandLineParser &_parser;
    QCommandLineOption _workspace;
    QCommandLineOption _user;
    QCommandLineOption _password;
};

} // namespace demo_session
