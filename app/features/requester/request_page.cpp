/*
 * Chooses between modal and pushed page from the layout at the moment of the call, then waits on
 * that choice.
 */
#include "features/requester/request_page.h"

#include "ui/navigator.h"
#include "ui/theme.h"

namespace requester {

QCoro::Task<> showRequestPage(QWidget *context, std::function<QWidget *()> builder, navigation::ModalOptions size) {
    if (!context || !builder) co_return;
    if (theme::desktopLayout(context)) {
        co_await navigation::showOrvelModalAny(context, builder, size);
        co_return;
    }
    Navigator *root = Navigator::rootOf(context);
    // Checked before the builder runs, so no page is made without a navigator to take it.
    if (!root) co_return;
    co_await root->pushPage(builder());
}

} // namespace requester
