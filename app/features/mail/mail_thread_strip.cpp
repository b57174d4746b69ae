/*
 * Lists the messages of one conversation as rows and hands the chosen message to a callback. The
 * rows are built once, in the constructor, in the order of the stored messages; a row's index is
 * therefore also its message's index, and openRow() relies on that when it turns a click into a
 * message.
 */
#include "features/mail/mail_thread_strip.h"

#include "core/base/api.h"
#include "core/mail/mail_list_model.h"
#include "ui/theme.h"

#include <QDateTime>
#include <QListWidget>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Text that does not parse as a time gives an empty string, and the caller then leaves the date
// out of the row. The locale is fixed, so month names and AM/PM don't follow the system's
// language; a local time of 14:07 reads 2:07 PM.
QString fullDate(const QString &text) {
    const std::optional<QDateTime> time = api::isoTime(text);
    if (!time) return {};
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(time->toLocalTime(), QStringLiteral("d MMM yyyy, h:mm AP"));
}

} // namespace

MailThreadStrip::MailThreadStrip(Json messages, int64_t currentId, std::function<void(const Json &)> onOpen,
                                 QWidget *parent)
    : QWidget(parent), _messages(api::rows(messages)), _currentId(currentId), _onOpen(std::move(onOpen)),
      _list(new QListWidget(this)) {
    setObjectName(QStringLiteral("mailThreadStrip"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_list);
    _list->setAccessibleName(QStringLiteral("Conversation"));
    _list->setFrameShape(QFrame::NoFrame);
    // With nothing to choose from, the list stays empty and its signals unconnected.
    if (_messages.size() < 2) {
        hide();
        return;
    }
    int height = 0;
    for (const Json &message : _messages) {
        const JsonValues values(message);
        QString sender = values.text("from_name");
        // Senders without a name are shown by their address.
        if (sender.isEmpty()) sender = values.text("from_email");
        QStringList parts{mail_list::isolated(sender)};
        if (!values.text("folder_name").isEmpty()) parts << mail_list::isolated(values.text("folder_name"));
        const QString date = fullDate(values.text("date"));
        if (!date.isEmpty()) parts << date;
        const bool current = values.number("id") == _currentId;
        auto *item = new QListWidgetItem((values.flag("is_seen") ? QString() : QStringLiteral("● ")) +
                                         parts.join(QStringLiteral(" · ")), _list);
        item->setData(Qt::UserRole, QString(QStringLiteral("thread-strip-") + values.text("id")));
        // The spoken text replaces the dot and the colour with words, for example "Ann, Inbox,
        // unread, open".
        item->setData(Qt::AccessibleTextRole, parts.join(QStringLiteral(", ")) +
                                                  (values.flag("is_seen") ? QString() : QStringLiteral(", unread")) +
                                                  (current ? QStringLiteral(", open") : QString()));
        QFont font = _list->font();
        font.setWeight(current ? QFont::DemiBold : QFont::Normal);
        item->setFont(font);
        if (current) item->setForeground(QColor::fromRgba(theme::kBrand));
        height += 28;
        item->setSizeHint(QSize(0, 28));
    }
    // Each row takes 28 px and the frame 4 more. Three messages give 3 * 28 + 4 = 88; seven would
    // need 200 and are held at kMaxHeight, where the list scrolls.
    setFixedHeight(std::min(height + 4, kMaxHeight));
    // Activation brings in the keyboard; the click below makes a single mouse click enough.
    connect(_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { openRow(_list->row(item)); });
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { openRow(_list->row(item)); });
}

// A row outside the messages is ignored, including the -1 the list gives for an item it doesn't
// hold.
void MailThreadStrip::openRow(int row) {
    if (row < 0 || row >= int(_messages.size())) return;
    const Json &message = _messages[size_t(row)];
    if (JsonValues(message).number("id") == _currentId) return;
    if (_onOpen) _onOpen(message);
}
