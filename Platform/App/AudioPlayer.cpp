/*
 * Reads just enough of a WAV file to learn how long it lasts, then simulates playback against the
 * platform clock. `make` builds a player only when a duration comes out of the header; `play`
 * turns that duration into an end time and `isPlaying` compares the clock with it, so no timer
 * marks the end. Plays and stops of all players share one record behind its own mutex, while a
 * player's own state has no lock.
 */
#include "Platform/App/AudioPlayer.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>

namespace platform {

namespace {

std::mutex& eventsMutex() {
    static std::mutex m;
    return m;
}
std::deque<AudioPlayer::Event>& events() {
    static std::deque<AudioPlayer::Event> e;
    return e;
}
void record(const std::string& path, AudioPlayer::Event::Kind kind) {
    std::lock_guard g(eventsMutex());
    events().push_back({path, kind});
    // Each call adds one entry, so dropping one from the front is enough to keep the limit.
    if (events().size() > AudioPlayer::kRecordLimit) events().pop_front();
}

// The top byte is widened before the shift, since 0x80 or more shifted by 24 does not fit a signed
// int.
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The playing time of a RIFF/WAVE file, or none when it is not one.
std::optional<double> wavDuration(std::ifstream& in) {
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    std::optional<double> bytesPerSecond;
    // The walk gives up after 64 chunks, which bounds the work on a file made of many small ones.
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), 8)) return std::nullopt;
        uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 16)) return std::nullopt;
            uint16_t format = le16(fmt), channels = le16(fmt + 2), bits = le16(fmt + 14);
            uint32_t rate = le32(fmt + 4);
            bool known = format == 1 || format == 3 || format == 0xFFFE;
            if (!known || channels == 0 || rate == 0 || bits == 0 || bits % 8) return std::nullopt;
            // For example 44100 Hz, 2 channels and 16 bits give 44100 * 2 * 2 = 176400 bytes per
            // second, so a data chunk of 352800 bytes lasts 2 seconds.
            bytesPerSecond = static_cast<double>(rate) * channels * (bits / 8);
            // 16 bytes of the chunk are already read, and chunks are padded to an even length: a
            // size of 18 skips 2 more bytes.
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The rate must be known by now, so a data chunk that comes before the format chunk
            // gives no duration.
            if (!bytesPerSecond) return std::nullopt;
            return size / *bytesPerSecond;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::make(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    auto duration = wavDuration(in);
    if (!duration) return nullptr;
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(path, *duration));
}

bool AudioPlayer::play() {
    // A play during playback keeps the end time; after the end or a stop, it counts the full
    // duration again.
    if (!isPlaying()) endsAt_ = addSaturating(currentClock().now(), seconds(duration_));
    playing_ = true;
    record(path_, Event::Kind::play);
    return true;
}

void AudioPlayer::stop() {
    playing_ = false;
    record(path_, Event::Kind::stop);
}

bool AudioPlayer::isPlaying() const { return playing_ && currentClock().now() < endsAt_; }

std::vector<AudioPlayer::Event> AudioPlayer::recordedEvents() {
    std::lock_guard g(eventsMutex());
    return {events().begin(), events().end()};
}

void AudioPlayer::clearRecordedEvents() {
    std::lock_guard g(eventsMutex());
    events().clear();
}

}  // namespace platform
