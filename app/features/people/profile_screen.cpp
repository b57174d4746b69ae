/*
 * Shows the signed-in user's own profile as a page of cards, and a second page that offers the
 * work contact as a QR code or a vCard file. The profile page follows a cached resource: its
 * signals lead to update(), which refreshes the status lines and rebuilds the cards only when the
 * profile itself differs. The business card page gets its own copy of the profile when opened, so
 * a later refresh does not alter it. Its QR code and its exported file come from the same vCard
 * text.
 */
#include "features/people/profile_screen.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/people/business_card.h"
#include "core/people/people_api.h"
#include "features/people/people_widgets.h"
#include "features/qr_signin_panel/qr_code_view.h"
#include "ui/app_navigation.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

namespace profile_screen {

// Picks the listed fields out of a JSON object, in the order of the list and not of the JSON. A
// null value or an empty text gives no row: with an email set and the phone null, kWorkContact
// yields just the "Email" row.
QList<std::pair<QString, QString>> sectionRows(const Json &source, const QList<std::pair<const char *, const char *>> &fields) {
    QList<std::pair<QString, QString>> rows;
    const JsonValues values(source);
    for (const auto &[key, label] : fields) {
        const Json &value = values.value(key);
        if (value.is_null()) continue;
        const QString text = QString::fromStdString(json::textForm(value));
        if (text.isEmpty()) continue;
        rows.append({QString::fromLatin1(label), text});
    }
    return rows;
}

// Turns the custom fields into rows with one row per label. A repeated label keeps its first
// position but takes its last value: Team=A, Desk=4, Team=B gives Team=B, Desk=4.
QList<std::pair<QString, QString>> customRows(const Json &profile) {
    QList<std::pair<QString, QString>> rows;
    for (const Json &entry : JsonValues(profile).list("custom_fields")) {
        const JsonValues values(entry);
        const QString label = values.text("label");
        const Json &value = values.value("value");
        const QString text = value.is_null() ? QString() : QString::fromStdString(json::textForm(value));
        auto existing = std::find_if(rows.begin(), rows.end(), [&](const auto &row) { return row.first == label; });
        if (existing != rows.end()) {
            existing->second = text;
        } else {
            rows.append({label, text});
        }
    }
    // Empty rows go only after the merge, so that a later empty value can clear an earlier one:
    // Team=A followed by Team=null leaves no Team row. Dropping empties inside the loop would keep
    // the outdated A.
    rows.removeIf([](const auto &row) { return row.second.isEmpty(); });
    return rows;
}

} // namespace profile_screen

namespace {

// Stacks each label above its value in one card. The object name includes the title, for example
// "section-Personal information", so changing a title also changes the name the card is found by.
QWidget *profileSection(const QString &title, char32_t icon, const QList<std::pair<QString, QString>> &rows) {
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const auto &[label, value] : rows) {
        auto *name = people_widgets::label(label, 11, 500, true, holder);
        column->addWidget(name);
        auto *text = people_widgets::label(value, 0, 400, false, holder);
        // Lets the user select and copy a value, with the keyboard as well as the mouse.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setAccessibleName(label);
        column->addWidget(text);
        column->addSpacing(4);
    }
    auto *card = new ContentCard(holder, {.title = title, .icon = icon});
    card->setObjectName(QStringLiteral("section-") + title);
    return card;
}

// These tables set which fields a section shows, their order and their labels. The first string is
// the JSON key, so a field not listed here never appears in its section.
const QList<std::pair<const char *, const char *>> kWorkContact{{"email", "Email"}, {"phone", "Phone"}};
const QList<std::pair<const char *, const char *>> kOrganisation{
    {"position", "Position"},         {"rank", "Rank"},          {"reporting_unit", "Reporting unit"},
    {"business_unit", "Business unit"}, {"paying_entity", "Paying entity"}, {"employment_type", "Employment type"},
    {"manager", "Manager"}};
const QList<std::pair<const char *, const char *>> kPersonal{
    {"personal_email", "Personal email"}, {"home_address", "Home address"}, {"date_of_birth", "Date of birth"}, {"timezone", "Timezone"}};

} // namespace

