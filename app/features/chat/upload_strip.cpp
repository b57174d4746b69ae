/*
 * Everything that can alter the row ends in rebuild(): the four setters, the queue's changed
 * signal, a new width and a new palette. It takes the layout apart and fills it again in a fixed
 * order, own upload first, then queued uploads, then attachments. Pills of queued uploads are kept
 * by job id and reused, while chips are made anew on each pass. The buttons hold only an id or a
 * copy of the attachment and hand the work to the queue or to the composer's callback.
 */
#include "features/chat/upload_strip.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/files/upload_queue.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/theme.h"
#include "ui/upload_progress.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// The icon set's pause and play outlines.
constexpr char32_t kPauseGlyph = 0xF4A8;
constexpr char32_t kPlayGlyph = 0xF4A9;

// Serves twice: between the items and as the gap under the list.
constexpr int kItemSpacing = 6;
// Both widths are upper limits; rebuild() narrows the items when the strip itself is narrower.
constexpr int kCompactItemWidth = 280;
constexpr int kItemWidth = 300;

// Shared by the pill's status and the pause button's name, so both say the same while a pause is
// pending.
const QString kPausingLabel = QStringLiteral("Pausing upload…");

// The buttons show only a glyph, so the tooltip and the screen reader's name carry the meaning and
// have to change together with it.
void nameButton(QAbstractButton *button, const QString &name) {
    button->setToolTip(name);
    button->setAccessibleName(name);
}

// A chip of one finished attachment: its name and a remove button.
class AttachmentChip final : public QWidget {
public:
    AttachmentChip(const QString &name, bool compact, int buttonSize, QWidget *parent) : QWidget(parent) {
        const auto &t = theme::of(parent);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 2, 0);
        row->setSpacing(6);
        // A button used as a mere picture: it takes no focus, is disabled and lets the mouse
        // through to the chip.
        auto *icon = new IconButton(icons::kAttach, QString(), this);
        icon->setFocusPolicy(Qt::NoFocus);
        icon->setEnabled(false);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->setIconSize(compact ? 16 : 20);
        icon->setFixedSize(compact ? 16 : 20, compact ? 16 : 20);
        row->addWidget(icon);
        label = new QLabel(this);
        // File names are arbitrary text; without this QLabel could read markup in a name as rich
        // text.
        label->setTextFormat(Qt::PlainText);
        label->setFont(theme::font(compact ? t.text.bodySmall : t.text.bodyMedium, theme::textScale(parent)));
        // The name is cut once, here, to a fixed pixel width; the tooltip and the accessible name
        // keep it whole.
        label->setText(QFontMetrics(label->font()).elidedText(name, Qt::ElideRight, compact ? 200 : 220));
        label->setToolTip(name);
        label->setAccessibleName(name);
        row->addWidget(label, 1);
        remove = new IconButton(icons::kClose, QStringLiteral("Remove attachment"), this);
        remove->setFixedSize(buttonSize, buttonSize);
        row->addWidget(remove);
        setAccessibleName(name);
    }

    QLabel *label;
    // Public so that makeChip() can enable and connect it.
    IconButton *remove;

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(t.outline(), 1));
        painter.setBrush(t.color(t.colors.surface));
        // The half pixel inset centres the 1 px outline on whole pixels inside the widget; on the
        // bare rectangle half of the stroke would fall outside and be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

