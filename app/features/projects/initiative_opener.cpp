/*
 * Shows an initiative in a modal and hands a project picked inside it back to the caller. The pick
 * is stored in a shared slot and the modal is popped; openProject runs only after the modal's
 * await has finished.
 */
#include "features/projects/initiative_opener.h"

#include "features/projects/initiative_screen.h"
#include "ui/navigation.h"
#include "ui/navigator.h"

#include <QPointer>
#include <memory>
#include <optional>

namespace initiatives {

QCoro::Task<> openInitiative(QWidget *context, Session &session, int64_t initiativeId, std::function<void(int64_t)> openProject) {
    // The project chosen inside, taken once the modal has closed.
    auto chosen = std::make_shared<std::optional<int64_t>>();
    Session *account = &session;
    const std::function<QWidget *()> builder = [account, initiativeId, chosen]() -> QWidget * {
        // Filled in after construction, since the callback needs the very screen being built. The
        // QPointer skips the pop if that screen is gone.
        auto shown = std::make_shared<QPointer<QWidget>>();
        auto *screen = new InitiativeScreen(*account, initiativeId, [chosen, shown](int64_t projectId) {
            *chosen = projectId;
            if (*shown) {
                if (Navigator *navigator = Navigator::of(*shown)) navigator->pop();
            }
        });
        *shown = screen;
        return screen;
    };
    navigation::ModalOptions size{.width = kModalWidth, .height = kModalHeight};
    co_await navigation::showOrvelModalAny(context, builder, size);
    if (*chosen && openProject) openProject(**chosen);
}

} // namespace initiatives
