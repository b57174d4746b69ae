/*
 * Builds small themed widgets for the people screens and offers two helpers with more logic:
 * finding the main window from any widget, and awaiting a dialog. The builders take colours and
 * text scale from the parent's theme at the time of the call, so a finished widget keeps those
 * values until someone sets new ones.
 */
#include "features/people/people_widgets.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "features/home/home_screen.h"
#include "ui/busy_line.h"
#include "ui/flow_layout.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

namespace people_widgets {

QProgressBar *thinProgress(QWidget *parent) {
    QProgressBar *bar = busyLine(parent, QStringLiteral("Loading"));
    bar->hide();
    return bar;
}

QLabel *label(const QString &text, qreal size, int weight, bool muted, QWidget *parent) {
    auto *shown = new QLabel(text, parent);
    shown->setWordWrap(true);
    shown->setTextFormat(Qt::PlainText);
    QFont font = shown->font();
    // A size of 0 keeps the font's own size; otherwise the size is scaled and rounded to whole
    // pixels, so 12 at a text scale of 1.5 gives 18.
    if (size > 0) font.setPixelSize(qRound(size * theme::textScale(parent)));
    font.setWeight(theme::qtWeight(weight));
    shown->setFont(font);
    if (muted) {
        QPalette palette = shown->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(theme::of(parent).colors.onSurfaceVariant));
        shown->setPalette(palette);
    }
    return shown;
}

QWidget *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(theme::of(parent).colors.outlineVariant));
    line->setPalette(palette);
    return line;
}

QWidget *chips(const QStringList &texts, qreal textSize, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *flow = new FlowLayout(row);
    const theme::Theme &look = theme::of(parent);
    for (const QString &text : texts) {
        auto *chip = label(text, textSize, 400, false, row);
        chip->setWordWrap(false);
        chip->setContentsMargins(8, 3, 8, 3);
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; }")
                                .arg(QColor::fromRgba(look.colors.surfaceContainerHighest).name()));
        flow->addWidget(chip);
    }
    return row;
}

QStringList listTexts(const Json &value) {
    QStringList texts;
    if (!value.is_array()) return texts;
    for (const Json &element : value) texts << QString::fromStdString(json::textForm(element));
    return texts;
}

bool openConversation(const QWidget *context, const Json &conversation) {
    HomeScreen *home = nullptr;
    // The climb does not end at a window, because a dialog's parentWidget() is its owner: from a
    // dialog it goes on to the window behind it. At each window passed, the children are searched
    // too, and the first main screen found wins.
    for (const QWidget *at = context; at && !home; at = at->parentWidget()) {
        if (auto *found = qobject_cast<HomeScreen *>(const_cast<QWidget *>(at))) home = found;
        else if (at->isWindow()) home = at->findChild<HomeScreen *>();
    }
    // Reached when the context is null or its chain of owners holds no main screen; the first
    // top-level window that contains one is used.
    if (!home) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if ((home = top->findChild<HomeScreen *>())) break;
        }
    }
    if (!home) return false;
    home->openChat(api::object(conversation));
    return true;
}

QCoro::Task<int> exec(QDialog *dialog) {
    async::Completer<int> result;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [result](int code) mutable { result.complete(code); });
    // Covers a dialog deleted without finishing, for instance together with its parent; the
    // awaiting caller would otherwise never resume. After a normal close, finished comes first
    // with the real code.
    QObject::connect(dialog, &QObject::destroyed, [result]() mutable { result.complete(QDialog::Rejected); });
    dialog->show();
    co_return co_await result.future();
}

} // namespace people_widgets