ProfileScreen::ProfileScreen(Session &session, QWidget *parent) : QWidget(parent), _session(&session) {
    setObjectName(QStringLiteral("profileScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("My profile")));
    auto *scroll = new QScrollArea(this);
    // A stop of its own so that the keyboard scrolls the page: it needs a name.
    scroll->setAccessibleName(QStringLiteral("My profile"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    auto *body = new QVBoxLayout(page);
    body->setContentsMargins(20, 14, 20, 20);
    body->setSpacing(10);
    scroll->setWidget(page);
    column->addWidget(scroll, 1);
    _progress = people_widgets::thinProgress(page);
    body->addWidget(_progress);
    // The resource keeps the visibility callback, so it holds a guarded pointer: asked after the
    // screen is gone, it answers false instead of touching a destroyed widget.
    QPointer<ProfileScreen> self(this);
    _resource = new Resource(session, QString::fromLatin1(people_api::kProfilePath),
                             {.cache = true, .visibleWhen = [self] { return self && app_navigation::appPageVisible(self); }}, this);
    // The notice's action reloads the resource; the message itself is set in update().
    _notice = new Notice(QString(), [this] { async::spawn(_resource->reload()); }, std::nullopt, page);
    body->addWidget(_notice);
    _offline = people_widgets::label(QStringLiteral("Saved profile · connect to refresh"), 12, 400, true, page);
    _offline->setObjectName(QStringLiteral("profileOffline"));
    body->addWidget(_offline);
    _sections = new QWidget(page);
    _sectionColumn = new QVBoxLayout(_sections);
    _sectionColumn->setContentsMargins(0, 0, 0, 0);
    _sectionColumn->setSpacing(0);
    body->addWidget(_sections);
    body->addStretch(1);
    // Both signals lead to the same method, which may therefore run several times for one load.
    // That is cheap, because update() leaves the cards alone when the profile is unchanged.
    connect(_resource, &Notifier::changed, this, &ProfileScreen::update);
    connect(_resource, &Resource::loaded, this, &ProfileScreen::update);
    // Sets the first state of the progress bar, notice and offline line without waiting for a
    // signal, and shows the profile at once if the resource already holds one.
    update();
}

// Disposes of the resource while the screen is still whole. As a child object it would otherwise
// go only in the QWidget destructor, after this class's members are destroyed.
ProfileScreen::~ProfileScreen() { _resource->dispose(); }

// Returns a copy, so callers may keep it across a reload. Before there is any data it is an empty
// object, which update() takes as nothing to show.
Json ProfileScreen::profile() const {
    const SharedJson &data = _resource->data();
    return data ? JsonValues(*data).obj("profile") : Json::object();
}

void ProfileScreen::update() {
    _progress->setVisible(_resource->loading());
    _notice->setMessage(_resource->error());
    _offline->setVisible(_resource->offline());
    const Json shown = profile();
    // Stops a change of the loading or error state from rebuilding the cards, which would lose a
    // text selection or the focus in them. The count check still lets the cards be built when the
    // column is empty.
    if (shown == _shown && _sectionColumn->count() > 0) return;
    _shown = shown;
    // takeAt() hands over the layout item but not its widget, so both are disposed of. The widget
    // goes through deleteLater() because one of its own events may still be on the call stack.
    while (QLayoutItem *item = _sectionColumn->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // The button belonged to the header that is about to be deleted. Clearing the pointer here
    // also covers the early return below, where no new button is made.
    _cardButton = nullptr;
    if (shown.empty()) return;
    const JsonValues values(shown);
    const Json org = values.obj("org");
    // The header.
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new OrvelAvatar(values.text("name"), values.text("avatar_url"), {.size = 64}, header), 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *name = people_widgets::label(values.text("name"), 22, 600, false, header);
    name->setObjectName(QStringLiteral("profileName"));
    lines->addWidget(name);
    lines->addWidget(people_widgets::label(JsonValues(org).text("position"), 13, 400, true, header));
    lines->addWidget(people_widgets::label(values.text("employee_number"), 13, 400, true, header));
    _cardButton = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("My business card"), header);
    _cardButton->setObjectName(QStringLiteral("openBusinessCard"));
    _cardButton->setGlyph(icons::kQrCode);
    connect(_cardButton, &QAbstractButton::clicked, this, [this] { async::spawn(openBusinessCard()); });
    lines->addSpacing(6);
    lines->addWidget(_cardButton, 0, Qt::AlignLeft);
    row->addLayout(lines, 1);
    _sectionColumn->addWidget(new ContentCard(header, {}));
    // Each section reads a different level of the JSON: the work contact comes from the profile
    // itself, the organisation from its "org" object and the personal details from "personal".
    _sectionColumn->addWidget(profileSection(QStringLiteral("Work contact"), icons::kMail,
                                             profile_screen::sectionRows(shown, kWorkContact)));
    _sectionColumn->addWidget(profileSection(QStringLiteral("Organisation"), icons::kProjects,
                                             profile_screen::sectionRows(org, kOrganisation)));
    _sectionColumn->addWidget(profileSection(QStringLiteral("Personal information"), icons::kPerson,
                                             profile_screen::sectionRows(values.obj("personal"), kPersonal)));
    const auto custom = profile_screen::customRows(shown);
    // Unlike the three sections above, which appear even without rows, this one is left out for a
    // profile that has no custom fields.
    if (!JsonValues(shown).list("custom_fields").empty()) {
        _sectionColumn->addWidget(profileSection(QStringLiteral("Additional information"), icons::kNote, custom));
    }
}

// The lambda captures the profile by value, so the card can be built from it whenever the modal
// calls for it. The coroutine completes when the modal has closed.
QCoro::Task<> ProfileScreen::openBusinessCard() {
    const Json shown = profile();
    auto closed = navigation::showOrvelModalAny(this, [shown] { return new BusinessCardScreen(shown); }, {.width = 520, .height = 740});
    co_await std::move(closed);
}

// ---------------------------------------------------------------- business card

BusinessCardScreen::BusinessCardScreen(Json profile, ShareSheet share, QWidget *parent)
    : QWidget(parent), _profile(std::move(profile)), _shareSheet(std::move(share)) {
    setObjectName(QStringLiteral("businessCardScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("My business card")));
    auto *scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("My business card"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    auto *body = new QVBoxLayout(page);
    body->setContentsMargins(20, 14, 20, 20);
    scroll->setWidget(page);
    column->addWidget(scroll, 1);

    auto *holder = new QWidget;
    auto *centre = new QVBoxLayout(holder);
    centre->setSpacing(6);
    const JsonValues values(_profile);
    const Json org = values.obj("org");
    centre->addWidget(new OrvelAvatar(values.text("name"), values.text("avatar_url"), {.size = 76}, holder), 0, Qt::AlignHCenter);
    // The name line is set larger and bolder than the three lines below it.
    for (const QString &line : {values.text("name"), JsonValues(org).text("position"), values.text("email"), values.text("phone")}) {
        auto *text = people_widgets::label(line, line == values.text("name") ? 20 : 13, line == values.text("name") ? 600 : 400,
                                           false, holder);
        text->setAlignment(Qt::AlignHCenter);
        centre->addWidget(text);
    }
    centre->addSpacing(8);
    const QString card = vcard();
    // The limit counts UTF-8 bytes, not characters, since bytes are what fill a QR code: "é" is
    // one character but takes two. A longer card gets a text pointing to the file instead of a
    // code.
    if (card.toUtf8().size() <= profile_screen::kMaxQrBytes) {
        auto *white = new QWidget(holder);
        white->setObjectName(QStringLiteral("qrBackground"));
        // A plain QWidget paints its palette's window colour only with this set. The fixed white
        // keeps a light margin around the code in a dark theme too, which scanners rely on.
        white->setAutoFillBackground(true);
        QPalette palette = white->palette();
        palette.setColor(QPalette::Window, Qt::white);
        white->setPalette(palette);
        auto *frame = new QVBoxLayout(white);
        frame->setContentsMargins(12, 12, 12, 12);
        _qr = new QrCodeView(240, 10, white);
        _qr->setObjectName(QStringLiteral("businessCardQr"));
        _qr->setAccessibleName(QStringLiteral("QR code of my work contact"));
        _qr->setText(card);
        frame->addWidget(_qr);
        centre->addWidget(white, 0, Qt::AlignHCenter);
    } else {
        _tooLong = people_widgets::label(QStringLiteral("Use the contact file to share these details."), 13, 400, false, holder);
        _tooLong->setAlignment(Qt::AlignHCenter);
        centre->addWidget(_tooLong);
    }
    auto *scan = people_widgets::label(QStringLiteral("Scan to add my work contact details."), 12, 400, true, holder);
    scan->setAlignment(Qt::AlignHCenter);
    centre->addWidget(scan);
    centre->addSpacing(8);
    // Without a share sheet there is no share button, and _share has to be checked before each
    // use.
    if (_shareSheet) {
        _share = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Share contact"), holder);
        _share->setObjectName(QStringLiteral("shareContact"));
        connect(_share, &QAbstractButton::clicked, this, [this] { async::spawn(exportCard(true)); });
        centre->addWidget(_share, 0, Qt::AlignHCenter);
    }
    // Saving is the main, filled button when it stands alone and steps back to a text button
    // beside "Share contact".
    _save = new OrvelButton(_shareSheet ? OrvelButton::Kind::Text : OrvelButton::Kind::Filled, QStringLiteral("Save vCard file"), holder);
    _save->setObjectName(QStringLiteral("saveVcard"));
    _save->setGlyph(icons::kDownload);
    connect(_save, &QAbstractButton::clicked, this, [this] { async::spawn(exportCard(false)); });
    centre->addWidget(_save, 0, Qt::AlignHCenter);
    body->addWidget(new ContentCard(holder, {}));
    body->addStretch(1);
    QPointer<BusinessCardScreen> self(this);
    // Kept as a replaceable function, so the file dialog can be swapped for another way to choose
    // a path. An empty result means that nothing is to be written, which is also what the dialog
    // returns when cancelled.
    chooseSavePath = [self](const QString &suggested) -> QString {
        if (!self) return {};
        return QFileDialog::getSaveFileName(self, QStringLiteral("Save vCard file"), suggested, QStringLiteral("vCard (*.vcf)"));
    };
}

// Built anew on each call from the stored profile, which the constructor uses for the QR code and
// exportCard() for the file.
QString BusinessCardScreen::vcard() const { return business_card::businessVcard(_profile); }

QString BusinessCardScreen::fileName() const { return business_card::businessCardFilename(JsonValues(_profile).text("name")); }

// Shares the card when asked to and a share sheet exists, otherwise saves it to a chosen file. The
// flag is set before the first wait and both buttons are disabled, so a second click cannot start
// another export while one is running.
QCoro::Task<> BusinessCardScreen::exportCard(bool share) {
    if (_exporting) co_return;
    QPointer self(this);
    _exporting = true;
    if (_share) _share->setEnabled(false);
    _save->setEnabled(false);
    try {
        QByteArray bytes = vcard().toUtf8();
        const QString name = fileName();
        if (share && _shareSheet) {
            // The bytes are moved away here, which is fine because only the other branch reads
            // them again. The name stays in the coroutine's frame for as long as the sharing
            // lasts.
            auto sharing = _shareSheet(std::move(bytes), name, QStringLiteral("text/vcard"));
            co_await std::move(sharing);
        } else {
            const QString path = chooseSavePath ? chooseSavePath(name) : QString();
            // A cancelled dialog ends up here with an empty path: no file is written and no error
            // is shown.
            if (!path.isEmpty()) {
                QSaveFile file(path);
                // The checks run in order and stop at the first failure. QSaveFile writes to a
                // temporary file and replaces the target only in commit(), so a failed or short
                // write leaves an existing file as it was.
                if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
                    throw FormatException(QStringLiteral("The contact file could not be saved: ") + file.errorString());
                }
            }
        }
    } catch (...) {
        const auto error = std::current_exception();
        // The error is shown only if the screen still exists, as it is the widget the message
        // belongs to.
        if (self) theme::showError(self, error);
    }
    // Success, cancel and failure all meet here, so the buttons come back in each case. The screen
    // may have been closed during the share or the file dialog, and then its members must not be
    // touched.
    if (!self) co_return;
    _exporting = false;
    if (_share) _share->setEnabled(true);
    _save->setEnabled(true);
}
