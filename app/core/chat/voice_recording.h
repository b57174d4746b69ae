#pragma once
// Voice notes and dictation: the microphone recorder as the composer sees it, and where its
// recordings live.
//
// The recorder is an interface so that the composer runs where there is no microphone (tests, CI):
// the desktop implementation records with Qt Multimedia (features/media_engines/multimedia_recorder.h).
//
// Recordings hold the user's voice. They are written to a folder of the user's own (mode 0700 in
// the user's cache folder, never the shared temporary folder), each file created mode 0600 before
// the recorder writes to it, and deleted as soon as the composer is done with them: after the
// upload queue took its copy, after a transcription, after a discard.
//
//     const QString path = co_await voice_recording::newRecordingPath();
//     RecordingSettings settings{.path = path};
//     co_await recorder->start(std::move(settings));
//     const std::optional<QString> file = co_await recorder->stop();
//     ...
//     co_await voice_recording::removeRecording(path);

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// How a clip is recorded: AAC-LC in an MPEG-4 audio file.
struct RecordingSettings {
    QString path;
    int bitRate = 96000;
    int sampleRate = 44100;
    int channels = 2;
    bool autoGain = false;
    bool echoCancellation = false;
    bool noiseSuppression = false;
};

class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    // Whether the microphone may be used (and there is one).
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts recording into the file; fails when recording cannot start.
    virtual QCoro::Task<> start(RecordingSettings settings) = 0;
    // Stops and gives the path of the finished file, or none when nothing usable was written.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Stops without keeping anything: the file is deleted.
    virtual QCoro::Task<> cancel() = 0;
    // Lets go of the microphone; nothing is called afterwards.
    virtual void release() = 0;
};

using AudioRecorderFactory = std::function<std::unique_ptr<AudioRecorder>()>;

namespace voice_recording {

inline constexpr auto kFilePrefix = "orvel-voice-";
inline constexpr auto kFileSuffix = ".m4a";

// The user's own folder for recordings ("<cache>/voice-notes"), made mode 0700 when missing.
// Fails with std::runtime_error when it cannot be made or is not the user's private folder.
QString recordingFolder();

// The desktop's recorder (Qt Multimedia), which the sound engine installs; that engine lives in a
// library loaded the first time a recorder is asked for (the loader, core/base/engine_library.h).
// Empty while none is installed.
void setRecorderFactory(AudioRecorderFactory factory);
void setRecorderLoader(std::function<void()> loader);
const AudioRecorderFactory &recorderFactory();

// A new empty file "orvel-voice-<uuid>.m4a" in that folder, mode 0600; its path.
QCoro::Task<QString> newRecordingPath();

// Deletes a recording made by newRecordingPath; a path outside the folder, or not named as a
// recording, is left alone. Never fails.
QCoro::Task<> removeRecording(QString path);

} // namespace voice_recording
