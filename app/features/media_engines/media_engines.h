#pragma once
// Installs the heavy engines behind the media viewer and the inline player: libmpv for audio and
// video, Qt PDF for documents, the web engine for the editor page. Called once at start-up.

namespace media_engines {
void install();
} // namespace media_engines
