/*
 * Fills a scrolling column with the mail views: the unified roles, Drafts and Outbox, then each
 * mailbox with its subscribed folders. show compares its input with what it last drew and, if
 * anything differs, rebuilds the whole column, so rows are never updated in place. A row knows its
 * view by a key such as "role:inbox" or "folder:12", which also names the widget. Clicks only
 * report through the actions; the selection and the folding change when show is called again with
 * new values.
 */
#include "features/mail/mail_folder_rail.h"

#include "core/base/api.h"
#include "features/mail/mail_look.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// One selectable rail row: icon, label cut with an ellipsis, and the count at the right edge.
class RailRow : public QAbstractButton {
public:
    // spokenCount: what the count is, as assistive technology reads it ("3 unread", "2 drafts").
    RailRow(char32_t icon, QString label, qint64 count, const QString &spokenCount, bool selected, QWidget *parent)
        : QAbstractButton(parent), _icon(icon), _label(std::move(label)), _count(count), _selected(selected) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(32);
        // The count is painted, not a child label, so it has to be added to the spoken name. At 0
        // or less nothing is painted and nothing is spoken.
        setAccessibleName(_count > 0 ? _label + QStringLiteral(", ") + spokenCount : _label);
        setToolTip(_label);
        // Selection is no toggle state: it is fixed when the row is made, and a change of view
        // brings new rows.
        setCheckable(false);
    }
    // The 16 are the column's left and right margins of 8.
    QSize sizeHint() const override { return {MailFolderRail::kWidth - 16, 32}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const theme::Theme &theme = theme::of(this);
        const QColor brand = QColor::fromRgba(theme::kBrand);
        if (_selected) {
            QColor fill = brand;
            fill.setAlpha(30);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(rect(), 6, 6);
        } else if (underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.outline());
            painter.setOpacity(0.4);
            painter.drawRoundedRect(rect(), 6, 6);
            // Set back to full, or the icon and the text drawn next would be faded too.
            painter.setOpacity(1);
        }
        // Drawn on top of either fill, so that a selected row shows the keyboard focus as well.
        if (hasFocus()) {
            painter.setPen(QPen(theme.color(theme.colors.primary), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
        const QColor fore = _selected ? brand : theme.color(theme.colors.onSurface);
        icons::paint(painter, _icon, QRectF(8, 7, 18, 18), _selected ? brand : theme.muted());
        QFont font = this->font();
        font.setWeight(_selected ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(fore);
        // The right edge still free for text. In a row 200 wide with a count of 14 px, the count
        // takes 178 to 192 and right drops to 170, which leaves the label 34 to 170, or 136 px.
        int right = width() - 8;
        if (_count > 0) {
            const QString count = QString::number(_count);
            QFont countFont = font;
            countFont.setWeight(_selected ? QFont::DemiBold : QFont::Normal);
            const int w = QFontMetrics(countFont).horizontalAdvance(count);
            painter.setFont(countFont);
            painter.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, count);
            painter.setFont(font);
            right -= w + 8;
        }
        const QRect text(34, 0, right - 34, height());
        painter.drawText(text, Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(_label, Qt::ElideRight, text.width()));
    }
    void enterEvent(QEnterEvent *event) override {
        // The paint code asks underMouse() itself, so a repaint on entering and leaving is all
        // that hovering needs.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    char32_t _icon;
    QString _label;
    qint64 _count;
    bool _selected;
};

// Accepts a count in the forms JSON may bring: 12 and "12" both give 12, and 3.9 is cut to 3.
// Null, a missing value or text that is no integer gives 0, which shows no count.
qint64 countOf(const Json &value) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_string()) return api::tryParseInteger(value.get<std::string>()).value_or(0);
    if (value.is_number()) return qint64(value.get<double>());
    return 0;
}

} // namespace

MailFolderRail::MailFolderRail(Actions actions, QWidget *parent)
    : QScrollArea(parent), _actions(std::move(actions)), _content(new QWidget(this)), _column(new QVBoxLayout(_content)) {
    setObjectName(QStringLiteral("mailFolderRail"));
    setAccessibleName(QStringLiteral("Mail folders"));
    setFixedWidth(kWidth);
    // The content takes the width of the viewport, so long labels are shortened instead of
    // scrolled sideways.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _column->setContentsMargins(8, 8, 8, 8);
    _column->setSpacing(2);
    setWidget(_content);
}

