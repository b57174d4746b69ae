#pragma once
// What the host program starts on threads of its own as it begins, beside the toolkit's own start
// (the platform, the style, the first window), and waits for before the application's entry point
// runs. Both would otherwise run one after the other on the main thread before anything is drawn:
// - the application library, mapped and relocated by the dynamic linker with the libraries it
//   brings (as long as the toolkit's start); the engine's own load then finds it loaded. One that
//   cannot be loaded is left to the engine, which says why.
// - fontconfig's reading of the desktop's font configuration (dozens of XML files) and its caches,
//   which the first text drawn would have to wait for; a second reader at the same time would do
//   it all again rather than wait, hence the application's code starts only once it is done. The
//   same thread then has fontconfig read the application's typeface from the folder beside the
//   library (ORVEL_TYPEFACE_FOLDER), for this process only: the application finds it known and
//   registers none of its bundled faces on the GUI thread, where reading them would delay the
//   first text. Once the application object has its platform (toolkitReady()), the thread also
//   fills the toolkit's font database, the list of the desktop's fonts the first text would build.

#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

class StartAhead {
public:
    // An empty path loads nothing ahead.
    explicit StartAhead(const QString &libraryPath);
    ~StartAhead();
    StartAhead(const StartAhead &) = delete;
    StartAhead &operator=(const StartAhead &) = delete;

    // The toolkit's platform exists (the application object is being made, the toolkit's start-up
    // routine): the font thread fills the font database too once it has read the typeface.
    void toolkitReady();

    // Returns once both are done (a font thread still waiting for the toolkit then ends at once);
    // later calls return at once.
    void wait();

    // The folder of the running executable, known before the application object exists; empty when
    // the system does not say.
    static QString executableFolder();

private:
    enum class Toolkit { waiting, ready, gone };
    std::mutex _toolkitMutex;
    std::condition_variable _toolkitChanged;
    Toolkit _toolkit = Toolkit::waiting;
    std::thread _library;
    std::thread _fonts;
    // The loader's reference taken by the thread, given back once the engine holds its own.
    void *_handle = nullptr;
};
