#pragma once
// The heavy engines behind the media viewer, the inline player and the composer's recorder: libmpv
// for audio and video, Qt PDF for documents, the web engine for the editor page, Qt Multimedia for
// recording and the ring tone. The application builds each into a library of its own beside it and
// loads it the first time a user needs it (core/base/engine_library.h): its entry calls the install
// function below, which installs the engine's factories where the screens read them. A program that
// links the engines (the media tests) calls install() itself.

namespace media_engines {

void installPlayer();     // mpv_player.cpp
void installPdfView();    // pdf_view.cpp
void installEditorView(); // editor_view.cpp
void installMailBodyView(); // mail_body_view.cpp: mail bodies; kEditorView's entry installs it too
void installSound();      // sound_engine.cpp: the recorder and the ring tone
// All of them at once.
void install();

// One engine's library in the application's folder, the entry it exports, and what the log calls it.
struct Library {
    const char *file;
    const char *entry;
    const char *what;
};
inline constexpr Library kPlayer{"liborvel_player.so", "orvel_install_player", "the media player"};
inline constexpr Library kPdfView{"liborvel_pdf_view.so", "orvel_install_pdf_view", "the PDF viewer"};
inline constexpr Library kEditorView{"liborvel_web_view.so", "orvel_install_editor_view", "the web view"};
inline constexpr Library kSound{"liborvel_sound.so", "orvel_install_sound", "sound recording and the ring tone"};

} // namespace media_engines
