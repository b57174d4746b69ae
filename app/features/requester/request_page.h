#pragma once
// How every request page opens: in the desktop layout as the application's modal of the given size,
// otherwise pushed as a full page on the window's root navigator (kept alive while covered).
// Completes once the page has closed.

#include "ui/navigation.h"

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace requester {

// The request form's size.
inline constexpr navigation::ModalOptions kFormSize{.width = 920, .height = 860};

QCoro::Task<> showRequestPage(QWidget *context, std::function<QWidget *()> builder, navigation::ModalOptions size = {});

} // namespace requester
