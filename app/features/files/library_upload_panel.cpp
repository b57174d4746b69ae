/*
 * Shows the upload queue as a card with a summary in its header and a row for each upload, or as a
 * small button once the user has hidden the card. A change in the queue reaches changed(), which
 * brings the card back for new ids and calls refresh(). That brings the rows in line with the
 * queue, sizes the panel and emits placementChanged so that it can be positioned. The row buttons
 * only start work on the queue; the rows take the result from the uploads at the next refresh.
 */
#include "features/files/library_upload_panel.h"

#include "core/base/api.h"
#include "core/base/file_upload_progress.h"
#include "ui/buttons.h"
#include "ui/file_icon.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr QRgb kUploadedColor = 0xFF28867B;

bool uploadFinished(const LibraryUpload &upload) {
    return upload.document.has_value();
}
// An upload that has its document counts as finished even if its phase says failed.
bool uploadFailed(const LibraryUpload &upload) {
    return !uploadFinished(upload) && upload.phase == UploadPhase::failed;
}

QString plural(int count, const char *one, const char *many) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

// A one-line label that cuts its text with an ellipsis at whatever width it gets.
class ElidedName final : public QLabel {
public:
    using QLabel::QLabel;
    // The base class would ask for the full text's width; 40 pixels let a long name shrink and not
    // widen the row.
    QSize minimumSizeHint() const override { return QSize(40, QLabel::minimumSizeHint().height()); }

protected:
    // Cuts the text at paint time, so text() keeps the full name and a wider label shows more of
    // it.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

IconButton *panelControl(char32_t glyph, const QString &tooltip, QWidget *parent) {
    auto *button = new IconButton(glyph, tooltip, parent);
    button->setIconSize(14);
    button->setFixedSize(28, 28);
    return button;
}

} // namespace

namespace library_upload_panel {

// The order of the checks matters: a document beats everything, a failure beats a pause, and a
// pause hides the phase. Paused while still running means that the pause was asked for and the
// work has not stopped yet.
QString status(const LibraryUpload &upload) {
    if (uploadFinished(upload)) return QStringLiteral("Uploaded");
    if (uploadFailed(upload)) return QStringLiteral("Failed");
    if (!upload.paused) {
        switch (upload.phase) {
        case UploadPhase::uploading:
            // Truncated, not rounded: 0.456 reads 45% and 0.999 reads 99%, so 100% is not shown
            // early.
            return QString::number(int(upload.fraction() * 100)) + QLatin1Char('%');
        case UploadPhase::processing:
            return QStringLiteral("Processing");
        case UploadPhase::waiting:
            return QStringLiteral("Queued");
        default:
            return QStringLiteral("Preparing");
        }
    }
    return upload.running ? QStringLiteral("Pausing…") : QStringLiteral("Paused");
}

// Names the most pressing state. With two uploads running, one failed and one finished it reads
// "Uploading 2 files"; when those two are done, "1 upload needs attention". Paused ones are
// mentioned when nothing is running or failed.
QString title(const QList<LibraryUploads::Upload> &uploads) {
    int active = 0;
    int failed = 0;
    int pending = 0;
    for (const auto &upload : uploads) {
        if (uploadFinished(*upload)) continue;
        ++pending;
        if (uploadFailed(*upload)) {
            ++failed;
        } else if (!upload->paused) {
            ++active;
        }
    }
    if (active > 0) return QStringLiteral("Uploading ") + plural(active, "file", "files");
    if (failed > 0) return plural(failed, "upload needs", "uploads need") + QStringLiteral(" attention");
    if (pending > 0) return plural(pending, "upload", "uploads") + QStringLiteral(" paused");
    return plural(int(uploads.size()), "file", "files") + QStringLiteral(" uploaded");
}

} // namespace library_upload_panel