QString MailFolderRail::roleLabel(const QString &role) {
    static const QHash<QString, QString> labels{{QStringLiteral("inbox"), QStringLiteral("Inbox")},
                                                {QStringLiteral("sent"), QStringLiteral("Sent")},
                                                {QStringLiteral("drafts"), QStringLiteral("Server drafts")},
                                                {QStringLiteral("trash"), QStringLiteral("Trash")},
                                                {QStringLiteral("junk"), QStringLiteral("Junk")},
                                                {QStringLiteral("archive"), QStringLiteral("Archive")}};
    // An unknown role is shown under its own name.
    return labels.value(role, role);
}

char32_t MailFolderRail::scopeIcon(const QString &role) {
    if (role == QLatin1String("inbox")) return icons::kMail;
    if (role == QLatin1String("sent")) return icons::kSend;
    if (role == QLatin1String("drafts")) return icons::kNote;
    if (role == QLatin1String("trash")) return icons::kDelete;
    if (role == QLatin1String("junk")) return icons::kWarning;
    if (role == QLatin1String("archive")) return mail_look::kArchiveGlyph;
    // Also the icon of ordinary folders, whose role is empty or not listed above.
    return icons::kFolder;
}

QString MailFolderRail::spokenCount(const QString &viewKey, qint64 count) {
    const QString number = QString::number(count);
    // The Drafts and Outbox counts are how many rows those views list, not unread messages.
    if (viewKey == QLatin1String("drafts")) return number + (count == 1 ? QStringLiteral(" draft") : QStringLiteral(" drafts"));
    if (viewKey == QLatin1String("outbox")) return number + (count == 1 ? QStringLiteral(" message") : QStringLiteral(" messages"));
    return number + QStringLiteral(" unread");
}

// The key does three jobs: compared with view it marks the selected row, as part of the object
// name it lets show find the row again, and it is what navigate receives. Two rows must therefore
// not share one.
void MailFolderRail::addRow(const QString &viewKey, const QString &label, char32_t icon, qint64 count, const QString &view) {
    auto *row = new RailRow(icon, label, count, spokenCount(viewKey, count), view == viewKey, _content);
    row->setObjectName(QStringLiteral("mailRail:") + viewKey);
    connect(row, &QAbstractButton::clicked, this, [this, viewKey] {
        if (_actions.navigate) _actions.navigate(viewKey);
    });
    _column->addWidget(row);
}

