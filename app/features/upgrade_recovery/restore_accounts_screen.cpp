#include "restore_accounts_screen.h"

#include "core/auth.h"

RestoreAccountsScreen::RestoreAccountsScreen(AuthController &auth, QWidget *parent) : QWidget(parent), _auth(auth) {
    setObjectName(QStringLiteral("restoreAccountsScreen"));
}
