/*
 * Fills the generic chat panel with two lists, scheduled messages and a collection of messages,
 * each taken from one named list inside the document the panel hands over. A shared content class
 * turns a document into model rows and switches between a blank page, the list and an empty state.
 * The two coroutines supply the key, the texts and the look of a row, connect the list's signals
 * and then wait on the panel. Cancelling a scheduled row sends a request through the panel, while
 * choosing a collection row finishes the panel with that record.
 */
#include "features/chat/chat_panel_lists.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/chat/chat_tools.h"
#include "core/people/json_rows_model.h"
#include "features/people/chat_panel.h"
#include "features/people/row_list.h"
#include "ui/empty_state.h"
#include "ui/icons.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

// A panel's list of rows, or its empty state while the document's list is empty.
class PanelRows : public ChatPanelContent {
public:
    PanelRows(const char *listKey, const QString &emptyTitle, const QString &emptyText, JsonRowsModel::Describe describe,
              QWidget *parent = nullptr)
        : ChatPanelContent(parent), _key(listKey), _stack(new QStackedLayout(this)),
          _model(new JsonRowsModel(std::move(describe), {}, this)), _list(new RowListView(30, this)),
          _empty(new EmptyState(emptyTitle, emptyText, icons::kChat, false, nullptr, this)) {
        _list->setModel(_model);
        // The order of these three calls sets the page numbers that showDocument uses: 0 blank, 1
        // list, 2 empty state.
        _stack->addWidget(new QWidget(this)); // nothing before the first document
        _stack->addWidget(_list);
        _stack->addWidget(_empty);
    }

    // Replaces all rows with those of the new document, so a row number taken from an earlier
    // document may point at another record afterwards.
    void showDocument(const Json &document) override {
        const Json rows = JsonValues(document).list(_key);
        _model->setRows(rows);
        _stack->setCurrentIndex(rows.empty() ? 2 : 1);
    }

    JsonRowsModel *model() const { return _model; }
    RowListView *list() const { return _list; }

private:
    // Kept as a bare pointer, so the text must outlive the content; both users pass string
    // literals.
    const char *_key;
    QStackedLayout *_stack;
    JsonRowsModel *_model;
    RowListView *_list;
    EmptyState *_empty;
};

} // namespace

namespace chat_tools {

QString scheduledTime(const Json &value) {
    if (!value.is_string()) return {};
    const QString text = json::toQString(value.get<std::string>()).trimmed();
    // Fractions beyond milliseconds are kept aside: Qt reads milliseconds only.
    static const QRegularExpression shape(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(?::\d{2})?)(?:\.(\d+))?(Z|[+-]\d{2}:?\d{2})?$)"));
    const auto match = shape.match(text);
    if (!match.hasMatch()) return {};
    QString base = match.captured(1);
    base.replace(QLatin1Char(' '), QLatin1Char('T'));
    // Padding on the right keeps the value of a short fraction: "5" becomes 500000, which is 500
    // ms and 0 us. A long one is cut, not rounded: "1234567" becomes 123456, which is 123 ms and
    // 456 us.
    const QString fraction = (match.captured(2) + QStringLiteral("000000")).left(6);
    const int millis = fraction.left(3).toInt();
    const int micros = fraction.mid(3, 3).toInt();
    const QString zone = match.captured(3);
    QDateTime at = QDateTime::fromString(base, Qt::ISODate);
    // The pattern checks digit counts only, so a month 13 gets this far and is turned down here.
    if (!at.isValid()) return {};
    at = at.addMSecs(millis);
    if (!zone.isEmpty()) {
        int offset = 0;
        if (zone != QLatin1String("Z")) {
            QString digits = zone.mid(1);
            digits.remove(QLatin1Char(':'));
            // Seconds east of UTC: "+05:30" gives 5 * 3600 + 30 * 60 = 19800 and "-0200" gives
            // -7200, while "Z" keeps 0.
            offset = (digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60) * (zone.startsWith(u'-') ? -1 : 1);
        }
        // The parsed date and time are read again as wall-clock time at that offset before the
        // conversion; without a zone this step is skipped and they stay local.
        at = QDateTime(at.date(), at.time(), QTimeZone(offset)).toLocalTime();
    }
    QString out = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Zero-padded to three digits so that it continues the milliseconds: 123 ms and 7 us end in
    // ".123007".
    if (micros != 0) out += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return out;
}

QCoro::Task<> scheduledMessages(QWidget *context, Session &session, int64_t conversationId) {
    auto *content = new PanelRows(
        "scheduled", QStringLiteral("No scheduled messages"), QStringLiteral("Messages you schedule for later will appear here."),
        [](const Json &entry) {
            JsonRowsModel::Look look;
            look.title = json::toQString(json::textForm(JsonValues(entry).value("preview")));
            look.subtitle = scheduledTime(JsonValues(entry).value("scheduled_at"));
            look.trailingGlyph = icons::kClose;
            look.trailingButton = true;
            return look;
        });
    content->list()->setAccessibleName(QStringLiteral("Scheduled messages"));
    content->list()->setTrailingTip(QStringLiteral("Cancel scheduled message"));
    QObject::connect(content->list(), &RowListView::trailingActivated, content, [content](const QModelIndex &index) {
        ChatPanelDialog *panel = content->panel();
        if (!panel) return;
        // The id is read from the row at the moment of the click, because the rows can change
        // while the panel is open.
        const int64_t id = JsonValues(content->model()->record(index.row())).number("id");
        async::spawn(panel->mutate(scheduledPath(id), QStringLiteral("DELETE")));
    });
    co_await chatPanel(context, session, QStringLiteral("Scheduled messages"), conversationPath(conversationId, QStringLiteral("scheduled")),
                       content);
}

QCoro::Task<std::optional<Json>> messageCollection(QWidget *context, Session &session, QString path) {
    const QString title = QStringLiteral("Pinned messages");
    auto *content = new PanelRows(
        "messages", QStringLiteral("No ") + title.toLower(), QStringLiteral("Messages in this collection will appear here."),
        [](const Json &message) {
            const JsonValues values(message);
            const JsonValues author(values.value("author"));
            JsonRowsModel::Look look;
            // Only a null body counts as an attachment; an empty string is shown as it is.
            look.title = values.value("body").is_null() ? QStringLiteral("Attachment") : values.text("body");
            look.subtitle = author.text("name");
            look.avatarName = author.text("name");
            look.avatarUrl = author.text("avatar_url");
            return look;
        });
    content->list()->setAccessibleName(title);
    QObject::connect(content->list(), &RowListView::rowActivated, content, [content](const QModelIndex &index) {
        // The record given to finish is what the chatPanel call below completes with.
        if (ChatPanelDialog *panel = content->panel()) panel->finish(content->model()->record(index.row()));
    });
    const std::optional<Json> chosen = co_await chatPanel(context, session, title, path, content);
    co_return chosen;
}

} // namespace chat_tools
