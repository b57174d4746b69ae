/*
 * Shows one of three lists about an item, driven by a few members: _panel says which list is
 * wanted, _data holds the last reply and _error the last failure. A tab click goes through
 * showPanel() to load(), which numbers its request and drops a reply that is no longer current.
 * Sending, restoring and deleting go through write(), which reloads the panel once the change
 * succeeds. Both finish in rebuild(), which redraws from the members, so these must be set before
 * it is called. The dialog may be destroyed during an await, so code resuming there checks a
 * QPointer before touching members.
 */
#include "features/files/file_details_dialog.h"

#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/base/file_upload_progress.h"
#include "core/files/files_client.h"
#include "core/files/library_item.h"
#include "features/files/file_dialogs.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Names, comments and activity phrases pass through here; plain text format keeps characters such
// as "<" in them from being read as markup.
QLabel *detailsText(const QString &text, QWidget *parent, bool wrap = true) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

// Just forwards to JsonValues::flag, which decides what counts as true.
bool trueOrOne(const Json &map, const char *key) {
    return JsonValues(map).flag(key);
}

} // namespace

// _item is declared before _frame in the class, so it is already filled when the frame takes its
// title from it. Swapping the two declarations would read the name too early.
FileDetailsDialog::FileDetailsDialog(Session &session, LibraryItem item, QWidget *parent)
    : QWidget(parent)
    , _session(&session)
    , _item(std::move(item))
    , _frame(this, _item.name(), QStringLiteral("detailsClose"))
    , _openUrl([](const QUrl &address) { return QDesktopServices::openUrl(address); }) {
    setObjectName(QStringLiteral("fileDetailsDialog"));
    QWidget *body = _frame.page();
    QVBoxLayout *content = _frame.content();

    _info = detailsText(QString(), body);
    _info->setObjectName(QStringLiteral("fileInformation"));
    content->addWidget(
        new ContentCard(_info, {.title = QStringLiteral("File information"), .icon = icons::kDocument}, body));

    auto *tabs = new QHBoxLayout();
    // The order must follow the Panel enum, because a button's index is passed to showPanel() as
    // the panel: 0 Activity, 1 Versions, 2 Comments. A folder gets the first one alone.
    QStringList labels{QStringLiteral("Activity")};
    if (!_item.isFolder()) labels << QStringLiteral("Versions") << QStringLiteral("Comments");
    for (int index = 0; index < labels.size(); ++index) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, labels[index], body);
        button->setObjectName(QStringLiteral("detailsPanel") + labels[index]);
        connect(button, &QAbstractButton::clicked, this, [this, index] { async::spawn(showPanel(index)); });
        tabs->addWidget(button);
        _panelButtons << button;
    }
    tabs->addStretch();
    content->addLayout(tabs);

    // load() reads _panel when it runs, so this callback fetches whichever panel is current at
    // that moment.
    _frame.addStatus([this] { async::spawn(load()); });

    auto *list = new QWidget(body);
    list->setObjectName(QStringLiteral("detailsList"));
    _rows = new QVBoxLayout(list);
    _rows->setContentsMargins(0, 8, 0, 8);
    content->addWidget(list);

    _composer = new QWidget(body);
    auto *composerRow = new QHBoxLayout(_composer);
    composerRow->setContentsMargins(0, 8, 0, 0);
    _comment = new OrvelInput({.label = QStringLiteral("Comment"),
                               .hint = QStringLiteral("Add a comment…"),
                               .capitalization = OrvelInput::Capitalization::Sentences,
                               .maxLines = 3,
                               .maxLength = 5000,
                               .onChanged =
                                   [this](const QString &) {
                                       // _send is still null while the input is being constructed.
                                       // The test matches the one in rebuild(): text of nothing
                                       // but spaces does not enable the button.
                                       if (_send) _send->setEnabled(!_busy && !_comment->text().trimmed().isEmpty());
                                   }},
                              _composer);
    _comment->setObjectName(QStringLiteral("detailsComment"));
    _send = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Send"), _composer);
    _send->setObjectName(QStringLiteral("detailsSend"));
    _send->setGlyph(icons::kSend, 16);
    connect(_send, &QAbstractButton::clicked, this, [this] {
        // The id and the trimmed text are copied at the click, so later edits of the field do not
        // change what is sent.
        Write send = [id = _item.id(), text = _comment->text().trimmed()](Session &session) {
            return files::addComment(session, id, text);
        };
        async::spawn(write(std::move(send), true));
    });
    composerRow->addWidget(_comment, 1);
    composerRow->addWidget(_send, 0, Qt::AlignBottom);
    content->addWidget(_composer);
    content->addStretch();

    // rebuild() uses the information label, the rows, the composer, the input and the send button
    // without null checks, so it must come after all of them are made.
    rebuild();
    async::spawn(load());
}

