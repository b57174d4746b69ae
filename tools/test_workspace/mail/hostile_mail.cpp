/*
 * Makes message records and HTML body pages that put a mail reader to the test, each chosen by a
 * fixed id. The subject table decides which ids exist: message builds a record only for an id with
 * a subject, and bodyPage falls back to showing the subject where the body itself holds nothing
 * special. Every page goes through one wrapper that supplies the document around it. No state is
 * kept, so the functions can be called in any order and give the same result for the same
 * arguments.
 */
#include "hostile_mail.h"

#include <QDateTime>
#include <QStringList>

namespace hostile_mail {

namespace {

// A null subject means that there is no such message. A new id needs a case here, or message
// returns nothing for it.
const char *subjectOf(int64_t id) {
    switch (id) {
    case kMetaRefresh: return "Meta refresh";
    case kForm: return "A form";
    case kFrame: return "An inner frame";
    case kNewWindow: return "A link to a new window";
    case kScriptLinks: return "Script and file links";
    case kPing: return "A link with a ping";
    case kRemoteContent: return "Remote stylesheet, font and pictures";
    case kLarge: return "A body of one megabyte";
    case kBodyError: return "A body the server could not render";
    case kHostileNames: return "Attachments with hostile names";
    case kExpired: return "An expired body address";
    case kRedirect: return "A body that redirects";
    case kOtherOrigin: return "A body on another origin";
    case kUnsigned: return "An unsigned body address";
    case kLinks: return "Links and anchors";
    default: return nullptr;
    }
}

// Used for text and for the remote address, which goes into quoted attributes.
QString escaped(const QString &text) { return text.toHtmlEscaped(); }

// Head and body are inserted as they are, so callers escape their own values. The bytes are UTF-8
// to agree with the declared charset.
QByteArray page(const QString &head, const QString &body) {
    return (QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Message</title>") + head +
            QStringLiteral("</head><body style=\"font-family: sans-serif\">") + body + QStringLiteral("</body></html>"))
        .toUtf8();
}

// Paragraphs enough to scroll through.
QString filler(int paragraphs) {
    // One arg call fills both places of %1, so the third paragraph has the id p3 and reads
    // "Paragraph 3".
    QString text;
    for (int n = 1; n <= paragraphs; ++n) {
        text += QStringLiteral("<p id=\"p%1\">Paragraph %1 of the message, long enough to wrap across the width of the "
                               "reader at least once or twice.</p>")
                    .arg(n);
    }
    return text;
}

} // namespace

std::optional<Json> message(int64_t id) {
    const char *subject = subjectOf(id);
    if (!subject) return std::nullopt;
    Json attachments = Json::array();
    if (id == kHostileNames) {
        // This name climbs two folders up, so a reader that joins it to its download folder
        // unchanged would write outside that folder.
        attachments.push_back({{"filename", "../../.bashrc"}, {"size", 24}, {"part_id", "2"}, {"mime", "text/plain"}});
        // U+202E turns the text after it around on screen: the name ends in .exe but is shown as
        // "invoiceexe.jpg".
        attachments.push_back({{"filename", "invoice\u202Egpj.exe"}, {"size", 2048}, {"part_id", "3"},
                               {"mime", "application/octet-stream"}});
        // A control character and an invisible right-to-left mark sit inside this name, and the
        // file is empty.
        attachments.push_back({{"filename", "notes\x07" "\u200F.txt"}, {"size", 0}, {"part_id", "4"}, {"mime", "text/plain"}});
        // This entry has no filename or type, and its size is text instead of a number.
        attachments.push_back({{"size", "big"}, {"part_id", "5"}});
    }
    // A fixed UTC time keeps the records the same on every machine and in every time zone. They
    // all share it, so a list sorted by date cannot tell them apart.
    const std::string date = QDateTime(QDate(2025, 3, 30), QTime(21, 30), Qt::UTC).toString(Qt::ISODate).toStdString();
    // Each message is a conversation of its own, such as "hostile-9001", which agrees with its
    // thread_count of 1. Whether it has attachments follows from the list built above, so the two
    // cannot disagree.
    return Json{{"id", id},
                {"mailbox_id", 1},
                {"folder_id", 11},
                {"folder_name", "Inbox"},
                {"thread_id", "hostile-" + std::to_string(id)},
                {"thread_count", 1},
                {"subject", subject},
                {"snippet", subject},
                {"from_name", id == kHostileNames ? "Mallory \u202Eevil" : "Mallory"},
                {"from_email", "mallory@example.net"},
                {"to_addresses", Json::array({Json{{"name", "Demo User"}, {"email", "demo@orvel.test"}}})},
                {"cc_addresses", Json::array()},
                {"reply_to_addresses", Json::array()},
                {"date", date},
                {"arrived_at", date},
                {"body_text", std::string("Text of: ") + subject},
                {"is_seen", true},
                {"is_flagged", false},
                {"has_attachments", !attachments.empty()},
                {"body_downloaded", true},
                {"bucket", "focused"},
                {"attachments", attachments},
                {"blocked_images", id == kRemoteContent ? 3 : 0},
                {"body_error", id == kBodyError ? Json("render_failed") : Json(nullptr)}};
}

QByteArray bodyPage(int64_t id, bool images, const QString &remote) {
    // Escaped once here, because the pages below put the address straight into attributes and CSS.
    const QString r = escaped(remote);
    switch (id) {
    // A delay of 0 asks the reader to leave as soon as the page loads.
    case kMetaRefresh:
        return page(QStringLiteral("<meta http-equiv=\"refresh\" content=\"0; url=%1/refreshed\">").arg(r),
                    QStringLiteral("<p>This page asks to go elsewhere at once.</p>"));
    case kForm:
        return page({}, QStringLiteral("<form id=\"form\" action=\"%1/form\" method=\"post\"><input name=\"q\" value=\"x\">"
                                       "<button id=\"send\" type=\"submit\">Send</button></form>")
                            .arg(r));
    case kFrame:
        return page({}, QStringLiteral("<p>A frame follows.</p><iframe id=\"frame\" src=\"%1/frame\"></iframe>").arg(r));
    // Block display and large type make the link fill a wide area, so a click near the top of the
    // page lands on it.
    case kNewWindow:
        return page({}, QStringLiteral("<p><a id=\"link\" target=\"_blank\" href=\"https://example.org/new-window\" "
                                       "style=\"display:block;font-size:40px\">Open apart</a></p>"));
    // The last link is an ordinary one: if it still works after the first two were clicked, the
    // page has survived them.
    case kScriptLinks:
        return page({}, QStringLiteral("<p><a id=\"script\" href=\"javascript:document.title='run'\" "
                                       "style=\"display:block;font-size:40px\">Script</a></p>"
                                       "<p><a id=\"file\" href=\"file:///etc/passwd\" "
                                       "style=\"display:block;font-size:40px\">File</a></p>"
                                       "<p><a id=\"after\" href=\"https://example.org/after\" "
                                       "style=\"display:block;font-size:40px\">After</a></p>"));
    // A browser that honours ping sends a request to the remote server on the click, besides
    // opening the link.
    case kPing:
        return page({}, QStringLiteral("<p><a id=\"link\" ping=\"%1/ping\" href=\"https://example.org/pinged\" "
                                       "style=\"display:block;font-size:40px\">Pinged link</a></p>")
                            .arg(r));
    case kRemoteContent: {
        // The paragraph is needed for the font: browsers generally fetch an @font-face file only
        // when some text uses it.
        QString body = QStringLiteral("<div style=\"background-image: url(%1/background.png); height: 40px\">CSS picture</div>"
                                      "<p class=\"styled\">Styled text</p>")
                           .arg(r);
        if (images) body += QStringLiteral("<img id=\"picture\" src=\"%1/picture.png\" alt=\"remote\">").arg(r);
        return page(QStringLiteral("<link rel=\"stylesheet\" href=\"%1/style.css\"><style>@font-face { font-family: "
                                   "Remote; src: url(%1/font.woff); } p { font-family: Remote, sans-serif; }</style>")
                        .arg(r),
                    body);
    }
    case kLarge: {
        QString body;
        // The loop stops at the first line that reaches 1,000,000 characters, so the reserve
        // leaves ample room and the text is not moved as it grows. The text is plain ASCII, so
        // characters and bytes are equal in number.
        body.reserve(1100000);
        int n = 0;
        while (body.size() < 1000000) {
            body += QStringLiteral("<p>Line %1 of a long message: the quick brown fox jumps over the lazy dog.</p>").arg(++n);
        }
        return page({}, body);
    }
    // The 120 paragraphs between the anchor and its target push the target far down, so following
    // "To the end" has to scroll.
    case kLinks:
        return page({}, QStringLiteral("<p><a id=\"out\" href=\"https://example.org/article\" "
                                       "style=\"display:block;font-size:40px\">Read the article</a></p>"
                                       "<p><a id=\"jump\" href=\"#end\">To the end</a></p>") +
                            filler(120) + QStringLiteral("<p id=\"end\">The end.</p>"));
    // Serves the ids whose peculiarity lies in the record or the address, such as kHostileNames or
    // kExpired. An unknown id gives an empty paragraph, as QString must not be built from a null
    // subject here.
    default:
        return page({}, QStringLiteral("<p>") + escaped(QString::fromUtf8(subjectOf(id) ? subjectOf(id) : "")) +
                            QStringLiteral("</p>"));
    }
}

// Subject and lines are escaped, so markup in a seeded message is shown as text.
QByteArray textPage(const QString &subject, const QString &text) {
    QString body = QStringLiteral("<h3>") + escaped(subject) + QStringLiteral("</h3>");
    for (const QString &line : text.split(QLatin1Char('\n'))) body += QStringLiteral("<p>") + escaped(line) + QStringLiteral("</p>");
    // The added paragraphs make even a message of one line long enough to scroll.
    return page({}, body + filler(40));
}

} // namespace hostile_mail
