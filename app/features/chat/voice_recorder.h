#pragma once
// The dialog that records a short clip for a voice note or for dictation: up to 5 minutes, the
// elapsed time on show, stopped by "Attach voice note" (dictation: "Transcribe") or by itself at
// 300 s. The microphone is reached through an AudioRecorder (core/chat/voice_recording.h); the
// desktop one records with Qt Multimedia, tests give a fake.
//
//     const std::optional<RecordedClip> clip = co_await composer_media::recordClip(this, false, clock);
//     ... queue or transcribe clip->file, then voice_recording::removeRecording(clip->file.path())

#include "core/base/clock.h"
#include "core/chat/voice_recording.h"
#include "core/files/named_file.h"
#include "ui/confirm_dialog.h"

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Notice;
class OrvelButton;
class IconView;
class QLabel;

struct RecordedClip {
    NamedFile file;
    int64_t durationMs = 0;
    bool dictation = false;
};

class VoiceRecorderDialog : public OrvelDialog {
    Q_OBJECT
public:
    static constexpr int kMaxSeconds = 300;

    VoiceRecorderDialog(QWidget *context, bool dictation, std::unique_ptr<AudioRecorder> recorder, Clock &clock);
    ~VoiceRecorderDialog() override;

    bool dictation() const { return _dictation; }
    bool recording() const { return _recording; }
    bool saving() const { return _saving; }
    int elapsedSeconds() const { return _elapsed; }
    const QString &error() const { return _error; }
    // The clip once the dialog closed with one.
    const std::optional<RecordedClip> &clip() const { return _clip; }

    QLabel *timeLabel() const { return _time; }
    Notice *notice() const { return _notice; }
    OrvelButton *finishButton() const { return _finish; }
    OrvelButton *cancelButton() const { return _cancel; }

    // "0:07", "5:00".
    static QString elapsedText(int seconds);

    QCoro::Task<> finish();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> start();
    void tick();
    void refresh();
    void dispose();

    bool _dictation;
    std::unique_ptr<AudioRecorder> _recorder;
    ClockTimer *_ticker;
    int _elapsed = 0;
    bool _recording = false;
    bool _saving = false;
    bool _disposed = false;
    QString _error;
    QString _path;
    std::optional<RecordedClip> _clip;

    Notice *_notice;
    IconView *_mic;
    QLabel *_time;
    OrvelButton *_cancel;
    OrvelButton *_finish;
};

namespace composer_media {

// The recorder every dialog gets: the desktop's Qt Multimedia recorder (voice_recording's, loaded
// on first use), or the one a test set; one that cannot record when the sound engine is missing.
void setRecorderFactory(AudioRecorderFactory factory);
AudioRecorderFactory recorderFactory();

// Shows the dialog (which a click outside does not close); the clip, or none when cancelled.
QCoro::Task<std::optional<RecordedClip>> recordClip(QWidget *context, bool dictation, Clock &clock);

// What to do with a recording whose transcription failed.
enum class TranscriptionAnswer { discard, attach, retry };
// Asks in the "Could not transcribe" dialog (not closed by a click outside it); closing it
// otherwise discards.
QCoro::Task<TranscriptionAnswer> askAfterFailedTranscription(QWidget *context, QString reason);

// "Microphone access is required to record."
QString microphoneMessage();
// "The recording could not be saved."
QString notSavedMessage();

} // namespace composer_media