void MailFolderRail::show(const Json &rail, const QString &view, const QSet<int64_t> &collapsed) {
    // A QSet has no fixed order, so the ids are sorted; otherwise the same set could give two
    // signatures and cause a needless rebuild.
    QList<int64_t> folded(collapsed.begin(), collapsed.end());
    std::sort(folded.begin(), folded.end());
    QString signature = json::toQString(rail.dump()) + QLatin1Char('\n') + view;
    // For the view "outbox" with mailboxes 7 and 3 collapsed, the signature ends in "outbox,3,7".
    for (const int64_t id : folded) signature += QLatin1Char(',') + QString::number(id);
    // Same input, same rows: leaving them alone keeps the focus and the scroll position when the
    // same data arrives again.
    if (signature == _shown) return;
    _shown = signature;

    // The widget is about to be replaced, so its name is kept instead. It has to be read before
    // the loop below blanks the names.
    const QWidget *focused = _content->focusWidget();
    const QString focusedName = focused ? focused->objectName() : QString();
    while (QLayoutItem *item = _column->takeAt(0)) {
        // A row may be running its own click: it goes once that is over, nameless and hidden now.
        if (QWidget *widget = item->widget()) {
            // The old row stays a child of _content until it is deleted. With its name left on,
            // the findChild at the end could return it instead of its replacement.
            widget->setObjectName(QString());
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item over to the caller, and deleting the item does not delete
        // its widget.
        delete item;
    }

    const JsonValues values(rail);
    auto *heading = new QLabel(QStringLiteral("Folders"), _content);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(12);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    heading->setContentsMargins(8, 4, 8, 4);
    _column->addWidget(heading);

    const Json unified = values.obj("unified");
    const Json unread = JsonValues(unified).obj("unread");
    const Json &roles = JsonValues(unified).value("roles");
    if (roles.is_array()) {
        for (const Json &role : roles) {
            if (!role.is_string()) continue;
            const QString name = json::toQString(role.get<std::string>());
            // The prefix keeps the unified role "drafts" (key "role:drafts", shown as "Server
            // drafts") apart from the plain "drafts" view below. It also makes spokenCount read
            // the role's number as unread messages.
            addRow(QStringLiteral("role:") + name, roleLabel(name), scopeIcon(name),
                   countOf(JsonValues(unread).value(role.get<std::string>())), view);
        }
    }
    addRow(QStringLiteral("drafts"), QStringLiteral("Drafts"), icons::kNote, values.number("drafts_count"), view);
    addRow(QStringLiteral("outbox"), QStringLiteral("Outbox"), icons::kSend, values.number("outbox_count"), view);
    _column->addSpacing(12);

    for (const Json &mailbox : values.list("mailboxes")) {
        const JsonValues box(mailbox);
        const int64_t id = box.number("id");
        const bool folded = collapsed.contains(id);
        const QString address = box.text("address");
        auto *header = new OrvelButton(OrvelButton::Kind::Text, (folded ? QStringLiteral("▸ ") : QStringLiteral("▾ ")) + address,
                                       _content);
        header->setObjectName(QStringLiteral("mailMailbox:") + QString::number(id));
        header->setToolTip(address);
        header->setAccessibleName(address + (folded ? QStringLiteral(", collapsed") : QStringLiteral(", expanded")));
        header->setTextWeight(600);
        // Reports the wish to fold or unfold; the rows change once show is called with the new set
        // of collapsed ids.
        connect(header, &QAbstractButton::clicked, this, [this, id] {
            if (_actions.toggleMailbox) _actions.toggleMailbox(id);
        });
        _column->addWidget(header);
        // A collapsed mailbox shows its header alone, without even the state line.
        if (folded) continue;
        const Json folders = box.list("folders");
        const bool attention = box.flag("needs_attention");
        // The state line appears when the mailbox needs attention, or when it has no folders and
        // would otherwise be an empty section. Only the first case is coloured.
        if (attention || folders.empty()) {
            auto *state = new QLabel(box.text("sync_state").replace(QLatin1Char('_'), QLatin1Char(' ')), _content);
            state->setObjectName(QStringLiteral("mailSyncState:") + QString::number(id));
            state->setContentsMargins(12, 0, 8, 2);
            if (attention) {
                QPalette palette = state->palette();
                palette.setColor(QPalette::WindowText, QColor::fromRgba(theme::kAmber));
                state->setPalette(palette);
            }
            _column->addWidget(state);
        }
        for (const Json &folder : folders) {
            // Inside this loop values means the folder and hides the outer one, which is the whole
            // rail.
            const JsonValues values(folder);
            if (!values.flag("is_subscribed")) continue;
            // Keyed by id, as folders of different mailboxes can have the same display name.
            addRow(QStringLiteral("folder:") + QString::number(values.number("id")), values.text("display_name"),
                   scopeIcon(values.text("role")), values.number("unseen_count"), view);
        }
    }
    _column->addSpacing(12);
    auto *connectButton = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Connect mailbox"), _content);
    connectButton->setObjectName(QStringLiteral("mailRailConnect"));
    connectButton->setGlyph(icons::kAdd);
    connect(connectButton, &QAbstractButton::clicked, this, [this] {
        if (_actions.connectMailbox) _actions.connectMailbox();
    });
    _column->addWidget(connectButton);
    // Takes up the spare height, so the rows stay together at the top.
    _column->addStretch(1);
    if (!focusedName.isEmpty()) {
        // Finds the new row of the same name. If that row no longer exists, for example because
        // its mailbox was collapsed, no focus is set.
        if (auto *again = _content->findChild<QWidget *>(focusedName)) again->setFocus();
    }
}
