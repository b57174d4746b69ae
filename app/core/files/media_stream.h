#pragma once
// What a media engine reads when the application reads an item for it (http_range_stream.h: an
// address that needs the account's token).

#include <cstdint>

// The bytes of one media item, read for the player by the application. The engine calls read,
// seek, size and start on its own threads, where they block until the bytes or the answer are
// there (never call them on the UI thread, which serves them); cancel ends every wait at once, from
// any thread, and for good.
class MediaStream {
public:
    virtual ~MediaStream() = default;
    // Waits for the first answer: false when the item cannot be read (refused, missing, moved).
    virtual bool start() = 0;
    // Up to `capacity` bytes from the position, which moves past them; 0 at the end, -1 on failure.
    virtual int64_t read(char *into, int64_t capacity) = 0;
    // Moves the position; false when it cannot (past the end, cancelled).
    virtual bool seek(int64_t offset) = 0;
    // The item's length in bytes, -1 when the server does not tell it.
    virtual int64_t size() = 0;
    virtual void cancel() = 0;
};
