/*
 * Writes whole files on a few background threads while handing results back in the order the files
 * were added. Add queues each file as a slot and gives it to the writer already serving its
 * folder, or else to the one with the fewest bytes pending. It waits when the queued bytes would
 * pass the cap. Collect retires finished slots from the front only, and after the first failure it
 * unlinks files that were written later. Drain and the destructor wait for every slot.
 */
#include "gtlib/engine/file_writers.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "gtlib/engine/inflate_output.h"

namespace gtlib {

namespace {
constexpr std::size_t kWakeBatch = 16;  // files gathered for a sleeping writer before it is woken
}  // namespace

std::size_t DefaultFileWriterThreads() {
    const unsigned hw = std::thread::hardware_concurrency();
    // A count of 0 from the library becomes 1, and more than 4 becomes 4.
    return std::clamp<std::size_t>(hw, 1, 4);
}

FileWriters::FileWriters(std::function<void(const std::string& path)> written, std::size_t threads,
                         std::size_t byte_cap)
    : written_(std::move(written)),
      maxThreads_(std::max<std::size_t>(threads, 1)),
      byteCap_(byte_cap),
      writers_(maxThreads_) {}

FileWriters::~FileWriters() {
    Drain();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    for (Writer& w : writers_) w.work.notify_all();
    for (std::thread& t : threads_) t.join();
}

void FileWriters::Work(std::size_t writer) {
    TempNames names;  // this writer's own passing names
    Writer& me = writers_[writer];
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        me.asleep = true;
        // Returns only once stopping with nothing left, so queued files are still written during
        // shutdown.
        me.work.wait(lock, [this, &me] { return stopping_ || !me.waiting.empty(); });
        me.asleep = false;
        if (me.waiting.empty()) return;
        Slot* slot = me.waiting.front();
        me.waiting.pop_front();
        // The mutex is released for the write itself so Add and the other writers can proceed.
        lock.unlock();
        const File& f = slot->file;
        const int r = WriteWholeFile(f.path, f.data.data(), f.data.size(), f.mode, f.mtime, f.attributes, &names);
        lock.lock();
        me.bytes -= f.data.size();
        const auto folder = folders_.find(slot->folder);
        // When a folder's last pending file is done its entry goes, so the next file there may
        // pick another writer.
        if (folder != folders_.end() && --folder->second.files == 0) folders_.erase(folder);
        slot->result = r;
        slot->done = true;
        if (callerWaits_) ready_.notify_all();
    }
}

void FileWriters::Wake() {
    for (Writer& w : writers_)
        if (w.asleep && !w.waiting.empty()) w.work.notify_one();
}

void FileWriters::WaitForHead(std::unique_lock<std::mutex>& lock) {
    Slot& head = *slots_.front();
    Wake();
    callerWaits_ = true;
    ready_.wait(lock, [&head] { return head.done; });
    callerWaits_ = false;
}

bool FileWriters::Collect(std::unique_lock<std::mutex>& lock, bool wait_all) {
    while (!slots_.empty()) {
        // Slots are retired strictly from the front, so the written callback sees files in the
        // order they were added; without wait_all an unfinished head ends the scan.
        if (!slots_.front()->done) {
            if (!wait_all) break;
            WaitForHead(lock);
        }
        std::unique_ptr<Slot> slot = std::move(slots_.front());
        slots_.pop_front();
        queuedBytes_ -= slot->file.data.size();
        if (failed_ == 0 && slot->result != 0) failed_ = slot->result;
        if (failed_ != 0) {
            // A failed file left nothing; one after it is taken away again.
            if (slot->file.placed) continue;
            if (slot->result == 0) ::unlink(slot->file.path.c_str());
            ++undone_;
            continue;
        }
        if (written_) {
            lock.unlock();
            written_(slot->file.path);
            lock.lock();
        }
    }
    return failed_ == 0;
}

int FileWriters::Add(File file) {
    std::unique_lock<std::mutex> lock(mutex_);
    Collect(lock, false);
    // Room for the file: once the queue holds the cap, the caller waits for the oldest files.
    while (failed_ == 0 && !slots_.empty() && queuedBytes_ + file.data.size() > byteCap_) {
        WaitForHead(lock);
        Collect(lock, false);
    }
    if (failed_ != 0) {
        Collect(lock, true);
        return failed_;
    }
    auto slot = std::make_unique<Slot>();
    if (file.placed) {
        slot->file = std::move(file);
        // A placed file needs no writing and is finished at once, but still passes through Collect
        // in order.
        slot->done = true;
        slots_.push_back(std::move(slot));
        return 0;
    }
    try {
        while (threads_.size() < writers_.size()) threads_.emplace_back([this, i = threads_.size()] { Work(i); });
    } catch (const std::system_error&) {
        // No more threads to be had: the ones there are do the work, or the caller itself when there are none.
        if (threads_.empty()) {
            lock.unlock();
            const int r = WriteWholeFile(file.path, file.data.data(), file.data.size(), file.mode, file.mtime,
                                         file.attributes, &ownNames_);
            lock.lock();
            queuedBytes_ += file.data.size();  // as for a handed-over file: Collect takes it off again
            slot->file = std::move(file);
            slot->result = r;
            slot->done = true;
            slots_.push_back(std::move(slot));
            Collect(lock, false);
            return 0;
        }
    }
    queuedBytes_ += file.data.size();
    const std::size_t slash = file.path.find_last_of('/');
    slot->folder = slash == std::string::npos ? std::string() : file.path.substr(0, slash);
    slot->file = std::move(file);
    // The folder's writer while it has files waiting, else the one with the least to write.
    FolderWriter& folder = folders_[slot->folder];
    const bool new_folder = folder.files == 0;
    if (new_folder) {
        folder.writer = 0;
        // Only started threads are compared, so after a partial thread failure files go only to
        // the writers that exist.
        for (std::size_t i = 1; i < threads_.size(); ++i)
            if (writers_[i].bytes < writers_[folder.writer].bytes) folder.writer = i;
    }
    ++folder.files;
    slot->writer = folder.writer;
    Writer& writer = writers_[slot->writer];
    writer.bytes += slot->file.data.size();
    writer.waiting.push_back(slot.get());
    slots_.push_back(std::move(slot));
    // Writers are woken for a new folder or once 16 files wait, so small files are handed over in
    // batches.
    if (new_folder || writer.waiting.size() >= kWakeBatch) Wake();
    return 0;
}

int FileWriters::Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    Collect(lock, true);
    return failed_;
}

}  // namespace gtlib
