/*
 * Records the default microphone to a file and turns the recorder's state signals into awaitable
 * steps. start() builds the capture chain and waits in reach() for recording to begin; stop() and
 * cancel() wait there for it to end, then return or delete the file. The chain stays in place
 * after both, until release() or the destructor takes it down. The object may be destroyed during
 * a wait, so the coroutines check a QPointer to it before touching members again.
 */
#include "features/media_engines/multimedia_recorder.h"

#include "core/base/async.h"
#include "core/base/errors.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>
#include <stdexcept>

namespace {

// The longest wait for one state change, in milliseconds: 5 seconds.
constexpr int kStateWaitMs = 5000;

} // namespace

MultimediaRecorder::MultimediaRecorder(QObject *parent) : QObject(parent) {}

MultimediaRecorder::~MultimediaRecorder() { release(); }

QCoro::Task<bool> MultimediaRecorder::hasPermission() {
    // The desktop asks no permission of its own: a present input device is access.
    co_return !QMediaDevices::audioInputs().isEmpty();
}

// Takes an int because the header only forward-declares QMediaRecorder and cannot name its enum.
QCoro::Task<bool> MultimediaRecorder::reach(int state) {
    QPointer self(this);
    if (!_recorder) co_return false;
    if (_recorder->recorderState() == QMediaRecorder::RecorderState(state)) co_return true;
    async::Completer<bool> outcome;
    // Carries the signal connections and the timer, so deleting it ends them together. As a child
    // it also dies with the recorder object, and its destroyed signal then ends the wait with
    // false. Deleting it after a success completes the outcome a second time, which the completer
    // has to tolerate.
    auto *guard = new QObject(this);
    connect(_recorder, &QMediaRecorder::recorderStateChanged, guard, [outcome, state](QMediaRecorder::RecorderState now) mutable {
        if (now == QMediaRecorder::RecorderState(state)) outcome.complete(true);
    });
    connect(_recorder, &QMediaRecorder::errorOccurred, guard, [outcome]() mutable { outcome.complete(false); });
    QTimer::singleShot(kStateWaitMs, guard, [outcome]() mutable { outcome.complete(false); });
    connect(guard, &QObject::destroyed, [outcome]() mutable { outcome.complete(false); });
    QPointer<QObject> guardRef(guard);
    const bool reached = co_await outcome.future();
    if (self && guardRef) delete guardRef.data();
    co_return reached;
}

QCoro::Task<> MultimediaRecorder::start(RecordingSettings settings) {
    QPointer self(this);
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) throw StateException(QStringLiteral("Microphone access is required to record."));
    _session = std::make_unique<QMediaCaptureSession>();
    _input = new QAudioInput(device, this);
    _recorder = new QMediaRecorder(this);
    _session->setAudioInput(_input);
    _session->setRecorder(_recorder);
    QMediaFormat format(QMediaFormat::Mpeg4Audio);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    _recorder->setMediaFormat(format);
    _recorder->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    _recorder->setAudioBitRate(settings.bitRate);
    _recorder->setAudioSampleRate(settings.sampleRate);
    _recorder->setAudioChannelCount(settings.channels);
    _recorder->setOutputLocation(QUrl::fromLocalFile(settings.path));
    _path = settings.path;
    _recorder->record();
    const bool recording = co_await reach(QMediaRecorder::RecordingState);
    if (!self) co_return;
    if (!recording) {
        // release() may have run during the wait and left no recorder to ask.
        const QString why = _recorder ? _recorder->errorString() : QString();
        throw StateException(why.isEmpty() ? QStringLiteral("Recording could not start.") : why);
    }
}

QCoro::Task<std::optional<QString>> MultimediaRecorder::stop() {
    QPointer self(this);
    if (!_recorder) co_return std::nullopt;
    _recorder->stop();
    // The result is not checked: whether a file with content exists decides what is returned.
    co_await reach(QMediaRecorder::StoppedState);
    if (!self || !_recorder) co_return std::nullopt;
    // The encoder may have written under another name than asked (an added extension).
    QString path = _recorder->actualLocation().toLocalFile();
    if (path.isEmpty()) path = _path;
    const QFileInfo file(path);
    if (!file.exists() || file.size() == 0) co_return std::nullopt;
    co_return path;
}

QCoro::Task<> MultimediaRecorder::cancel() {
    QPointer self(this);
    // Copied before the wait, because the member may be gone or changed afterwards.
    const QString path = _path;
    if (_recorder) {
        _recorder->stop();
        co_await reach(QMediaRecorder::StoppedState);
    }
    if (!self) co_return;
    if (_recorder) {
        // The encoder may have written under another name, so both that file and the one asked for
        // are removed.
        const QString actual = _recorder->actualLocation().toLocalFile();
        if (!actual.isEmpty() && actual != path) QFile::remove(actual);
    }
    if (!path.isEmpty()) QFile::remove(path);
}

// The session goes first because it refers to the input and the recorder. The pointers are
// cleared, so a second call finds nothing to do.
void MultimediaRecorder::release() {
    if (_recorder) _recorder->stop();
    _session.reset();
    delete _recorder;
    _recorder = nullptr;
    delete _input;
    _input = nullptr;
}