LibraryUploadPanel::LibraryUploadPanel(LibraryUploads *uploads, QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("library-upload-panel"));
    setAccessibleName(QStringLiteral("Uploads"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto *stack = new QStackedLayout(this);
    stack->setContentsMargins(1, 1, 1, 1);

    _shown = new QWidget(this);
    auto *column = new QVBoxLayout(_shown);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(_shown);
    header->setObjectName(QStringLiteral("uploadPanelHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 4, 4, 4);
    _title = new QLabel(header);
    _title->setObjectName(QStringLiteral("uploadPanelTitle"));
    _title->setTextFormat(Qt::PlainText);
    headerRow->addWidget(_title, 1);
    _collapse = panelControl(icons::kChevronDown, QStringLiteral("Collapse uploads"), header);
    _collapse->setObjectName(QStringLiteral("uploadPanelCollapse"));
    connect(_collapse, &QAbstractButton::clicked, this, [this] { setCollapsed(!_collapsed); });
    headerRow->addWidget(_collapse);
    _hide = panelControl(icons::kClose, QStringLiteral("Hide uploads — uploads continue"), header);
    _hide->setObjectName(QStringLiteral("uploadPanelHide"));
    connect(_hide, &QAbstractButton::clicked, this, [this] { setHiddenByUser(true); });
    headerRow->addWidget(_hide);
    column->addWidget(header);

    _scroll = new QScrollArea(_shown);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget(_scroll);
    _list = new QVBoxLayout(rows);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    // The stretch stays behind the rows, which refresh() inserts from index 0, and keeps a short
    // list at the top.
    _list->addStretch();
    _scroll->setWidget(rows);
    column->addWidget(_scroll, 1);
    stack->addWidget(_shown);

    _reopen = new OrvelButton(OrvelButton::Kind::Text, QString(), this);
    _reopen->setObjectName(QStringLiteral("uploadPanelReopen"));
    _reopen->setGlyph(icons::kUpload, 16);
    _reopen->setMinimumButtonSize(QSizeF(0, 36));
    connect(_reopen, &QAbstractButton::clicked, this, [this] {
        // Set directly, since setHiddenByUser() refreshes once for both flags; the card comes back
        // expanded even if it was collapsed when hidden.
        _collapsed = false;
        setHiddenByUser(false);
    });
    stack->addWidget(_reopen);

    setUploads(uploads);
}

LibraryUploadPanel::~LibraryUploadPanel() = default;

void LibraryUploadPanel::setUploads(LibraryUploads *uploads) {
    // The test for a connection lets the constructor's call through even with a null queue, so
    // that refresh() runs and hides the panel.
    if (_uploads == uploads && _connection) return;
    disconnect(_connection);
    _uploads = uploads;
    _known.clear();
    _hidden = false;
    _collapsed = false;
    if (_uploads) {
        // What is queued already counts as known, so changed() will not take it for a new upload.
        for (const auto &upload : _uploads->uploads())
            _known.insert(upload->id);
        _connection = connect(_uploads, &Notifier::changed, this, &LibraryUploadPanel::changed);
    }
    refresh();
}

// Compares the ids with those seen last: from {a, b} to {b, c}, c is new and opens the card.
// _known is replaced, not added to, so an id that left and comes back counts as new.
void LibraryUploadPanel::changed() {
    if (!_uploads) return;
    QSet<QString> current;
    for (const auto &upload : _uploads->uploads())
        current.insert(upload->id);
    // A new upload brings the card back, expanded; uploads that leave change nothing else.
    for (const QString &id : current) {
        if (_known.contains(id)) continue;
        _hidden = false;
        _collapsed = false;
        break;
    }
    _known = current;
    refresh();
}

void LibraryUploadPanel::setCollapsed(bool collapsed) {
    _collapsed = collapsed;
    refresh();
}

void LibraryUploadPanel::setHiddenByUser(bool hidden) {
    _hidden = hidden;
    refresh();
}

QString LibraryUploadPanel::titleText() const {
    return _title->text();
}

void LibraryUploadPanel::keyPressEvent(QKeyEvent *event) {
    // The button can take the focus once its page is shown, so hiding comes first. When the card
    // is already hidden, Escape goes on to the base class.
    if (event->key() == Qt::Key_Escape && !_hidden) {
        setHiddenByUser(true);
        _reopen->setFocus();
        return;
    }
    QFrame::keyPressEvent(event);
}

void LibraryUploadPanel::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(t.outline());
    painter.setBrush(t.color(t.colors.surface));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// The action runs on its own and may outlive the panel, so a failure is shown only if the panel
// still exists.
void LibraryUploadPanel::act(QCoro::Task<> action) {
    QPointer self(this);
    async::spawn(std::move(action), [self](std::exception_ptr failure) {
        if (self) theme::showError(self, failure);
    });
}

// Builds the fixed parts of a row and leaves their content to updateRow(), which finds them by the
// object names set here. The row has no parent until refresh() puts it into the list's layout.
QWidget *LibraryUploadPanel::makeRow(const LibraryUploads::Upload &upload) {
    auto *row = new QWidget();
    row->setObjectName(QStringLiteral("upload-") + upload->id);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(10, 6, 6, 6);
    column->setSpacing(3);
    auto *line = new QHBoxLayout();
    line->setSpacing(6);
    auto *mark = new QWidget(row);
    mark->setObjectName(QStringLiteral("mark"));
    mark->setFixedSize(16, 16);
    new QHBoxLayout(mark);
    mark->layout()->setContentsMargins(0, 0, 0, 0);
    line->addWidget(mark);
    auto *name = new ElidedName(row);
    name->setObjectName(QStringLiteral("name"));
    // A file name that looks like markup must be shown as it is.
    name->setTextFormat(Qt::PlainText);
    name->setMinimumWidth(40);
    // The layout ignores the full name's width, so the name takes the room left and pushes no
    // button out.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name, 1);
    auto *pause = panelControl(icons::kRetry, QString(), row);
    pause->setObjectName(QStringLiteral("pause"));
    line->addWidget(pause);
    auto *remove = panelControl(icons::kClose, QString(), row);
    remove->setObjectName(QStringLiteral("remove"));
    line->addWidget(remove);
    column->addLayout(line);
    auto *bar = new QProgressBar(row);
    bar->setObjectName(QStringLiteral("bar"));
    // Tenths of a percent; updateRow() scales the fraction to match.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    column->addWidget(bar);
    auto *status = new QLabel(row);
    status->setObjectName(QStringLiteral("status"));
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    column->addWidget(status);
    auto *error = new QLabel(row);
    error->setObjectName(QStringLiteral("error"));
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    column->addWidget(error);

    const QPointer<LibraryUploads> uploads = _uploads;
    // The weak pointer keeps a row from holding on to an upload the queue has dropped; a click
    // then does nothing.
    const std::weak_ptr<LibraryUpload> weak = upload;
    connect(pause, &QAbstractButton::clicked, this, [this, uploads, weak] {
        const auto target = weak.lock();
        if (!uploads || !target) return;
        // One button does three jobs: it pauses a live upload, and resume() serves both a paused
        // one and a failed one that is to be tried again.
        if (!target->paused && target->phase != UploadPhase::failed) {
            act(uploads->pause(target));
        } else {
            act(uploads->resume(target));
        }
    });
    connect(remove, &QAbstractButton::clicked, this, [this, uploads, weak] {
        const auto target = weak.lock();
        if (uploads && target) act(uploads->remove(target));
    });
    return row;
}

void LibraryUploadPanel::updateRow(QWidget *row, const LibraryUploads::Upload &upload) {
    const auto &t = theme::of(this);
    const bool finished = uploadFinished(*upload);
    const bool failed = uploadFailed(*upload);
    const QString statusText = library_upload_panel::status(*upload);

    auto *mark = row->findChild<QWidget *>(QStringLiteral("mark"));
    const int kind = finished ? 1 : failed ? 2 : 0;
    // Stored as kind + 1 because a property not yet set reads as 0: a new row matches none of 1, 2
    // and 3 and gets its icon, and later calls rebuild it only when the kind changes.
    if (mark->property("kind").toInt() != kind + 1) {
        mark->setProperty("kind", kind + 1);
        // Deleting a layout item leaves its widget alive, so both are deleted.
        while (QLayoutItem *item = mark->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        QWidget *icon =
            kind == 1
                ? static_cast<QWidget *>(new IconView(icons::kCheckCircle, 16, QColor::fromRgba(kUploadedColor), mark))
            : kind == 2 ? static_cast<QWidget *>(new IconView(icons::kErrorCircle, 16, t.color(t.colors.error), mark))
                        : static_cast<QWidget *>(new OrvelFileIcon(upload->name, QString(), 16, mark));
        mark->layout()->addWidget(icon);
    }
    auto *name = row->findChild<QLabel *>(QStringLiteral("name"));
    name->setText(upload->name);
    name->setToolTip(upload->name + QLatin1Char('\n') + upload->destination + QStringLiteral(" · ") + statusText);

    auto *pause = row->findChild<IconButton *>(QStringLiteral("pause"));
    pause->setVisible(!finished && !upload->finalizing);
    const QString pauseTip = failed            ? QStringLiteral("Retry upload")
                             : !upload->paused ? QStringLiteral("Pause upload")
                                               : QStringLiteral("Resume upload");
    pause->setToolTip(pauseTip);
    pause->setAccessibleName(pauseTip);
    pause->setGlyph(failed ? icons::kRetry : !upload->paused ? char32_t(0xF4A8) : char32_t(0xF4A9));
    // Off while a pause is still taking effect (paused but running), so a second click cannot
    // resume it midway.
    pause->setEnabled(!(upload->paused && upload->running));

    auto *remove = row->findChild<IconButton *>(QStringLiteral("remove"));
    const QString removeTip = finished ? QStringLiteral("Dismiss upload") : QStringLiteral("Remove upload");
    remove->setToolTip(removeTip);
    remove->setAccessibleName(removeTip);
    remove->setEnabled(!(upload->running && upload->finalizing));

    auto *bar = row->findChild<QProgressBar *>(QStringLiteral("bar"));
    bar->setVisible(!finished);
    bar->setValue(int(upload->fraction() * 1000));
    bar->setAccessibleName(QStringLiteral("Upload ") + upload->name + QStringLiteral(" · ") + statusText);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, failed ? t.color(t.colors.error) : QColor::fromRgba(theme::kBrand));
    bar->setPalette(palette);

    auto *status = row->findChild<QLabel *>(QStringLiteral("status"));
    QString line = statusText;
    if (!finished) {
        line += QStringLiteral("   ") + file_upload_progress::uploadBytes(upload->sent) + QStringLiteral(" / ") +
                file_upload_progress::uploadBytes(upload->size);
    }
    status->setText(line);
    theme::styleLabel(status, [finished](const theme::Theme &look) {
        return look.text.bodySmall.withSize(11).withColor(finished ? QColor::fromRgba(kUploadedColor) : look.muted());
    });
    auto *error = row->findChild<QLabel *>(QStringLiteral("error"));
    error->setVisible(!finished && !upload->error.isEmpty());
    error->setText(upload->error);
    theme::styleLabel(error, [](const theme::Theme &look) {
        return look.text.bodySmall.withSize(12).withColor(look.color(look.colors.error));
    });
}

void LibraryUploadPanel::refresh() {
    const QList<LibraryUploads::Upload> uploads = _uploads ? _uploads->uploads() : QList<LibraryUploads::Upload>();
    if (uploads.isEmpty()) {
        hide();
        Q_EMIT placementChanged();
        return;
    }
    // Rows follow the queue: gone ones go, new ones are made, every one is updated in place.
    QSet<QString> ids;
    for (const auto &upload : uploads)
        ids.insert(upload->id);
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (ids.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleted later, since this may run inside a click of that row's own button. Its stored
        // state goes too: a new row with the same id would otherwise match it and stay blank.
        it.value()->deleteLater();
        _shownStates.remove(it.key());
        it = _rows.erase(it);
    }
    for (int index = 0; index < uploads.size(); ++index) {
        const auto &upload = uploads[index];
        QWidget *row = _rows.value(upload->id);
        if (!row) {
            row = makeRow(upload);
            _rows.insert(upload->id, row);
        }
        // Rows waiting for deletion are still in the layout and shift the others. With a, b, c and
        // a gone, b moves from 1 to 0 and c from 2 to 1, and a ends up behind them. A new row has
        // index -1 and is inserted.
        if (_list->indexOf(row) != index) {
            _list->removeWidget(row);
            _list->insertWidget(index, row);
        }
        // Sums up what changes in a row during an upload; an equal string skips the update.
        // Anything else updateRow() shows that can change has to be added here or it will stay
        // stale. A new row has no stored string, so it is filled at once.
        const QString state = library_upload_panel::status(*upload) + QLatin1Char('|') + QString::number(upload->sent) +
                              QLatin1Char('|') + upload->error + QLatin1Char('|') +
                              QString::number(upload->finalizing) + QString::number(upload->paused) +
                              QString::number(upload->running);
        if (_shownStates.value(upload->id) == state) continue;
        _shownStates.insert(upload->id, state);
        updateRow(row, upload);
    }

    const QString title = library_upload_panel::title(uploads);
    _title->setText(title);
    _title->setAccessibleName(title);
    theme::styleLabel(_title, [](const theme::Theme &t) { return t.text.labelMedium.withSize(13).withWeight(600); });
    _collapse->setGlyph(_collapsed ? icons::kChevronUp : icons::kChevronDown);
    const QString collapseTip = _collapsed ? QStringLiteral("Expand uploads") : QStringLiteral("Collapse uploads");
    _collapse->setToolTip(collapseTip);
    _collapse->setAccessibleName(collapseTip);
    _scroll->setVisible(!_collapsed);
    _reopen->setText(QStringLiteral("Uploads · ") + QString::number(uploads.size()));
    static_cast<QStackedLayout *>(layout())->setCurrentWidget(_hidden ? static_cast<QWidget *>(_reopen) : _shown);

    if (_hidden) {
        setFixedSize(_reopen->sizeHint().width() + 8, 40);
    } else {
        // The header takes 40 pixels and each row 64, up to 280 for the rows: three uploads give a
        // height of 232, while five would need 360, get 320 and are scrolled.
        const int rowsHeight = _collapsed ? 0 : std::min(320 - 40, int(uploads.size()) * 64);
        setFixedSize(320, 40 + rowsHeight);
    }
    // The size is fixed before the signal, so that a receiver placing the panel reads the final
    // one.
    show();
    raise();
    Q_EMIT placementChanged();
}
