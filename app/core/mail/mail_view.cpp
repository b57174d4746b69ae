#include "core/mail/mail_view.h"

#include "core/account/session.h"

#include <memory>

namespace {

class MailViewPart final : public SessionComponent {
public:
    OwnerTests<> views;
    std::optional<bool> foldersVisible;
};

MailViewPart &mailViewOf(Session &session) {
    if (auto *found = session.components().find<MailViewPart>(mail::kViewComponent)) return *found;
    return static_cast<MailViewPart &>(
        session.components().install(mail::kViewComponent, std::make_unique<MailViewPart>()));
}

} // namespace

namespace mail {

void setView(Session &session, QObject *owner, ViewTest test) {
    mailViewOf(session).views.set(owner, std::move(test));
}

bool visible(Session &session) {
    const auto *found = session.components().find<MailViewPart>(kViewComponent);
    return found && found->views.any();
}

std::optional<bool> &foldersVisible(Session &session) {
    return mailViewOf(session).foldersVisible;
}

} // namespace mail
