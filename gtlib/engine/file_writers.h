// Small whole files written on a few threads beside the caller's: the kernel's work of making, writing and
// renaming them runs in parallel while the caller goes on reading its archive. The files of one folder go to
// one writer while any of them waits (a folder takes one change at a time), so the writers work in
// different folders. The caller keeps everything
// else: it hands each file over with its bytes, learns in the order it handed them over which ones are in
// place (the `written` procedure runs on its thread, never on a writer's), and waits for all of them
// whenever what comes next may depend on them. Each file is written as WriteWholeFile writes it (under a
// passing name, put in place only when whole). The writers touch nothing but the file system and the files
// handed to them; none outlives the object.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gtlib/engine/inflate_output.h"

namespace gtlib {

class FileWriters {
public:
    struct File {
        std::string path;  // where nothing stands yet
        std::vector<std::uint8_t> data;
        int mode = -1;     // as WriteWholeFile's file_mode
        std::int64_t mtime = 0;
        std::uint32_t attributes = 0;
        // Put in place by the caller already (a folder): nothing is written, only its `written` call waits for
        // the files handed over before it, and it counts in undone() for nothing.
        bool placed = false;
    };

    // threads: how many writers at most (started on the first file); byte_cap: the bytes handed over and not
    // yet in place above which Add waits.
    FileWriters(std::function<void(const std::string& path)> written, std::size_t threads, std::size_t byte_cap);
    ~FileWriters();  // waits for every file, as Drain does
    FileWriters(const FileWriters&) = delete;
    FileWriters& operator=(const FileWriters&) = delete;

    // Hands a file over (waiting while the cap is reached). 0, or the code of the first file that failed
    // (the file is not taken then).
    int Add(File file);
    // Waits for every file handed over. 0, or the code of the first file that failed: `written` has seen the
    // files before it and no other; it and the files after it are not left in place (those written are
    // removed again, as they would never have been written had the files gone one after the other).
    int Drain();
    // Files counted out by a failure: the failed one and those handed over after it (not the placed ones).
    std::size_t undone() const { return undone_; }
    bool idle() const { return slots_.empty(); }

private:
    struct Slot {
        File file;
        std::string folder;
        std::size_t writer = 0;
        bool done = false;
        int result = 0;
    };
    // The folder's writer while files of it wait or are written, and how many.
    struct FolderWriter {
        std::size_t writer = 0;
        std::size_t files = 0;
    };
    void Work(std::size_t writer);
    // Settles the finished files at the head (all of them with wait_all); true while none has failed.
    bool Collect(std::unique_lock<std::mutex>& lock, bool wait_all);

    std::function<void(const std::string&)> written_;
    std::size_t maxThreads_;
    std::size_t byteCap_;
    std::mutex mutex_;
    std::condition_variable ready_;  // a file written
    std::deque<std::unique_ptr<Slot>> slots_;  // handed over and not settled, in order (the caller's)
    struct Writer {
        std::condition_variable work;  // a file to write, or the end
        std::deque<Slot*> waiting;     // not yet taken
        std::size_t bytes = 0;         // of the files given to it and not yet written
        bool asleep = false;           // waiting for work
    };
    // Wakes the writers that sleep with files to write. A writer is woken when files gather for it, when the
    // caller goes on to another folder and whenever the caller waits, not for every file: a wake costs more
    // than writing a small file.
    void Wake();
    // Waits (the lock held) until the oldest file is written.
    void WaitForHead(std::unique_lock<std::mutex>& lock);
    std::vector<Writer> writers_;
    std::unordered_map<std::string, FolderWriter> folders_;
    std::size_t queuedBytes_ = 0;
    bool stopping_ = false;
    bool callerWaits_ = false;
    int failed_ = 0;
    std::size_t undone_ = 0;
    std::vector<std::thread> threads_;
    TempNames ownNames_;  // for the files the caller writes itself, when no thread could be started
};

// The writers a run of many small files gets: up to four, no more than the processor's threads.
std::size_t DefaultFileWriterThreads();
// The bytes a run hands to its writers and that are not yet in place, at most.
inline constexpr std::size_t kFileWritersQueue = 8 * 1024 * 1024;

}  // namespace gtlib
