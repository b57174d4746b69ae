/*
 * Records a voice clip in a dialog and hands its file to the caller, and asks what to do when a
 * transcription fails. recordClip() opens the dialog, whose start() gets permission and a path and
 * starts the recorder; tick() counts the seconds, and finish() stops it and fills the clip. The
 * dialog can close or be destroyed during any wait, so the coroutines check for that after
 * resuming. dispose() ends whatever is still going, and the file is the dialog's to delete until a
 * clip takes it over.
 */
#include "features/chat/voice_recorder.h"

#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/chat_tools.h"
#include "ui/confirm_dialog.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Stands for the recorder when the sound engine is missing: the dialog says recording is not
// possible, as on a machine without a microphone.
class UnavailableRecorder final : public AudioRecorder {
public:
    // Refusing permission is enough for the dialog: start() then shows the microphone message and
    // goes no further.
    QCoro::Task<bool> hasPermission() override { co_return false; }
    QCoro::Task<> start(RecordingSettings) override {
        throw StateException(composer_media::microphoneMessage());
        // Never reached, but it makes this function a coroutine, so the exception arrives when the
        // task is awaited and not at the call.
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override { co_return std::nullopt; }
    QCoro::Task<> cancel() override { co_return; }
    void release() override {}
};

} // namespace

namespace composer_media {

void setRecorderFactory(AudioRecorderFactory factory) { voice_recording::setRecorderFactory(std::move(factory)); }

AudioRecorderFactory recorderFactory() {
    // The result is never an empty function, so recordClip() can call it without a check.
    if (const auto &factory = voice_recording::recorderFactory()) return factory;
    return [] { return std::unique_ptr<AudioRecorder>(new UnavailableRecorder); };
}

QString microphoneMessage() { return QStringLiteral("Microphone access is required to record."); }

QString notSavedMessage() { return QStringLiteral("The recording could not be saved."); }

QCoro::Task<std::optional<RecordedClip>> recordClip(QWidget *context, bool dictation, Clock &clock) {
    if (!context) co_return std::nullopt;
    auto *dialog = new VoiceRecorderDialog(context, dictation, recorderFactory()(), clock);
    auto clip = std::make_shared<std::optional<RecordedClip>>();
    // The clip is copied out as the dialog finishes, since the dialog need not exist any more when
    // the wait below returns. The shared pointer keeps the copy's place alive for both sides.
    // dispose() is connected earlier to the same signal and leaves the clip alone.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, clip] { *clip = dialog->clip(); });
    const int result = co_await orvel_dialogs::exec(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *clip;
}

QCoro::Task<TranscriptionAnswer> askAfterFailedTranscription(QWidget *context, QString reason) {
    // With no window to ask in, the answer is the same as for a dismissed dialog.
    if (!context) co_return TranscriptionAnswer::discard;
    auto *dialog = new OrvelDialog(context, QStringLiteral("Could not transcribe"));
    dialog->setObjectName(QStringLiteral("transcriptionFailedDialog"));
    auto *text = new QLabel(reason + QLatin1Char('\n') + QStringLiteral("Your recording is still available."), dialog);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);
    // The reason may hold any characters and must not be read as markup.
    text->setTextFormat(Qt::PlainText);
    dialog->content()->addWidget(text);
    // Shared because the button handlers and this coroutine both use it, and the dialog may
    // outlast neither or either.
    auto answer = std::make_shared<TranscriptionAnswer>(TranscriptionAnswer::discard);
    const auto add = [dialog, answer](OrvelButton::Kind kind, const QString &label, const QString &name,
                                      TranscriptionAnswer meaning) {
        auto *button = new OrvelButton(kind, label, dialog);
        button->setObjectName(name);
        dialog->buttons()->addWidget(button);
        // The answer is stored before accept(), which ends the wait in the caller.
        QObject::connect(button, &QAbstractButton::clicked, dialog, [dialog, answer, meaning] {
            *answer = meaning;
            dialog->accept();
        });
    };
    add(OrvelButton::Kind::Text, QStringLiteral("Discard"), QStringLiteral("discard"), TranscriptionAnswer::discard);
    add(OrvelButton::Kind::Text, QStringLiteral("Attach voice note"), QStringLiteral("attach"), TranscriptionAnswer::attach);
    add(OrvelButton::Kind::Filled, QStringLiteral("Retry"), QStringLiteral("retry"), TranscriptionAnswer::retry);
    const int result = co_await orvel_dialogs::exec(dialog);
    // Escape or closing the window rejects the dialog and counts as discard.
    co_return result == QDialog::Accepted ? *answer : TranscriptionAnswer::discard;
}

} // namespace composer_media

