#pragma once
// The two read-only views of one upload's progress record. Neither keeps state of its own: the
// owner sets the record again after every change and the view redraws.
//  - OrvelUploadProgress: the card of an editor that uploads one file (phase, percent, bar, name,
//    bytes, error), with the owner's buttons at the end of its header;
//  - OrvelUploadPill: the compact entry of the composer's upload strip, one per upload, with the
//    strip's buttons at its end; its tooltip and its bar's accessible name tell everything at once.
//
//     auto *pill = new OrvelUploadPill(job, /*compact*/ true);
//     pill->addAction(pauseButton);
//     ...
//     pill->setProgress(job);              // after each change of the job

#include "core/base/file_upload_progress.h"

#include <QColor>
#include <QWidget>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;

namespace upload_progress {

// The accent of both views (opaque).
inline constexpr QRgb kAccent = 0xFFD54C48;

// "Queued", "Preparing upload…", "Uploading", the record's processing label, "Upload paused",
// "Upload failed".
QString phaseLabel(const FileUploadProgress &progress);
// The pill's short status: "Queued", "Preparing", the whole percent and "%", "Processing",
// "Paused", "Failed".
QString shortStatus(const FileUploadProgress &progress);
// "<sent> / <size>", both as file_upload_progress::uploadBytes.
QString byteCount(const FileUploadProgress &progress);

} // namespace upload_progress

class OrvelUploadProgress : public QWidget {
    Q_OBJECT
public:
    explicit OrvelUploadProgress(FileUploadProgress progress = {}, QWidget *parent = nullptr);

    const FileUploadProgress &progress() const { return _progress; }
    void setProgress(FileUploadProgress progress);
    // A control at the end of the header row (owned by the card from now on).
    void addAction(QWidget *action);

    // The parts, for tests and for screens that read them out.
    QLabel *phaseText() const { return _phase; }
    QLabel *percentText() const { return _percent; }
    QLabel *nameText() const { return _name; }
    QLabel *bytesText() const { return _bytes; }
    QLabel *errorText() const { return _error; }
    QProgressBar *bar() const { return _bar; }
    // Whether the byte count stands beside the name (wide enough, text not enlarged too far).
    bool bytesBesideName() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void restyle();
    void arrangeDetails();

    FileUploadProgress _progress;
    QLabel *_phase;
    QLabel *_percent;
    QHBoxLayout *_actions;
    QProgressBar *_bar;
    QBoxLayout *_details;
    QLabel *_name;
    QLabel *_bytes;
    QLabel *_error;
};

class OrvelUploadPill : public QWidget {
    Q_OBJECT
public:
    // status: shown in place of the phase label in the tooltip ("Pausing upload…"); none: the phase label.
    explicit OrvelUploadPill(FileUploadProgress progress = {}, bool compact = true,
                             std::optional<QString> status = std::nullopt, QWidget *parent = nullptr);

    // The pill's height at the text scale in force at the context: with s = 12 × scale, compact
    // s × 1.5 + 20 within 40..100, otherwise s × 1.5 + 54 within 80..140.
    static qreal height(const QWidget *context, bool compact);
    static qreal height(qreal textScale, bool compact);

    const FileUploadProgress &progress() const { return _progress; }
    void setProgress(FileUploadProgress progress);
    void setStatus(std::optional<QString> status);
    bool compact() const { return _compact; }
    // A control at the end of the pill (owned by the pill from now on).
    void addAction(QWidget *action);

    // The name, a line break, the status (or phase label), " · ", the percent, "%", a line break,
    // the byte count and, after one more line break, the error when there is one.
    QString description() const;
    QLabel *statusText() const { return _status; }
    QLabel *nameText() const { return _name; }
    QProgressBar *bar() const { return _bar; }
    // The glyph shown first (a document; a warning for a failed compact pill).
    char32_t glyph() const;
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void restyle();

    FileUploadProgress _progress;
    bool _compact;
    std::optional<QString> _statusOverride;
    QWidget *_icon;
    QLabel *_name;
    QProgressBar *_bar;
    QLabel *_status;
    QLabel *_bytes = nullptr;
    QHBoxLayout *_actions;
};
