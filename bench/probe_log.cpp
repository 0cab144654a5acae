// Reading the probe's lines, and waiting for the presents and sounds they announce.
#include "probe_log.hpp"

#include <algorithm>
#include <cstddef>
#include <sstream>

namespace tessarix::e2e {

void ProbeLog::take(const char* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    pending_.append(data, size);
    std::size_t end = 0;
    while ((end = pending_.find('\n')) != std::string::npos) {
        parse(pending_.substr(0, end));
        // Takes the newline along; left in place it would be found again at 0 and the loop would
        // never end.
        pending_.erase(0, end + 1);
    }
    // Waiters wait for different kinds of event, so all are woken to check their own condition.
    changed_.notify_all();
}

std::optional<Swap> ProbeLog::swap_after(Ns after, const Deadline& deadline) {
    std::unique_lock lock(mutex_);
    std::optional<Swap> found;
    changed_.wait_for(lock, deadline.remaining(), [&] {
        // A last swap later than after guarantees that upper_bound finds one to dereference.
        if (!swaps_.empty() && swaps_.back().returned > after) {
            // Needs swaps_ in ascending order of returned; with returns at 10, 20 and 30, an after
            // of 20 gives 30.
            found = *std::upper_bound(swaps_.begin(), swaps_.end(), after,
                                      [](Ns t, const Swap& s) { return t < s.returned; });
        }
        return found.has_value();
    });
    return found;
}

std::optional<CallbackSound> ProbeLog::sound_after(Ns after, const Deadline& deadline) {
    std::unique_lock lock(mutex_);
    return wait_for_event_after(lock, changed_, sounds_, after, deadline,
                                [](const CallbackSound& sound) { return sound.entered; });
}

std::optional<Ns> ProbeLog::endpoint_sound_after(Ns after, const Deadline& deadline) {
    std::unique_lock lock(mutex_);
    return wait_for_event_after(lock, changed_, endpoint_sounds_, after, deadline, [](Ns at) { return at; });
}

bool ProbeLog::wait_quiet(const Deadline& deadline) {
    std::unique_lock lock(mutex_);
    // Both flags start false, so a log without sounds is quiet at once.
    return changed_.wait_for(lock, deadline.remaining(), [&] { return !sounding_ && !endpoint_sounding_; });
}

std::vector<Swap> ProbeLog::swaps() {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can read it while take() goes on appending.
    return swaps_;
}

Ns ProbeLog::recent_frame_time(std::size_t count) {
    std::lock_guard lock(mutex_);
    std::vector<Ns> intervals;
    // Never starts at 0, since each interval needs the swap before: 10 swaps and a count of 4 run
    // i from 6 to 9.
    for (std::size_t i = swaps_.size() > count ? swaps_.size() - count : 1; i < swaps_.size(); ++i)
        intervals.push_back(swaps_[i].returned - swaps_[i - 1].returned);
    if (intervals.empty()) return 0;
    // An even number gives the upper middle: 16, 17, 18 and 40 give 18.
    std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2),
                     intervals.end());
    return intervals[intervals.size() / 2];
}

std::vector<Ns> ProbeLog::quiets() {
    std::lock_guard lock(mutex_);
    return quiets_;
}

std::vector<CallbackSound> ProbeLog::sounds() {
    std::lock_guard lock(mutex_);
    return sounds_;
}

std::string ProbeLog::audio_opened() {
    std::lock_guard lock(mutex_);
    return audio_;
}

void ProbeLog::parse(const std::string& line) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "swap") {
        Swap swap;
        in >> swap.called >> swap.returned;
        swaps_.push_back(swap);
    } else if (kind == "sound") {
        CallbackSound sound;
        in >> sound.entered >> sound.first_frame >> sound.frames;
        // A line with three numbers keeps -1; text that is no number would store 0, which stands
        // for ReleaseBuffer.
        if (!(in >> sound.from_timer)) sound.from_timer = -1;
        sounds_.push_back(sound);
        sounding_ = true;
    } else if (kind == "quiet") {
        Ns at = 0;
        in >> at;
        quiets_.push_back(at);
        sounding_ = false;
    } else if (kind == "audio") {
        // Skips the word and its space: audio 48000 480 2 960 keeps 48000 480 2 960. A later audio
        // line replaces it.
        audio_ = line.substr(6);
    } else if (kind == "ring") {
        Ns at = 0;
        in >> at;
        endpoint_sounds_.push_back(at);
        endpoint_sounding_ = true;
    } else if (kind == "ringquiet") {
        endpoint_sounding_ = false;
    }
}

}  // namespace tessarix::e2e
