// The reply or forward of a saved message, prepared on the device when the server's prefill
// cannot be reached (declared in offline_mail_store.h).

#include "core/base/api.h"
#include "core/mail/offline_mail_store.h"

#include <QStringList>

namespace {

// The addresses of a field, as texts: blanks and the user's own address (any letter case) left
// out, each once, in first order.
QStringList addressList(const Json &value, const QString &ownAddress) {
    // A lone value becomes a list of one and null an empty list, so a single from_email text and
    // an array of addresses go through the same loop.
    const Json items = value.is_array() ? value : (value.is_null() ? Json::array() : Json::array({value}));
    QStringList result;
    for (const Json &item : items) {
        const QString text = item.is_object() ? JsonValues(item).text("email") : json::toQString(json::textForm(item));
        if (text.trimmed().isEmpty()) continue;
        if (text.compare(ownAddress, Qt::CaseInsensitive) == 0) continue;
        if (!result.contains(text)) result << text;
    }
    return result;
}

Json toJson(const QStringList &texts) {
    Json list = Json::array();
    for (const QString &text : texts) list.push_back(json::fromQString(text));
    return list;
}

} // namespace

namespace mail_offline {

// Builds the draft from the message alone, with no call to the server. Both recipient lists pass
// through addressList, so the user's own address appears in neither.
Json offlineMailReply(const Json &message, const QString &mode, const QString &ownAddress) {
    const JsonValues values(message);
    const bool forward = mode == QLatin1String("forward");
    QStringList to = addressList(values.value("reply_to_addresses"), ownAddress);
    // The sender is also used when the reply-to list held nothing but the user's own address,
    // since that is filtered out first.
    if (to.isEmpty()) to = addressList(values.value("from_email"), ownAddress);
    QStringList cc;
    if (mode == QLatin1String("reply_all")) {
        // An address already in "to" or "cc" is skipped: with to [a], to_addresses [me, b] and
        // cc_addresses [a, b, c], cc becomes [b, c].
        for (const char *field : {"to_addresses", "cc_addresses"}) {
            for (const QString &address : addressList(values.value(field), ownAddress)) {
                if (!to.contains(address) && !cc.contains(address)) cc << address;
            }
        }
    }
    const QString prefix = forward ? QStringLiteral("Fwd") : QStringLiteral("Re");
    const QString original = values.text("subject");
    // "re: Lunch" stays as it is for a reply, while forwarding "Re: Lunch" gives "Fwd: Re: Lunch",
    // because only the prefix of the current mode is looked for.
    const QString subject = original.startsWith(prefix + QLatin1Char(':'), Qt::CaseInsensitive)
                                ? original
                                : prefix + QStringLiteral(": ") + original;
    // contains() must come first: operator[] on a const Json may not be given a missing key.
    const QString from = message.contains("from_name") && !message["from_name"].is_null() ? values.text("from_name")
                                                                                          : values.text("from_email");
    const QString text = message.contains("body_text") && !message["body_text"].is_null() ? values.text("body_text")
                                                                                          : values.text("snippet");
    // The two leading line breaks leave room above the original for the user's own text.
    const QString body = QStringLiteral("\n\n") + from + QStringLiteral(" · ") + values.text("date") +
                         QLatin1Char('\n') + text;
    // A forward starts a new conversation: it has no recipients yet and answers no message.
    return Json{{"mailbox_id", values.value("mailbox_id")},
                {"mode", json::fromQString(mode)},
                {"to", forward ? Json::array() : toJson(to)},
                {"cc", toJson(cc)},
                {"bcc", Json::array()},
                {"subject", json::fromQString(subject)},
                {"in_reply_to_message_id", forward ? Json(nullptr) : values.value("id")},
                {"body", json::fromQString(body)},
                {"body_html", ""}};
}

} // namespace mail_offline
