#include "core/mail/mail_records.h"

#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/net/http.h"

#include <QStringList>
#include <system_error>

namespace mail {

QString path(const QString &relative) { return QLatin1String(kApiPath) + QLatin1Char('/') + relative; }

QString draftChangePath(int64_t draftId) { return QStringLiteral("drafts/") + QString::number(draftId); }

QString outboxChangePath(int64_t entryId) { return QStringLiteral("outbox/") + QString::number(entryId); }

QString outboxDiscardPath(int64_t entryId) { return outboxChangePath(entryId) + QStringLiteral("/discard"); }

QString outboxPreviewPath(int64_t entryId) { return path(outboxChangePath(entryId) + QStringLiteral("/preview")); }

QString prefillPath(int64_t messageId, const QString &mode, std::optional<int64_t> mailboxId) {
    QString prefill = messagePath(messageId) + QStringLiteral("/prefill?mode=") + query::component(mode);
    if (mailboxId) prefill += QStringLiteral("&mailbox_id=") + QString::number(*mailboxId);
    return prefill;
}

QString contactsPath(const QString &text) { return path(QStringLiteral("contacts?q=")) + query::component(text); }

QString messagePath(int64_t messageId) { return path(QStringLiteral("messages/")) + QString::number(messageId); }

bool isUnreachable(const std::exception_ptr &error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &failure) {
        return failure.status() == 0;
    } catch (const HttpException &) {
        return true;
    } catch (const std::system_error &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString mailAddresses(const Json &value) {
    const Json items = value.is_array() ? value : Json::array({value});
    QStringList texts;
    for (const Json &item : items) {
        QString text;
        if (item.is_object()) {
            const JsonValues values(item);
            const QString name = values.text("name");
            const QString email = values.text("email");
            text = name.isEmpty() ? email : name + QStringLiteral(" <") + email + QLatin1Char('>');
        } else if (!item.is_null()) {
            text = json::toQString(json::textForm(item));
        }
        if (!text.isEmpty()) texts << text;
    }
    return texts.join(QStringLiteral(", "));
}

QString utcText(const QDateTime &time) {
    const QDateTime utc = time.toUTC();
    return utc.toString(Qt::ISODateWithMs);
}

} // namespace mail
