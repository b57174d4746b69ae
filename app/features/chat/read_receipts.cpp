/*
 * Shows which members of a conversation or thread have read a given message. The panel loads the
 * members through a Resource and, on each change, picks one of three views: spinner, failure or
 * content. The content splits the members by their read mark and rebuilds its count line and its
 * sectioned rows from that split. showReadStatus() puts the panel into a dialog and completes when
 * that closes.
 */
#include "features/chat/read_receipts.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/chat/chat_client.h"
#include "core/people/json_rows_model.h"
#include "features/people/people_widgets.h"
#include "features/people/person_card.h"
#include "features/people/person_profile.h"
#include "features/people/row_list.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/icons.h"
#include "ui/progress_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace read_receipts {

// Takes "user_id" when it is 1 or more, else "id": {user_id: 7, id: 90} gives 7, and so does {id:
// 7}. The result can still be below 1, so callers that need a real person have to test it.
int64_t readerId(const Json &member) {
    const int64_t user = JsonValues(member).number("user_id");
    return user >= 1 ? user : JsonValues(member).number("id");
}

// For message 50, marks of 50 and 62 count as seen and 49 as not yet. The sender lands in neither
// part and so does not show up in the counts or the rows. Both parts keep the order of the
// members.
Split split(const Json &members, int64_t messageId, int64_t senderId, bool thread) {
    Split out;
    // In a thread only the reply mark decides; how far someone has read in the conversation itself
    // is not looked at.
    const char *mark = thread ? "last_read_reply_id" : "last_read_message_id";
    for (const Json &member : api::rows(members)) {
        if (readerId(member) == senderId) continue;
        (JsonValues(member).number(mark) >= messageId ? out.seen : out.notYet).push_back(member);
    }
    return out;
}

