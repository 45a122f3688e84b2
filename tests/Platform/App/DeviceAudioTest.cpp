#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/App/AudioPlayer.h"
#include "Platform/App/AudioSession.h"
#include "Platform/App/Device.h"
#include "Platform/App/NotificationCenter.h"
#include "Platform/App/SystemSound.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "tests/Support/ManualClockScope.h"

using namespace platform;
using platform::test::ManualClockScope;

namespace {

// A PCM WAV file of `seconds` of silence.
std::string writeWav(const std::string& name, double seconds, uint16_t format = 1) {
    // The process id keeps test processes running side by side from overwriting each other's file.
    // The caller removes it.
    auto path = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()) + ".wav");
    uint32_t rate = 8000, dataSize = static_cast<uint32_t>(rate * seconds) * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // The RIFF size counts everything after this field: 36 bytes for WAVE, the fmt chunk and the
    // data header, 12 for the LIST chunk, then the samples. Half a second is 4000 two-byte
    // samples, so 8000 bytes of data and 8048 here.
    u32(36 + 8 + 4 + dataSize);
    out << "WAVE"
        << "LIST";
    u32(4);
    out << "INFO";  // a chunk to skip
    out << "fmt ";
    u32(16);
    u16(format);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out << "data";
    u32(dataSize);
    out << std::string(dataSize, '\0');
    return path.string();
}

}  // namespace

TEST(Device, OrientationKeyWritesMayFail) {
    auto& device = Device::current();
    // Start away from portrait, and before the observer is added, so that the write below is a
    // real change and the only one counted.
    device.setOrientation(DeviceOrientation::faceUp);
    auto observer = std::make_shared<int>(0);
    int changes = 0;
    NotificationCenter::defaultCenter().addObserver(observer, Device::orientationDidChangeNotification,
                                                    [&](const Notification&) { ++changes; });
    EXPECT_FALSE(device.setValue(1, "orientation").has_value());
    EXPECT_EQ(device.orientation(), DeviceOrientation::portrait);
    EXPECT_EQ(changes, 1);

    device.setRefusesOrientationWrites(true);
    auto refused = device.setValue(3, "orientation");
    // Lift the refusal before the ASSERT, which returns early on failure and would leave the
    // shared device refusing writes in later tests.
    device.setRefusesOrientationWrites(false);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(device.orientation(), DeviceOrientation::portrait);
    // An unknown key and an out-of-range value both report an error and post no notification, so
    // the count stays at 1.
    EXPECT_TRUE(device.setValue(1, "orientationX").has_value());
    EXPECT_TRUE(device.setValue(9, "orientation").has_value());
    EXPECT_EQ(changes, 1);
}

TEST(AudioSession, CategoryMayBeRefused) {
    auto& session = AudioSession::sharedInstance();
    EXPECT_FALSE(session.setCategory(AudioSession::Category::playAndRecord, AudioSession::defaultToSpeaker));
    EXPECT_EQ(session.category(), AudioSession::Category::playAndRecord);
    EXPECT_EQ(session.categoryOptions(), 8u);
    session.setRefusesCategories(true);
    EXPECT_TRUE(session.setCategory(AudioSession::Category::ambient).has_value());
    session.setRefusesCategories(false);
    // The refused ambient request leaves the earlier category in place.
    EXPECT_EQ(session.category(), AudioSession::Category::playAndRecord);
}

TEST(AudioPlayer, PlaysWavFilesForTheirDurationIntoANullSink) {
    ManualClockScope time;
    AudioPlayer::clearRecordedEvents();
    auto path = writeWav("sound", 0.5);
    auto player = AudioPlayer::make(path);
    ASSERT_TRUE(player);
    EXPECT_NEAR(player->duration(), 0.5, 1e-9);
    EXPECT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    time.advance(seconds(0.5));
    EXPECT_FALSE(player->isPlaying());
    player->play();
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    // Play, play, stop makes three events: the first playback ran out by itself at 0.5 s, and that
    // records nothing.
    auto events = AudioPlayer::recordedEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, AudioPlayer::Event::Kind::stop);
    EXPECT_EQ(events[0].path, path);
    std::filesystem::remove(path);

    auto compressed = writeWav("adpcm", 0.1, 2);
    EXPECT_FALSE(AudioPlayer::make(compressed)) << "an unknown sample format";
    std::filesystem::remove(compressed);
    EXPECT_FALSE(AudioPlayer::make("/nonexistent.wav"));
    EXPECT_FALSE(AudioPlayer::make(std::string(MV_SOURCE_DIR) + "/CMakeLists.txt"));
}

TEST(SystemSound, PlayCompletesOnALaterMainQueueTurnThenDisposes) {
    ManualClockScope time;
    SystemSound::clearRecordedEvents();
    bool completed = false;
    SystemSound::playWithCompletion(kSystemSoundIDVibrate, [&] {
        completed = true;
        SystemSound::dispose(kSystemSoundIDVibrate);
    });
    // The completion must not run inside the play call itself, only once the main queue is turned.
    EXPECT_FALSE(completed);
    time.runUntilIdle();
    EXPECT_TRUE(completed);
    using K = SystemSound::Event::Kind;
    EXPECT_EQ(SystemSound::recordedEvents(), (std::vector<SystemSound::Event>{{4095, K::play}, {4095, K::dispose}}));
}

TEST(SystemSound, RecordsOfManySessionsStayBoundedAndKeepTheLatest) {
    ManualClockScope time;
    SystemSound::clearRecordedEvents();
    AudioPlayer::clearRecordedEvents();
    auto path = writeWav("bounded", 0.01);
    auto player = AudioPlayer::make(path);
    ASSERT_TRUE(player);
    for (SystemSoundID i = 0; i < 5000; ++i) {
        SystemSound::playWithCompletion(i, {});
        player->play();
        player->stop();
    }
    auto sounds = SystemSound::recordedEvents();
    ASSERT_EQ(sounds.size(), SystemSound::kRecordLimit);
    EXPECT_EQ(sounds.back().sound, 4999u) << "the latest is kept";
    // Ids run from 0 to 4999, so dropping the oldest leaves 5000 minus the limit at the front.
    EXPECT_EQ(sounds.front().sound, 5000u - SystemSound::kRecordLimit);
    auto plays = AudioPlayer::recordedEvents();
    ASSERT_EQ(plays.size(), AudioPlayer::kRecordLimit);
    EXPECT_EQ(plays.back().kind, AudioPlayer::Event::Kind::stop);
    std::filesystem::remove(path);
}
