// Child process of the storage crash test: opens the stores on the two files it is given and
// writes the burst, one write after the other, printing the number of each write once it is
// stored. It never stops by itself before the test kills it.

#include "core/store/storage.h"
#include "storage_burst.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace {

QCoro::Task<> burst(QString preferencesPath, QString cachePath) {
    auto preferences = co_await PreferencesStore::open(preferencesPath);
    if (!preferences->isPersistent()) {
        std::fprintf(stderr, "preferences could not be opened\n");
        std::exit(2);
    }
    std::shared_ptr<CacheStore> store;
    try {
        store = co_await CacheStore::open(cachePath, preferences);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cache could not be opened: %s\n", error.what());
        std::exit(2);
    }
    // Bounded, so a child whose test went away does not write forever.
    for (int i = 0; i < 100'000; ++i) {
        co_await store->write(storage_burst::key(i), storage_burst::value(i));
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    std::exit(3);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <preferences file> <cache file>\n", argv[0]);
        return 2;
    }
    auto running = burst(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    return app.exec();
}