QCoro::Task<> showReadStatus(QWidget *context, Session &session, int64_t conversationId, int64_t messageId,
                             std::optional<int64_t> threadParentId, std::optional<int64_t> senderId) {
    if (!context) co_return;
    // Without a given sender the message is taken as the signed-in user's own, and that user is
    // left out of the lists.
    const int64_t sender = senderId.value_or(session.userId());
    async::Completer<> closed;
    auto *dialog = new OrvelDialog(context, QString());
    dialog->setObjectName(QStringLiteral("readStatusDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setPanelWidth(380, 380);
    dialog->titleLabel()->hide();
    const int windowHeight = context->window() ? context->window()->height() : 600;
    // In a window 700 high this gives min(620, 520) + 48 = 568; in one 500 high, 420 + 48 = 468.
    dialog->setMaximumHeight(std::min(windowHeight - 80, 520) + 48);
    // The close callback lives inside the panel and may be called when the dialog is already going
    // away, so it holds the dialog weakly.
    QPointer<QDialog> frame(dialog);
    dialog->content()->addWidget(new ReadStatusPanel(session, conversationId, messageId, sender, threadParentId, [frame] {
        if (frame) frame->accept();
    }, dialog));
    QObject::connect(dialog, &QDialog::finished, dialog, [closed](int) mutable { closed.complete(); });
    // Covers a dialog destroyed without finishing, for instance together with its parent;
    // otherwise the await below would never end.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(); });
    dialog->open();
    co_await closed.future();
}

} // namespace read_receipts

// --- the list ------------------------------------------------------------------------------------

namespace {

// The rows of the list: section headings ("_heading") and members ("_seen" when they have seen it).
JsonRowsModel::Look readStatusLook(const Json &record) {
    const JsonValues values(record);
    JsonRowsModel::Look look;
    // A heading gets a title and nothing else: no avatar, no check mark and no separate accessible
    // name.
    if (values.value("_heading").is_string()) {
        look.title = values.text("_heading");
        return look;
    }
    look.title = values.text("name");
    look.avatarName = look.title;
    // The picture is "avatar_url", or "src" when that is missing or null.
    look.avatarUrl = values.value("avatar_url").is_null() ? values.text("src") : values.text("avatar_url");
    const bool seen = values.flag("_seen");
    if (seen) look.trailingGlyph = icons::kCheckmark;
    // The check mark is only a picture, so the accessible name says "seen" in words.
    look.accessibleName = seen ? look.title + QStringLiteral(", seen") : look.title;
    return look;
}

QString readStatusKey(const Json &record) {
    const JsonValues values(record);
    // Keyed by section and not by heading text, because the text contains the count: when "Seen ·
    // 3" becomes "Seen · 4" it is still the same row.
    if (values.value("_heading").is_string()) return QStringLiteral("heading:") + values.text("_section");
    return values.text("_key");
}

} // namespace

ReadStatusContent::ReadStatusContent(int64_t messageId, int64_t senderId, bool thread, std::function<void()> onClose,
                                     QWidget *parent, Session *session)
    : QWidget(parent), _messageId(messageId), _senderId(senderId), _thread(thread), _onClose(std::move(onClose)),
      _close(new IconButton(icons::kClose, QStringLiteral("Close read status"), this)), _count(new QLabel(this)),
      _empty(new QLabel(QStringLiteral("Read receipts will appear here."), this)),
      _rows(new JsonRowsModel(readStatusLook, readStatusKey, this)), _list(new RowListView(32, this)) {
    setObjectName(QStringLiteral("readStatusContent"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Read status"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titles->addWidget(title);
    QFont small = _count->font();
    small.setPixelSize(12);
    _count->setFont(small);
    _count->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(_count);
    header->addLayout(titles, 1);
    header->addWidget(_close, 0, Qt::AlignTop);
    column->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    _empty->setAlignment(Qt::AlignCenter);
    column->addWidget(_empty);
    _list->setObjectName(QStringLiteral("readStatusMembers"));
    _list->setAccessibleName(QStringLiteral("Read status"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setModel(_rows);
    column->addWidget(_list, 1);
    connect(_close, &QAbstractButton::clicked, this, [this] {
        if (_onClose) _onClose();
    });
    if (session) {
        // The list mixes headings with members. A heading stands for no person and answers 0,
        // while a member answers with the same id that the split uses.
        person_card::linkPeopleRows(_list, *session, [this](const QModelIndex &index) -> int64_t {
            const Json &record = _rows->record(index.row());
            return JsonValues(record).value("_heading").is_string() ? 0 : read_receipts::readerId(record);
        });
    }
    // Puts the count line, the rows and the empty note into a consistent state before the first
    // answer arrives.
    setMembers(Json::array());
}

// Replaces all rows. Two members who have seen the message and one who has not give five rows: the
// heading "Seen · 2", its two members, "Not yet · 1" and its one member.
void ReadStatusContent::setMembers(const Json &members) {
    const auto parts = read_receipts::split(members, _messageId, _senderId, _thread);
    _count->setText(QString::number(parts.seen.size()) + QStringLiteral(" of ") + QString::number(parts.counted()) +
                    QStringLiteral(" have seen this message"));
    Json rows = Json::array();
    const auto section = [&rows](const char *key, const char *heading, const Json &list, bool seen) {
        // An empty section leaves out its heading too, so no "Seen · 0" appears.
        if (list.empty()) return;
        rows.push_back({{"_heading", (QString::fromUtf8(heading) + QString::number(list.size())).toStdString()},
                        {"_section", key}});
        // Each member is copied, because the underscore fields are added for the list alone and
        // the split's own records stay as they came.
        for (Json member : list) {
            // Members without an id stay apart by their place.
            const int64_t id = read_receipts::readerId(member);
            member = api::object(member);
            member["_seen"] = seen;
            // rows.size() is the index this row is about to get, since the push comes after.
            // Headings count as well: a first member without an id, right below the first heading,
            // becomes "at:1". As rows only grows, no place is used twice, not even across the two
            // sections.
            member["_key"] = (id >= 1 ? QStringLiteral("member:%1").arg(id) : QStringLiteral("at:%1").arg(rows.size())).toStdString();
            rows.push_back(std::move(member));
        }
    };
    section("seen", "Seen · ", parts.seen, true);
    section("not-yet", "Not yet · ", parts.notYet, false);
    _rows->setRows(rows);
    // The note and the list exclude each other; a conversation with nobody but the sender shows
    // the note.
    _empty->setVisible(parts.counted() == 0);
    _list->setVisible(parts.counted() > 0);
}

QString ReadStatusContent::countLine() const {
    return _count->text();
}

QStringList ReadStatusContent::rows() const {
    QStringList out;
    for (int i = 0; i < _rows->rowCount(); ++i) {
        const Json &record = _rows->record(i);
        const QString title = _rows->lookAt(i).title;
        // Headings carry no "_seen" and come out as their bare title, count included.
        out << (JsonValues(record).flag("_seen") ? title + QStringLiteral(" ✓") : title);
    }
    return out;
}

QString ReadStatusContent::emptyText() const {
    // Judged relative to this widget, so the note is reported even while the panel around it is
    // hidden or not yet on screen.
    return _empty->isVisibleTo(const_cast<ReadStatusContent *>(this)) ? _empty->text() : QString();
}

// --- the full read status ------------------------------------------------------------------------

ReadStatusPanel::ReadStatusPanel(Session &session, int64_t conversationId, int64_t messageId, int64_t senderId,
                                 std::optional<int64_t> threadParentId, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), _thread(threadParentId.has_value()),
      _content(new ReadStatusContent(messageId, senderId, threadParentId.has_value(), onClose, this, &session)),
      _spinner(new ProgressRing(24, 2, this)), _failure(new QLabel(QStringLiteral("Read status is unavailable"), this)),
      _retry(new QPushButton(QStringLiteral("Try again"), this)), _closeButton(new QPushButton(QStringLiteral("Close"), this)) {
    setObjectName(QStringLiteral("readStatusPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _spinner->setFixedHeight(160);
    column->addWidget(_spinner, 0, Qt::AlignCenter);
    column->addWidget(_failure, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_retry);
    buttons->addWidget(_closeButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(_content, 1);
    QPointer<QWidget> self(this);
    ResourceOptions options;
    options.cache = false;
    // The resource may ask this at any later time, so the panel is held weakly and a vanished one
    // counts as not visible.
    options.visibleWhen = [self] { return self && app_navigation::appPageVisible(self); };
    // The thread parent chooses the path here just as _thread chooses the list name in refresh();
    // the two have to agree.
    _resource = new Resource(session, chat::readStatusPath(conversationId, threadParentId), std::move(options), this);
    // Both signals lead to the same slot. It works out everything anew from the resource, so
    // running twice for one answer does no harm.
    connect(_resource, &Notifier::changed, this, &ReadStatusPanel::refresh);
    connect(_resource, &Resource::loaded, this, &ReadStatusPanel::refresh);
    connect(_retry, &QPushButton::clicked, this, [this] { async::spawn(_resource->reload()); });
    connect(_closeButton, &QPushButton::clicked, this, [onClose] {
        if (onClose) onClose();
    });
    // Has to come after _resource is set, as refresh() reads it; it hides the failure line and its
    // buttons until there is an error to show.
    refresh();
}

ReadStatusPanel::~ReadStatusPanel() {
    // Disposed while the panel is still whole, ahead of the base destructors that delete its child
    // objects.
    _resource->dispose();
}

void ReadStatusPanel::refresh() {
    // An error wins even when data from an earlier load is at hand, so old read marks are not
    // shown as current.
    const bool failed = !_resource->error().isEmpty();
    const bool waiting = !failed && !_resource->data();
    _spinner->setVisible(waiting);
    _failure->setVisible(failed);
    _retry->setVisible(failed);
    _closeButton->setVisible(failed);
    _content->setVisible(!failed && !waiting);
    // Past this point the data is present; dereferencing it in either of the other two states
    // could hit an empty value.
    if (failed || waiting) return;
    const JsonValues data(*_resource->data());
    // The reply names its list "readers" for a thread and "members" for a conversation.
    _content->setMembers(_thread ? data.list("readers") : data.list("members"));
}
