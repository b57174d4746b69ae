#pragma once
// The desktop's microphone recorder: Qt Multimedia's capture session with the default audio
// input, writing AAC in an MPEG-4 audio file (GStreamer's encoder on Linux). Qt gives no switch for
// automatic gain, echo cancellation or noise suppression; the default input is used as the system
// delivers it, which leaves all three off unless the user's sound server adds them.

#include "core/chat/voice_recording.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

class MultimediaRecorder final : public QObject, public AudioRecorder {
    Q_OBJECT
public:
    explicit MultimediaRecorder(QObject *parent = nullptr);
    ~MultimediaRecorder() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<> start(RecordingSettings settings) override;
    QCoro::Task<std::optional<QString>> stop() override;
    QCoro::Task<> cancel() override;
    void release() override;

private:
    // Waits until the recorder reaches the state or reports an error; false on an error or after
    // the wait.
    QCoro::Task<bool> reach(int state);

    std::unique_ptr<QMediaCaptureSession> _session;
    QAudioInput *_input = nullptr;
    QMediaRecorder *_recorder = nullptr;
    QString _path;
};