FileDetailsDialog::~FileDetailsDialog() {
    // Makes outstanding requests stale, in addition to the QPointer check that load() does when it
    // resumes.
    _generation.invalidate();
}

// Sets the panel first, since load() uses it to pick the request and rebuild() to pick the rows.
// Clicking the tab already shown simply fetches it again.
QCoro::Task<> FileDetailsDialog::showPanel(int panel) {
    _panel = panel;
    co_await load();
}

// Fetches the current panel's list and shows either the reply or the error. Failures of the
// request are kept in _error and not thrown on, so a caller awaiting this has to look there.
QCoro::Task<> FileDetailsDialog::load() {
    QPointer self(this);
    if (!_session) co_return;
    // Taking a new number makes earlier requests stale. If Versions is clicked and then Comments,
    // the Versions reply finds its number outdated and is dropped, even when it arrives last.
    const uint64_t generation = _generation.next();
    _loading = true;
    _error.clear();
    // The old reply goes before the redraw, because the new panel reads a different list key and
    // must not be combined with the previous panel's data.
    _data = Json::object();
    rebuild();
    std::exception_ptr failure;
    Json reply;
    try {
        switch (_panel) {
        case Versions:
            reply = co_await files::versions(*_session, _item.id());
            break;
        case Comments:
            reply = co_await files::comments(*_session, _item.id());
            break;
        default:
            reply = co_await files::activity(*_session, _item);
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer is tested first because _generation is itself a member of the dialog. A stale
    // request leaves _loading alone, since it now belongs to the newer one.
    if (!self || !_generation.isCurrent(generation)) co_return;
    if (failure) {
        _error = api::errorText(failure);
    } else {
        _data = api::object(reply);
    }
    _loading = false;
    rebuild();
}

// Runs a change and then the reload. _busy is set before the first rebuild(), so the tabs, the
// composer and the row buttons are drawn disabled until the final one.
QCoro::Task<> FileDetailsDialog::write(Write send, bool clearComment) {
    if (_busy || !_session) co_return;
    QPointer self(this);
    _busy = true;
    _error.clear();
    _frame.holdOpen(true);
    rebuild();
    std::exception_ptr failure;
    try {
        co_await send(*_session);
        if (self) {
            // Cleared after the send has succeeded, so a failed comment stays in the field to be
            // tried again.
            if (clearComment) _comment->setText(QString());
            co_await load();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Set only for a thrown failure: an error that load() recorded during the reload has to
    // survive to the last rebuild().
    if (failure) _error = api::errorText(failure);
    _busy = false;
    _frame.holdOpen(false);
    rebuild();
}

QCoro::Task<> FileDetailsDialog::restoreVersion(Json entry) {
    QPointer self(this);
    // This number is for the question's wording; the request below uses the entry's "id", which is
    // a separate value.
    const int64_t number = api::numberOf(JsonValues(entry).value("version_no"));
    const bool yes = co_await file_details::confirmFileAction(
        this, QStringLiteral("Restore version?"),
        QStringLiteral("This creates a new version from version %1. The current version remains in history.")
            .arg(number),
        QStringLiteral("Restore"));
    // The dialog may have been destroyed while the question was open, so self is tested before
    // _item is read.
    if (!self || !yes) co_return;
    Write send = [id = _item.id(), version = JsonValues(entry).number("id")](Session &session) {
        return files::restoreVersion(session, id, version);
    };
    co_await write(std::move(send), false);
}

QCoro::Task<> FileDetailsDialog::deleteComment(Json entry) {
    QPointer self(this);
    const bool yes = co_await file_details::confirmFileAction(this, QStringLiteral("Delete comment?"),
                                                              QStringLiteral("This comment will be removed."),
                                                              QStringLiteral("Delete"));
    // Here too, a declined question or a destroyed dialog ends the task before any request is
    // made.
    if (!self || !yes) co_return;
    Write send = [id = _item.id(), comment = JsonValues(entry).number("id")](Session &session) {
        return files::deleteComment(session, id, comment);
    };
    co_await write(std::move(send), false);
}

QWidget *FileDetailsDialog::activityRow(const Json &entry) {
    auto *row = new QWidget();
    auto *lines = new QVBoxLayout(row);
    lines->setContentsMargins(8, 6, 8, 6);
    lines->addWidget(detailsText(JsonValues(entry).text("phrase"), row));
    auto *when = detailsText(files::fileTime(JsonValues(entry).text("created_at")), row);
    theme::styleLabel(when, theme::of(this).text.bodySmall.withColor(theme::of(this).muted()));
    lines->addWidget(when);
    return row;
}

QWidget *FileDetailsDialog::versionRow(const Json &entry) {
    const JsonValues values(entry);
    const bool current = values.flag("is_current");
    auto *row = new QWidget();
    row->setObjectName(QStringLiteral("versionRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 8, 6);
    auto *texts = new QVBoxLayout();
    // The version in force reads, for example, "Version 3 · Current"; the others have the number
    // alone.
    QString title = QStringLiteral("Version %1").arg(api::numberOf(values.value("version_no")));
    if (current) title += QStringLiteral(" · Current");
    texts->addWidget(detailsText(title, row));
    auto *subtitle = detailsText(values.text("created_by") + QStringLiteral(" · ") +
                                     file_upload_progress::uploadBytes(api::numberOf(values.value("size"))) +
                                     QLatin1Char('\n') + files::fileTime(values.text("created_at")),
                                 row);
    theme::styleLabel(subtitle, theme::of(this).text.bodySmall.withColor(theme::of(this).muted()));
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    const QString link = values.text("download_url");
    if (!link.isEmpty()) {
        auto *download = new IconButton(icons::kDownload, QStringLiteral("Download version"), row);
        connect(download, &QAbstractButton::clicked, this, [this, link] {
            if (!_session) return;
            std::optional<QUrl> address;
            try {
                // Resolves the link against the session's workspace. If that throws, address stays
                // empty and the click opens nothing.
                address = api::attachmentUri(link, workspace_address::of(*_session));
            } catch (...) {
            }
            if (address) _openUrl(*address);
        });
        line->addWidget(download);
    }
    // Restoring needs the edit right of the item, and is not offered for the version already in
    // force.
    if (trueOrOne(_item.data, "can_edit") && !current) {
        auto *restore = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Restore"), row);
        restore->setObjectName(QStringLiteral("versionRestore"));
        // Setting this once is enough, because write() rebuilds the rows whenever _busy changes.
        restore->setEnabled(!_busy);
        // The entry is captured by value: the list it came from is local to rebuild(), and the row
        // itself is cleared once the write starts.
        connect(restore, &QAbstractButton::clicked, this, [this, entry] { async::spawn(restoreVersion(entry)); });
        line->addWidget(restore);
    }
    return row;
}

QWidget *FileDetailsDialog::commentRow(const Json &entry) {
    const JsonValues values(entry);
    auto *row = new QWidget();
    row->setObjectName(QStringLiteral("commentRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 8, 6);
    line->addWidget(new OrvelAvatar(values.text("author"), values.text("avatar_url"), {.size = 30}, row), 0,
                    Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    auto *author = detailsText(values.text("author"), row);
    theme::styleLabel(author, theme::of(this).text.labelMedium.withSize(12).withWeight(600));
    texts->addWidget(author);
    auto *body = detailsText(values.text("body"), row);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    texts->addWidget(body);
    line->addLayout(texts, 1);
    // The right to delete is read from each comment, unlike restoring, which depends on the item.
    if (values.flag("can_delete")) {
        auto *remove = new IconButton(icons::kDelete, QStringLiteral("Delete comment"), row);
        remove->setEnabled(!_busy);
        connect(remove, &QAbstractButton::clicked, this, [this, entry] { async::spawn(deleteComment(entry)); });
        line->addWidget(remove, 0, Qt::AlignTop);
    }
    return row;
}

// Redraws from the members and replaces all rows, so pointers to row widgets must not be kept
// across a call.
void FileDetailsDialog::rebuild() {
    const JsonValues item(_item.data);
    QStringList info;
    info << QStringLiteral("Owner: ") + (item.value("owner").is_null() ? QStringLiteral("—") : item.text("owner"));
    if (_item.isFolder()) {
        info << QStringLiteral("Folder");
    } else {
        info << QStringLiteral("Size: ") + file_upload_progress::uploadBytes(item.number("size"));
        const int64_t current = JsonValues(_data).number("current_version");
        // A current version of 1 or more in the loaded reply takes precedence over the item's own
        // text, because _item is never updated after construction. A reply with 4 shows "4" even
        // if the item still says "3".
        info << QStringLiteral("Version: ") + (current >= 1 ? QString::number(current) : item.text("version"));
    }
    _info->setText(info.join(QStringLiteral("   ")));

    const QColor brand = QColor::fromRgba(theme::kBrand);
    // The tabs are locked during a write, so the panel cannot change before the reload that
    // follows.
    for (int index = 0; index < _panelButtons.size(); ++index) {
        _panelButtons[index]->setForeground(index == _panel ? std::optional<QColor>(brand)
                                                            : std::optional<QColor>(theme::of(this).muted()));
        _panelButtons[index]->setEnabled(!_busy);
    }
    _frame.showState(_loading, _busy, _error);

    FileSheetFrame::clearRows(_rows);
    const char *listKey = _panel == Versions ? "versions" : _panel == Comments ? "comments" : "activity";
    const Json entries = JsonValues(_data).list(listKey);
    // The empty notice needs a finished load without an error; otherwise an empty list only means
    // that nothing has arrived.
    if (!_loading && _error.isEmpty() && entries.empty()) {
        // Both arrays are indexed by _panel, so their order must follow the Panel enum.
        static const char *titles[] = {"No activity yet", "No versions yet", "No comments yet"};
        static const char *messages[] = {"Updates to this file will appear here.", "Saved versions will appear here.",
                                         "Start a conversation about this file."};
        auto *empty =
            new EmptyState(QString::fromUtf8(titles[_panel]), QString::fromUtf8(messages[_panel]), icons::kDocument);
        empty->setObjectName(QStringLiteral("detailsEmpty"));
        _rows->addWidget(empty);
    }
    for (const Json &entry : entries) {
        _rows->addWidget(_panel == Versions   ? versionRow(entry)
                         : _panel == Comments ? commentRow(entry)
                                              : activityRow(entry));
    }

    // The right to comment comes with the comments reply, not with the item.
    const bool commenting = _panel == Comments && JsonValues(_data).flag("can_comment");
    _composer->setVisible(commenting);
    _comment->setEnabled(!_busy);
    _send->setEnabled(!_busy && !_comment->text().trimmed().isEmpty());
}
