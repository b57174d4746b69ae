#include "login_screen.h"

#include "core/auth.h"

LoginScreen::LoginScreen(AuthController &auth, Options options, QWidget *parent)
    : QWidget(parent), _auth(auth), _options(std::move(options)) {
    setObjectName(QStringLiteral("loginScreen"));
}