VoiceRecorderDialog::VoiceRecorderDialog(QWidget *context, bool dictation, std::unique_ptr<AudioRecorder> recorder,
                                         Clock &clock)
    : OrvelDialog(context, dictation ? QStringLiteral("Dictate a message") : QStringLiteral("Voice note")),
      _dictation(dictation), _recorder(std::move(recorder)) {
    setObjectName(QStringLiteral("voiceRecorderDialog"));
    setPanelWidth(360, 360);
    _notice = new Notice(QString(), {}, QMargins(), this);
    content()->addWidget(_notice);
    _mic = new IconView(icons::kMic, 40, std::nullopt, this);
    content()->addWidget(_mic, 0, Qt::AlignHCenter);
    _time = new QLabel(elapsedText(0), this);
    _time->setObjectName(QStringLiteral("recordingTime"));
    QFont figures = _time->font();
    figures.setPointSizeF(figures.pointSizeF() * 2.2);
    // Figures of equal width, so the time does not jump as it counts.
    figures.setStyleHint(QFont::Monospace);
    figures.setFamilies({QStringLiteral("monospace")});
    _time->setFont(figures);
    _time->setAlignment(Qt::AlignCenter);
    content()->addWidget(_time);
    auto *limit = new QLabel(QStringLiteral("Up to 5 minutes"), this);
    limit->setAlignment(Qt::AlignCenter);
    content()->addWidget(limit);

    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("cancel"));
    _finish = new OrvelButton(OrvelButton::Kind::Filled,
                              dictation ? QStringLiteral("Transcribe") : QStringLiteral("Attach voice note"), this);
    _finish->setObjectName(QStringLiteral("confirm"));
    buttons()->addWidget(_cancel);
    buttons()->addWidget(_finish);
    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(_finish, &QAbstractButton::clicked, this, [this] { async::spawn(finish()); });
    // Covers both accept and reject; the destructor covers a dialog destroyed without finishing.
    connect(this, &QDialog::finished, this, &VoiceRecorderDialog::dispose);

    // The timer comes from the clock passed in, so the count follows that clock.
    _ticker = clock.createTimer(this);
    connect(_ticker, &ClockTimer::timeout, this, &VoiceRecorderDialog::tick);
    refresh();
    // Last on purpose: the coroutine can run up to its first wait right here, and it refreshes the
    // widgets made above.
    async::spawn(start());
}

// Does nothing more when the dialog has already finished, as dispose() works only once.
VoiceRecorderDialog::~VoiceRecorderDialog() { dispose(); }

