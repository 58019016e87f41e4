#include "cli/report_spool.h"

#include <array>

#include "cli/temporary_file.h"

namespace quillon {

ReportSpool::ReportSpool(std::FILE* destination, std::size_t memory_cap)
    : destination_(destination), memory_cap_(memory_cap) {}

ReportSpool::~ReportSpool() {
    if (spill_ != nullptr) std::fclose(spill_);
}

std::size_t ReportSpool::write(const char* bytes, std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (abandoned_) return 0;
    if (size == 0) return 0;
    wrote_anything_ = true;
    if (direct_) return write_separator_locked() ? std::fwrite(bytes, 1, size, destination_) : 0;
    memory_.append(bytes, size);
    if (memory_.size() < memory_cap_ || spill_locked()) return size;
    // Nowhere to put it but memory: wait for the head, which takes it all.
    turn_.wait(lock, [this] { return direct_ || abandoned_; });
    return abandoned_ ? 0 : size;
}

bool ReportSpool::flush() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (abandoned_) return false;
    if (!direct_) return true;
    // The run flushes the shared stream itself, before a message and at its
    // end, so that reports go out in large writes: here only whether it failed.
    return !std::ferror(destination_);
}

// Moves the memory into the temporary file. Flushed at once, so that after a
// failure the count of bytes known to be there is exact and nothing is lost.
bool ReportSpool::spill_locked() {
    if (spill_broken_) return false;
    if (spill_ == nullptr) spill_ = anonymous_temporary_file();
    if (spill_ != nullptr && std::fwrite(memory_.data(), 1, memory_.size(), spill_) == memory_.size() &&
        std::fflush(spill_) == 0) {
        spilled_ += memory_.size();
        memory_.clear();
        return true;
    }
    // What the failed write left past spilled_ is never read back.
    spill_broken_ = true;
    return false;
}

bool ReportSpool::copy_held_locked() {
    if (spilled_ > 0) {
        if (std::fseek(spill_, 0, SEEK_SET) != 0) return false;
        // On the stack: the thread that keeps the order must not fail for
        // want of memory.
        std::array<char, 32 * 1024> piece;
        for (std::uint64_t left = spilled_; left > 0;) {
            const std::size_t want = left < piece.size() ? static_cast<std::size_t>(left) : piece.size();
            if (std::fread(piece.data(), 1, want, spill_) != want) return false;
            if (std::fwrite(piece.data(), 1, want, destination_) != want) return false;
            left -= want;
        }
    }
    return std::fwrite(memory_.data(), 1, memory_.size(), destination_) == memory_.size();
}

bool ReportSpool::write_separator_locked() {
    if (separator_.empty()) return true;
    const bool written = std::fwrite(separator_.data(), 1, separator_.size(), destination_) == separator_.size();
    separator_.clear();
    return written;
}

bool ReportSpool::release(std::string_view separator) {
    const std::lock_guard<std::mutex> lock(mutex_);
    separator_ = separator;
    const bool copied = !wrote_anything_ || (write_separator_locked() && copy_held_locked());
    if (spill_ != nullptr) std::fclose(spill_);
    spill_ = nullptr;
    spilled_ = 0;
    memory_.clear();
    memory_.shrink_to_fit();
    direct_ = true;
    turn_.notify_all();
    return copied;
}

void ReportSpool::abandon() {
    const std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    turn_.notify_all();
}

bool ReportSpool::wrote_anything() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return wrote_anything_;
}

std::size_t ReportSpool::held_in_memory() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return memory_.size();
}

std::uint64_t ReportSpool::held_in_file() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return spilled_;
}

}  // namespace quillon