// The row starts without a parent and passes to the scroll area in setWidget(). The layout is
// built on the row, so _row has to stay declared before _items.
UploadStrip::UploadStrip(UploadQueue &queue, int64_t conversationId, std::optional<int64_t> parentId, QWidget *parent)
    : QWidget(parent), _queue(&queue), _conversationId(conversationId), _parentId(parentId),
      _notice(new Notice(QString(), {}, QMargins(0, 0, 0, 0), this)), _list(new QScrollArea(this)),
      _row(new QWidget()), _items(new QHBoxLayout(_row)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_notice);
    _list->setObjectName(QStringLiteral("composer-attachments"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setWidgetResizable(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->viewport()->setAutoFillBackground(false);
    _row->setAutoFillBackground(false);
    _items->setContentsMargins(0, 0, 0, 0);
    _items->setSpacing(kItemSpacing);
    // Pushes the items to the left; rebuild() takes it out with them and adds a new one at the
    // end.
    _items->addStretch(1);
    _list->setWidget(_row);
    column->addWidget(_list);
    // This is item 2 of the column, after the notice and the list. rebuild() reaches it by that
    // index, so anything inserted before it must change the index there too.
    column->addSpacing(kItemSpacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&queue, &UploadQueue::changed, this, &UploadStrip::rebuild);
    // The queue may already hold uploads for this conversation, and no signal would announce
    // those.
    rebuild();
}

void UploadStrip::setCompact(std::optional<bool> compact) {
    _compact = compact;
    rebuild();
}

bool UploadStrip::compact() const { return _compact.value_or(theme::desktopLayout(this)); }

void UploadStrip::setAttachments(Json attachments) {
    // Anything but an array, null included, counts as no attachments, so rebuild() can loop over
    // the field unchecked.
    _attachments = attachments.is_array() ? std::move(attachments) : Json::array();
    rebuild();
}

void UploadStrip::setOnRemoveAttachment(std::function<void(const Json &)> onRemove) {
    _onRemoveAttachment = std::move(onRemove);
    // A chip reads whether there is a callback only when it is made, so the chips must be made
    // again.
    rebuild();
}

void UploadStrip::setProgress(std::optional<FileUploadProgress> progress) {
    _progress = std::move(progress);
    rebuild();
}

// The pointer is good only until a rebuild drops the upload or changes its compactness; look it up
// again rather than keep it.
OrvelUploadPill *UploadStrip::pill(const QString &uploadId) const {
    const auto found = _jobItems.find(uploadId);
    return found == _jobItems.end() ? nullptr : found->second.pill;
}

QAbstractButton *UploadStrip::pauseButton(const QString &uploadId) const {
    const auto found = _jobItems.find(uploadId);
    return found == _jobItems.end() ? nullptr : found->second.pause;
}

QAbstractButton *UploadStrip::removeButton(const QString &uploadId) const {
    const auto found = _jobItems.find(uploadId);
    return found == _jobItems.end() ? nullptr : found->second.remove;
}

QList<QWidget *> UploadStrip::attachmentChips() const { return _chips; }

// Follows the layout, not compact(): compact pills forced on the touch layout still get 40 px
// buttons.
int UploadStrip::buttonSize() const { return theme::desktopLayout(this) ? 28 : 40; }

// The pill belongs to the row and the buttons are created as children of the pill, so deleting the
// pill is enough to dispose of the whole item.
UploadStrip::JobItem UploadStrip::makeJobItem(const std::shared_ptr<UploadJob> &job, bool compact) {
    JobItem item;
    item.compact = compact;
    item.pill = new OrvelUploadPill(*job, compact, std::nullopt, _row);
    item.pause = new IconButton(kPauseGlyph, QStringLiteral("Pause upload"), item.pill);
    item.remove = new IconButton(icons::kClose, QStringLiteral("Remove upload"), item.pill);
    for (auto *button : {item.pause, item.remove}) button->setFixedSize(buttonSize(), buttonSize());
    item.pill->addAction(item.pause);
    item.pill->addAction(item.remove);
    // The buttons act on the job as it is when pressed, found again by its id.
    const QString id = job->id;
    // The queue's task can end after the strip is gone, and its error handler then has nowhere to
    // show a notice.
    QPointer<UploadStrip> self(this);
    connect(item.pause, &QAbstractButton::clicked, this, [self, id] {
        if (!self || !self->_queue) return;
        for (const auto &each : self->_queue->jobs()) {
            if (each->id != id) continue;
            // Decided at the press: a job that is not running and is paused or failed resumes, any
            // other is paused.
            const bool resume = !each->running && (each->paused || !each->error.isEmpty());
            async::spawn(resume ? self->_queue->resume(each) : self->_queue->pause(each),
                         [self](std::exception_ptr error) {
                             if (self) theme::showError(self, error);
                         });
            // Leaves the loop at once, as the call just made may have changed the queue's jobs.
            return;
        }
    });
    connect(item.remove, &QAbstractButton::clicked, this, [self, id] {
        if (!self || !self->_queue) return;
        for (const auto &each : self->_queue->jobs()) {
            if (each->id != id) continue;
            async::spawn(self->_queue->remove(each), [self](std::exception_ptr error) {
                if (self) theme::showError(self, error);
            });
            return;
        }
    });
    return item;
}

QWidget *UploadStrip::makeChip(const Json &attachment, bool compact) {
    const QString name = JsonValues(attachment).text("original_name", QStringLiteral("Attachment"));
    // The fallback above serves a missing name, this one a name that is present but empty.
    auto *chip = new AttachmentChip(name.isEmpty() ? QStringLiteral("Attachment") : name, compact, buttonSize(), _row);
    chip->remove->setEnabled(static_cast<bool>(_onRemoveAttachment));
    QPointer<UploadStrip> self(this);
    // The attachment is captured by value, so the callback gets the one this chip was made for,
    // even if the list has been replaced since.
    connect(chip->remove, &QAbstractButton::clicked, this, [self, attachment] {
        if (self && self->_onRemoveAttachment) self->_onRemoveAttachment(attachment);
    });
    return chip;
}

void UploadStrip::rebuild() {
    const bool isCompact = compact();
    _notice->setMessage(_queue ? _queue->error() : QString());

    // Take every item out of the row; they go back in order below.
    while (_items->count() > 0) delete _items->takeAt(0);

    QList<QWidget *> ordered;
    if (_progress) {
        // A pill's compactness is set in its constructor, so a change of layout needs a new pill.
        // The old one is hidden at once because deleteLater() waits for the event loop.
        if (_progressPill && _progressPill->compact() != isCompact) {
            _progressPill->hide();
            _progressPill->deleteLater();
            _progressPill = nullptr;
        }
        if (!_progressPill) _progressPill = new OrvelUploadPill(*_progress, isCompact, std::nullopt, _row);
        _progressPill->setProgress(*_progress);
        ordered << _progressPill;
    } else if (_progressPill) {
        _progressPill->hide();
        _progressPill->deleteLater();
        _progressPill = nullptr;
    }

    // Items still wanted move from _jobItems to this map, and what remains there is stale. With a
    // and b shown and b and c queued, b moves over, c is made and a is left to be removed.
    std::map<QString, JobItem> kept;
    const QList<std::shared_ptr<UploadJob>> jobs =
        _queue ? _queue->forChat(_conversationId, _parentId) : QList<std::shared_ptr<UploadJob>>();
    for (const auto &job : jobs) {
        auto found = _jobItems.find(job->id);
        JobItem item;
        // An item of the other compactness is not taken over: it stays behind as stale while a new
        // one takes its id.
        if (found != _jobItems.end() && found->second.compact == isCompact) {
            item = found->second;
            _jobItems.erase(found);
        } else {
            item = makeJobItem(job, isCompact);
        }
        // Running and paused together mean that a pause was asked for but the upload has not
        // stopped yet. The button then waits, disabled; otherwise a paused or failed job offers
        // Resume and the rest offer Pause.
        const bool pausing = job->running && job->paused;
        const bool resume = !pausing && (job->paused || !job->error.isEmpty());
        item.pill->setStatus(pausing ? std::optional<QString>(kPausingLabel) : std::nullopt);
        item.pill->setProgress(*job);
        // The cast relies on makeJobItem() creating this button as an IconButton.
        static_cast<IconButton *>(item.pause)->setGlyph(resume ? kPlayGlyph : kPauseGlyph);
        nameButton(item.pause, pausing ? kPausingLabel : resume ? QStringLiteral("Resume upload") : QStringLiteral("Pause upload"));
        item.pause->setEnabled(!pausing && job->phase != UploadPhase::processing);
        kept[job->id] = item;
        ordered << item.pill;
    }
    // Later, not now: the press of one of their buttons may be what got here.
    for (auto &[id, stale] : _jobItems) {
        stale.pill->hide();
        stale.pill->deleteLater();
    }
    _jobItems = std::move(kept);

    // Chips carry no id to match them by, so all are replaced. Deletion is deferred here too,
    // since a chip's own remove button may have led to this call.
    for (QWidget *chip : _chips) {
        chip->hide();
        chip->deleteLater();
    }
    _chips.clear();
    for (const Json &attachment : _attachments) {
        QWidget *chip = makeChip(attachment, isCompact);
        _chips << chip;
        ordered << chip;
    }

    const int available = qMax(0, width());
    const int widest = isCompact ? kCompactItemWidth : kItemWidth;
    // Before the first layout the width may be 0, and the full item width is used. Compact items
    // are 280 wide in a strip of 800 and 250 in a strip of 250.
    const int itemWidth = available > 0 ? qMin(available, widest) : widest;
    const int pillHeight = qRound(OrvelUploadPill::height(this, isCompact));
    // Leaves at least 10 px beyond the button: no less than 38 with 28 px buttons and 50 with 40
    // px ones.
    const int rowHeight = qMax(pillHeight, buttonSize() + 10);
    for (QWidget *item : ordered) {
        item->setFixedWidth(itemWidth);
        // Only the chips are given a height, that of a pill, so both kinds line up.
        if (!qobject_cast<OrvelUploadPill *>(item)) item->setFixedHeight(pillHeight);
        _items->addWidget(item, 0, Qt::AlignVCenter);
        // A child added to a parent that is already visible stays hidden until it is shown.
        item->show();
    }
    _items->addStretch(1);

    // The list takes no room while it has nothing to show. It scrolls sideways with the wheel and
    // follows the keyboard focus; no scroll bar takes height from it.
    _list->setVisible(!ordered.isEmpty());
    _list->setFixedHeight(ordered.isEmpty() ? 0 : rowHeight);
    // The gap goes with the list, so an empty strip adds no space above the input. A spacer's new
    // size counts only once the layout is invalidated, hence the next call.
    layout()->itemAt(2)->spacerItem()->changeSize(0, ordered.isEmpty() ? 0 : kItemSpacing);
    layout()->invalidate();
    updateGeometry();
}

void UploadStrip::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // rebuild() changes the strip's height, which comes back here as another resize; reacting to
    // the width alone keeps that from going round in a loop.
    if (event->size().width() != event->oldSize().width()) rebuild();
}

void UploadStrip::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Makes the chips again and refreshes the pills under the new palette.
    if (event->type() == QEvent::PaletteChange) rebuild();
}