QString VoiceRecorderDialog::elapsedText(int seconds) {
    // Only the seconds are padded: 65 gives 1:05 and 300 gives 5:00.
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QCoro::Task<> VoiceRecorderDialog::start() {
    // The coroutine does not keep the dialog alive, so after each wait this pointer is checked
    // before any member is touched.
    QPointer self(this);
    AudioRecorder *recorder = _recorder.get();
    try {
        const bool allowed = co_await recorder->hasPermission();
        if (!self || _disposed) co_return;
        if (!allowed) {
            // The dialog stays open with the message; as _recording is still false, only Cancel
            // can be pressed.
            _error = composer_media::microphoneMessage();
            refresh();
            co_return;
        }
        const QString path = co_await voice_recording::newRecordingPath();
        if (!self || _disposed) {
            // _path is not set yet, so dispose() knows nothing of this file and it has to be
            // removed here.
            co_await voice_recording::removeRecording(path);
            co_return;
        }
        // Stored before the recorder starts, so that a failed start still leaves dispose() a file
        // to delete.
        _path = path;
        RecordingSettings settings{.path = path};
        co_await recorder->start(std::move(settings));
        if (!self || _disposed) {
            // Closed while the microphone was starting: nothing of it is kept.
            if (self) co_await recorder->cancel();
            // dispose() has run by now, but the recorder may have created the file after that.
            co_await voice_recording::removeRecording(path);
            co_return;
        }
        // Set only once the recorder really runs: tick(), finish() and the cancelling in dispose()
        // all depend on it.
        _recording = true;
        _ticker->start(std::chrono::seconds(1));
        refresh();
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
        refresh();
    }
}

void VoiceRecorderDialog::tick() {
    if (!_recording) return;
    // Counts timer ticks, and the clip's duration is taken from this count.
    ++_elapsed;
    refresh();
    // For whole seconds this means reaching kMaxSeconds: with a limit of 300 the 300th tick would
    // end the recording as if the button had been pressed.
    if (_elapsed > kMaxSeconds - 1) async::spawn(finish());
}

QCoro::Task<> VoiceRecorderDialog::finish() {
    QPointer self(this);
    // A second press, or the limit reached just after a press, finds _saving set and does nothing.
    if (_saving || !_recording) co_return;
    // Stopped before the wait, so the time taken by saving does not count towards the duration.
    _ticker->stop();
    _saving = true;
    refresh();
    try {
        const std::optional<QString> file = co_await _recorder->stop();
        if (!self) co_return;
        // Cleared before accept(), or dispose() would cancel a recording that is already complete.
        _recording = false;
        // Goes to the handler below, so a missing file is shown in the notice like any other
        // failure.
        if (!file) throw StateException(composer_media::notSavedMessage());
        // Has to be filled before accept(), whose finished signal makes recordClip() copy it and
        // dispose() check it. 65 ticks give 65000 ms.
        _clip = RecordedClip{.file = NamedFile(*file, QLatin1String(chat_tools::kVoiceNoteName),
                                               QLatin1String(chat_tools::kVoiceNoteType)),
                             .durationMs = int64_t(_elapsed) * 1000,
                             .dictation = _dictation};
        _path.clear(); // the clip's owner deletes it now
        accept();
        co_return;
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    // Unlocks the dialog after a failure. If stop() threw, _recording is still true and the button
    // can be pressed again; if it gave no file, only Cancel is left.
    _saving = false;
    refresh();
}

// The one place where the fields reach the widgets, so each change of _error, _elapsed, _recording
// or _saving that should be seen needs a call to it.
void VoiceRecorderDialog::refresh() {
    _notice->setMessage(_error);
    _time->setText(elapsedText(_elapsed));
    const theme::Theme &look = theme::of(this);
    _mic->setColor(_recording ? std::optional<QColor>(look.color(look.colors.error)) : std::nullopt);
    _cancel->setEnabled(!_saving);
    _finish->setEnabled(_recording && !_saving);
}

void VoiceRecorderDialog::dispose() {
    if (_disposed) return;
    // Set first, as it also tells a start() still waiting that the dialog is finished with.
    _disposed = true;
    _ticker->stop();
    if (_recorder) {
        // A recorder that is still starting is not cancelled here; start() does that when it
        // resumes and finds the dialog disposed.
        if (_recording) {
            _recording = false;
            async::spawn(_recorder->cancel());
        }
        _recorder->release();
    }
    // A recording that no clip carries away is deleted.
    if (!_path.isEmpty() && !_clip) async::spawn(voice_recording::removeRecording(_path));
}

void VoiceRecorderDialog::closeEvent(QCloseEvent *event) {
    // While the file is being saved the window stays, so that finish() can still hand over its
    // clip.
    if (_saving) {
        event->ignore();
        return;
    }
    OrvelDialog::closeEvent(event);
}

void VoiceRecorderDialog::keyPressEvent(QKeyEvent *event) {
    // QDialog takes Escape as a rejection, not as a request to close the window, so it needs a
    // check of its own.
    if (event->key() == Qt::Key_Escape && _saving) return;
    OrvelDialog::keyPressEvent(event);
}
