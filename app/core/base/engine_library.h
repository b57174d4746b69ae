#pragma once
// The heavy engines (the media player, the PDF and web views, sound, the media room of calls) live
// in libraries of their own beside the application library ("data" beside the executable), so that
// starting the client maps none of them and their hundreds of dependencies. Each is loaded the first
// time a user needs it: the factory the screens read stays empty until then, and reading it runs the
// loader once (EngineSlot), which loads the library; the library's entry installs the real factory.
//
// A missing or broken library leaves its factory empty: the screens show what they show without the
// engine (the plain file view, a player that says playback is not available), and one line on the
// log names what is missing.

#include <QString>
#include <functional>
#include <utility>

namespace engine_library {

// Loads "<folder>/<file>" and calls its `extern "C" void <entry>()` once; later calls answer the
// same without trying again. `what` names the engine in the log line ("the video player").
bool load(const QString &file, const char *entry, const QString &what);
// The folder the application library was loaded from (where the engines' libraries are).
QString folder();

} // namespace engine_library

// A factory an engine installs, which may be loaded on first use.
template <class Factory>
class EngineSlot {
public:
    void install(Factory factory) { _factory = std::move(factory); }
    // Run the first time the factory is asked for while none is installed.
    void setLoader(std::function<void()> loader) { _loader = std::move(loader); }
    const Factory &get() {
        if (!_factory && _loader) {
            // Taken out first: the loader installs the factory into this slot.
            const auto loader = std::exchange(_loader, nullptr);
            loader();
        }
        return _factory;
    }

private:
    Factory _factory{};
    std::function<void()> _loader{};
};
