/*
 * Lays out a bar with a back button, a progress line and the caller's reader in one column. The
 * back button pops the navigator the page sits in. A change notice from the mail controller reruns
 * showState, which shows the progress line while the controller is busy.
 */
#include "features/mail/mail_outbox_page.h"

#include "core/mail/mail_controller.h"
#include "features/mail/mail_outbox_reader.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QProgressBar>
#include <QVBoxLayout>

const QString MailOutboxPage::kRouteName = QStringLiteral("/mail/outbox");

MailOutboxPage::MailOutboxPage(MailController &mail, OutboxReader *reader, QWidget *parent)
    : QWidget(parent), _mail(&mail), _reader(reader) {
    setObjectName(kRouteName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _back = new IconButton(theme::of(this).backGlyph, QStringLiteral("Back to Outbox"));
    _back->setObjectName(QStringLiteral("mailOutboxBack"));
    connect(_back, &QAbstractButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this)) navigator->pop();
    });
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Outbox"), {.leading = _back}));
    _progress = busyLine(this);
    _progress->setObjectName(QStringLiteral("mailOutboxProgress"));
    _progress->setAccessibleName(QStringLiteral("Working"));
    column->addWidget(_progress);
    _reader->setParent(this);
    column->addWidget(_reader, 1);
    // The signal tells only of later changes, so showState also runs once by hand for a change
    // already under way.
    connect(&mail, &Notifier::changed, this, &MailOutboxPage::showState);
    showState();
}

// Focus goes to the back button only if nothing inside the page has taken it before.
void MailOutboxPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Nothing here is typed into: the way back is where the keyboard starts.
    if (!focusWidget()) _back->setFocus(Qt::OtherFocusReason);
}

void MailOutboxPage::showState() { _progress->setVisible(_mail && _mail->busy()); }
