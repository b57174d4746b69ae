/*
 * Forwards each dialog request to the function installed for it, held in one process-wide pair,
 * and answers with an already finished task when that function is empty.
 */
#include "core/calls/call_dialogs.h"

namespace call_dialogs {

namespace {

struct Installed {
    Choose choose;
    ShowText showText;
};

Installed &installed() {
    static Installed dialogs;
    return dialogs;
}

QCoro::Task<std::optional<int>> noChoice() { co_return std::nullopt; }
QCoro::Task<> noText() { co_return; }

} // namespace

void install(Choose choose, ShowText showText) {
    // Both functions are replaced together, so passing an empty one puts that dialog back on its
    // fallback.
    installed().choose = std::move(choose);
    installed().showText = std::move(showText);
}

QCoro::Task<std::optional<int>> choose(QWidget *context, QString title, QStringList entries) {
    const Choose &chooser = installed().choose;
    return chooser ? chooser(context, std::move(title), std::move(entries)) : noChoice();
}

QCoro::Task<> showText(QWidget *context, QString title, QString text) {
    const ShowText &viewer = installed().showText;
    return viewer ? viewer(context, std::move(title), std::move(text)) : noText();
}

} // namespace call_dialogs
