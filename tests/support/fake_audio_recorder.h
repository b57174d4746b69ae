#pragma once
// A microphone for tests: records nothing, writes a few bytes into the file it is given, and
// keeps a log that the test reads (the calls in order, the file, whether it was released).
//
//     auto log = std::make_shared<FakeAudioRecorder::Log>();
//     composer_media::setRecorderFactory(FakeAudioRecorder::factory(log));

#include "core/chat/voice_recording.h"

#include <QFile>
#include <QStringList>
#include <memory>
#include <stdexcept>

class FakeAudioRecorder final : public AudioRecorder {
public:
    struct Log {
        bool permission = true;
        bool failStart = false;
        bool stopWithoutFile = false;
        QStringList calls;
        QString path;
        RecordingSettings settings;
        bool released = false;
    };

    explicit FakeAudioRecorder(std::shared_ptr<Log> log) : _log(std::move(log)) {}

    static AudioRecorderFactory factory(std::shared_ptr<Log> log) {
        return [log] { return std::unique_ptr<AudioRecorder>(new FakeAudioRecorder(log)); };
    }

    QCoro::Task<bool> hasPermission() override {
        _log->calls << QStringLiteral("permission");
        co_return _log->permission;
    }
    QCoro::Task<> start(RecordingSettings settings) override {
        _log->calls << QStringLiteral("start");
        if (_log->failStart) throw std::runtime_error("The microphone is busy.");
        _log->settings = settings;
        _log->path = settings.path;
        QFile file(settings.path);
        if (file.open(QIODevice::Append)) file.write(QByteArray(2048, 'a'));
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override {
        _log->calls << QStringLiteral("stop");
        if (_log->stopWithoutFile) co_return std::nullopt;
        // A copy: QCoro moves from an lvalue given to co_return.
        co_return QString(_log->path);
    }
    QCoro::Task<> cancel() override {
        _log->calls << QStringLiteral("cancel");
        QFile::remove(_log->path);
        co_return;
    }
    void release() override {
        _log->calls << QStringLiteral("release");
        _log->released = true;
    }

private:
    std::shared_ptr<Log> _log;
};
