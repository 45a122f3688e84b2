/*
 * Follows video frames from a camera through a capture session to a sample buffer delegate and a
 * preview layer. Most tests use a manual clock and either push frames by hand or only inspect
 * configuration, so each queue turn is under the test's control. The CaptureIntegration tests use
 * real threads and time instead, to check starting, stopping and teardown while frames flow. A
 * connection exists only when a session holds both ends of it, and it carries the orientation and
 * mirroring applied to the frames. The device registry and the faults for new sessions are
 * process-wide, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/ImageSequenceCamera.h"
#include "Platform/Capture/SyntheticCamera.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/UI/GraphicsContext.h"
#include "tests/Support/ManualClockScope.h"

using namespace platform;

namespace {

// A camera whose frames the test pushes itself, on the test's thread.
class PushCamera final : public CaptureDevice {
  public:
    using CaptureDevice::CaptureDevice;
    void startCapture(int width, int height, FrameSink sink) override {
        // The sink and size change together under the lock, so push never pairs a new sink with an
        // old size.
        std::lock_guard lock(mutex_);
        width_ = width, height_ = height, sink_ = std::move(sink);
    }
    void stopCapture() override {
        std::lock_guard lock(mutex_);
        sink_ = nullptr;
    }
    // A sensor frame of the running size: black with a red 2x2 block at the top left. False when stopped.
    bool push() {
        // The sink is copied under the lock but called after it is released. The mutex is not
        // recursive, so a sink that stopped the camera from inside its call would otherwise
        // deadlock.
        FrameSink sink;
        int w, h;
        {
            std::lock_guard lock(mutex_);
            sink = sink_, w = width_, h = height_;
        }
        if (!sink) return false;
        auto frame = PixelBuffer::create(w, h);
        for (int y = 0; y < h; ++y) {
            // Step by bytesPerRow rather than by width times four, since rows may be padded.
            auto* row = reinterpret_cast<std::uint32_t*>(frame->mutableData() + y * frame->bytesPerRow());
            // Pixels are 32-bit words with alpha in the top byte, then red, green and blue. On a
            // little-endian machine that lies in memory as B, G, R, A, the order the BGRA format
            // asks for.
            for (int x = 0; x < w; ++x) row[x] = (x < 2 && y < 2) ? 0xFFFF0000u : 0xFF000000u;
        }
        sink(frame, currentClock().now());
        return true;
    }

  protected:
    // The frames come from push, so the base class's rendering hook has nothing to give.
    std::shared_ptr<PixelBuffer> renderFrame(std::uint64_t, int, int) override { return nullptr; }

  private:
    std::mutex mutex_;
    FrameSink sink_;
    int width_ = 0, height_ = 0;
};

// What the delegate keeps of a frame: its size and four corner pixels, enough to tell every turn
// and mirroring in these tests apart without holding on to the buffer.
struct Received {
    int width, height;
    std::uint32_t topLeft, topRight, bottomLeft, bottomRight;
};

// Counts the frames it is handed and samples the last one. The mutex covers both fields because
// the integration test reads them on its own thread while a serial queue delivers.
class RecordingDelegate final : public VideoDataOutputSampleBufferDelegate {
  public:
    void captureOutput(VideoDataOutput&, const SampleBuffer& sampleBuffer, CaptureConnection&) override {
        std::lock_guard lock(mutex);
        // Counted before the image check, so a sample buffer without an image still shows up as a
        // delivery.
        ++count;
        const auto& pb = sampleBuffer.imageBuffer();
        if (!pb) return;
        pb->lockBaseAddress(PixelBuffer::LockFlags::readOnly);
        auto at = [&](int x, int y) {
            std::uint32_t v;
            // Copying the four bytes avoids alignment and aliasing trouble when reading a pixel
            // out of raw bytes.
            std::memcpy(&v, pb->baseAddress() + y * pb->bytesPerRow() + x * 4, 4);
            return v;
        };
        const int w = pb->width(), h = pb->height();
        last = Received{w, h, at(0, 0), at(w - 1, 0), at(0, h - 1), at(w - 1, h - 1)};
        pb->unlockBaseAddress(PixelBuffer::LockFlags::readOnly);
    }
    std::mutex mutex;
    int count = 0;
    std::optional<Received> last;
};

// Capabilities with only the id and position set. Tests change further fields on the result before
// creating a camera from it, and the rest keep their defaults.
CaptureDeviceCapabilities caps(CaptureDevicePosition position, std::string id = "cam") {
    CaptureDeviceCapabilities c;
    c.uniqueID = std::move(id);
    c.position = position;
    return c;
}

// A session wired from one camera to one recording delegate, ready to start. It owns the delegate,
// which lets a test drop the last outside reference by resetting that field.
struct Pipeline {
    std::shared_ptr<CaptureSession> session = CaptureSession::create();
    std::shared_ptr<VideoDataOutput> output = VideoDataOutput::create();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    Pipeline(std::shared_ptr<CaptureDevice> camera, SessionPreset preset, std::shared_ptr<TaskQueue> queue) {
        session->setSessionPreset(preset);
        auto input = CaptureDeviceInput::create(std::move(camera));
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(session->canAddInput(input));
        session->addInput(input);
        output->setVideoSettings({kPixelFormatType_32BGRA});
        EXPECT_TRUE(session->canAddOutput(output));
        // With the input already added, this gives the output its video connection, which tests
        // fetch and configure before they start the session.
        session->addOutput(output);
        output->setSampleBufferDelegate(delegate, std::move(queue));
    }
};

constexpr std::uint32_t kRed = 0xFFFF0000u;

}  // namespace

TEST(CaptureDevice, RegistryKeepsOrderAndFindsTheDefaultByPosition) {
    auto frontA = SyntheticCamera::create(caps(CaptureDevicePosition::front, "A"));
    auto back = SyntheticCamera::create(caps(CaptureDevicePosition::back, "B"));
    auto frontC = SyntheticCamera::create(caps(CaptureDevicePosition::front, "C"));
    // The registry is shared by the whole process, so clear it to make the order and the count
    // below depend on this test alone.
    CaptureDevice::removeAllDevices();
    EXPECT_EQ(CaptureDevice::defaultDevice(CaptureDeviceType::builtInWideAngleCamera, MediaType::video,
                                           CaptureDevicePosition::back),
              nullptr);
    for (const auto& d : {frontA, back, frontC}) CaptureDevice::registerDevice(d);
    CaptureDevice::registerDevice(back);  // once only
    auto list = CaptureDevice::devices(MediaType::video);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->uniqueID(), "A");
    EXPECT_EQ(list[2]->uniqueID(), "C");
    EXPECT_EQ(CaptureDevice::defaultDevice(CaptureDeviceType::builtInWideAngleCamera, MediaType::video,
                                           CaptureDevicePosition::back),
              back);
    // Removing the middle device leaves the other two registered.
    CaptureDevice::unregisterDevice(back);
    EXPECT_EQ(CaptureDevice::devices().size(), 2u);
    CaptureDevice::removeAllDevices();
    EXPECT_TRUE(CaptureDevice::devices().empty());
}

TEST(CaptureDevice, FocusRunsAdjustForTheirDurationAndUnsupportedSettingsAreIgnored) {
    test::ManualClockScope time;
    auto c = caps(CaptureDevicePosition::back);
    // A known duration lets the manual clock probe either side of the end of the focus run.
    c.focusAdjustDuration = seconds(0.4);
    auto camera = SyntheticCamera::create(c);
    EXPECT_FALSE(camera->isAdjustingFocus());
    ASSERT_TRUE(camera->lockForConfiguration());
    EXPECT_TRUE(camera->isLockedForConfiguration());
    camera->setAutoFocusRangeRestriction(AutoFocusRangeRestriction::near);
    camera->setFocusPointOfInterest({0.5, 0.5});
    camera->setFocusMode(FocusMode::autoFocus);
    camera->unlockForConfiguration();
    EXPECT_FALSE(camera->isLockedForConfiguration());
    EXPECT_EQ(camera->focusMode(), FocusMode::autoFocus);
    EXPECT_EQ(camera->autoFocusRangeRestriction(), AutoFocusRangeRestriction::near);
    // Range, point and mode were all set, yet this counts as one focus request.
    EXPECT_EQ(camera->focusRequestCount(), 1);
    EXPECT_TRUE(camera->isAdjustingFocus());
    time.advance(seconds(0.39));
    EXPECT_TRUE(camera->isAdjustingFocus());
    // 0.39 s plus 0.01 s reaches the 0.4 s duration, and at that moment the run already counts as
    // finished.
    time.advance(seconds(0.01));
    EXPECT_FALSE(camera->isAdjustingFocus());

    auto plain = caps(CaptureDevicePosition::front);
    // A camera that supports none of the three settings. Setting them is not an error: each value
    // simply stays at its default, so the point remains at the centre (0.5, 0.5) and no focus run
    // begins.
    plain.focusModes = {FocusMode::locked};
    plain.focusPointOfInterestSupported = false;
    plain.autoFocusRangeRestrictionSupported = false;
    auto fixed = SyntheticCamera::create(plain);
    EXPECT_FALSE(fixed->isFocusModeSupported(FocusMode::autoFocus));
    EXPECT_FALSE(fixed->isFocusPointOfInterestSupported());
    ASSERT_TRUE(fixed->lockForConfiguration());
    fixed->setFocusMode(FocusMode::autoFocus);
    fixed->setFocusPointOfInterest({0.1, 0.9});
    fixed->setAutoFocusRangeRestriction(AutoFocusRangeRestriction::near);
    fixed->unlockForConfiguration();
    EXPECT_NE(fixed->focusMode(), FocusMode::autoFocus);
    EXPECT_EQ(fixed->focusPointOfInterest(), (DevicePoint{0.5, 0.5}));
    EXPECT_EQ(fixed->autoFocusRangeRestriction(), AutoFocusRangeRestriction::none);
    EXPECT_FALSE(fixed->isAdjustingFocus());

    auto held = caps(CaptureDevicePosition::back);
    held.configurationLockFails = true;
    auto busy = SyntheticCamera::create(held);
    Error error;
    // The error argument is optional, so the refusal is tried both without and with one.
    EXPECT_FALSE(busy->lockForConfiguration());
    ASSERT_FALSE(busy->lockForConfiguration(&error));
    EXPECT_EQ(error.domain, "AVFoundationErrorDomain");
    EXPECT_FALSE(busy->isLockedForConfiguration());
}

TEST(CaptureSession, InputsOutputsAndConnections) {
    Error error;
    EXPECT_FALSE(CaptureDeviceInput::create(nullptr, &error));
    auto denied = caps(CaptureDevicePosition::back);
    // Creating the input is where denied access shows up, so a caller gets no input and a filled
    // error rather than a session that stays silent.
    denied.accessDenied = true;
    EXPECT_FALSE(CaptureDeviceInput::create(SyntheticCamera::create(denied), &error));
    EXPECT_FALSE(error.domain.empty());

    auto session = CaptureSession::create();
    EXPECT_EQ(session->sessionPreset(), SessionPreset::vga640x480);
    EXPECT_EQ(CaptureSession::dimensions(SessionPreset::vga640x480), std::make_pair(640, 480));
    EXPECT_EQ(CaptureSession::dimensions(SessionPreset::hd1280x720), std::make_pair(1280, 720));
    auto output = VideoDataOutput::create();
    EXPECT_TRUE(output->alwaysDiscardsLateVideoFrames());
    output->setVideoSettings({0x34323076});  // not BGRA: ignored
    // The format is still unset, not replaced by a fallback, until a supported one is given.
    EXPECT_FALSE(output->videoSettings().pixelFormatType);
    output->setVideoSettings({kPixelFormatType_32BGRA});
    EXPECT_EQ(output->videoSettings().pixelFormatType, kPixelFormatType_32BGRA);

    // The layer joins the session before there is any input. Its connection is missing for now and
    // appears once the input is added, without attaching the layer again.
    auto layer = VideoPreviewLayer::create(session);
    EXPECT_FALSE(session->canAddOutput(nullptr));
    session->addOutput(output);
    // A session takes one video output, so a second, different one is refused.
    EXPECT_FALSE(session->canAddOutput(VideoDataOutput::create()));
    EXPECT_EQ(output->connection(MediaType::video), nullptr);  // no input yet
    EXPECT_EQ(layer->connection(), nullptr);

    auto input = CaptureDeviceInput::create(SyntheticCamera::create(caps(CaptureDevicePosition::back)));
    ASSERT_TRUE(input);
    session->addInput(input);
    // The same input twice and an input from another camera are both refused: one camera feeds a
    // session at a time.
    EXPECT_FALSE(session->canAddInput(input));
    EXPECT_FALSE(
        session->canAddInput(CaptureDeviceInput::create(SyntheticCamera::create(caps(CaptureDevicePosition::front)))));
    auto connection = output->connection(MediaType::video);
    ASSERT_TRUE(connection);
    // A new connection passes the sensor's picture through as it is, neither turned nor mirrored.
    EXPECT_EQ(connection->videoOrientation(), VideoOrientation::landscapeRight);
    EXPECT_FALSE(connection->isVideoMirrored());
    EXPECT_TRUE(layer->connection());
    // The layer and the output have separate connections, so turning the preview does not turn the
    // delegate's frames, and each must be set by itself.
    EXPECT_NE(layer->connection(), connection);

    layer->setVideoGravity(LayerVideoGravity::resizeAspectFill);
    EXPECT_EQ(layer->videoGravity(), LayerVideoGravity::resizeAspectFill);
    // A layer like any other in the tree.
    auto host = std::make_shared<Layer>();
    host->insertSublayer(layer, 0);
    EXPECT_EQ(layer->superlayer(), host.get());
    layer->removeFromSuperlayer();
    EXPECT_TRUE(host->sublayers().empty());
}

TEST(CaptureSession, PresetOrientationAndMirroringGiveTheFrame) {
    test::ManualClockScope time;
    struct Case {
        SessionPreset preset;
        VideoOrientation orientation;
        bool mirrored;
        // Size of the delivered frame after the turn. Portrait orientations swap the preset's
        // sides, so 640 x 480 becomes 480 x 640.
        int width, height;
        // Where the sensor's top-left corner lands: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
        int corner;
    };
    // Portrait turns the sensor picture a quarter clockwise: (x, y) goes to (479 - y, x), so (0,
    // 0) lands at (479, 0), the top right, corner 1. Mirroring comes after the turn and flips left
    // and right, giving corner 0. Mirroring first would have put the red block at corner 3
    // instead.
    const Case cases[] = {
        {SessionPreset::vga640x480, VideoOrientation::landscapeRight, false, 640, 480, 0},
        {SessionPreset::vga640x480, VideoOrientation::portrait, false, 480, 640, 1},
        {SessionPreset::vga640x480, VideoOrientation::portrait, true, 480, 640, 0},
        {SessionPreset::vga640x480, VideoOrientation::landscapeRight, true, 640, 480, 1},
        {SessionPreset::vga640x480, VideoOrientation::landscapeLeft, false, 640, 480, 3},
        {SessionPreset::vga640x480, VideoOrientation::portraitUpsideDown, false, 480, 640, 2},
        {SessionPreset::hd1280x720, VideoOrientation::landscapeRight, false, 1280, 720, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << static_cast<int>(c.orientation) << " mirrored "
                                        << c.mirrored << " " << c.width << "x" << c.height);
        auto camera = std::make_shared<PushCamera>(caps(CaptureDevicePosition::back));
        Pipeline p(camera, c.preset, mainQueue());
        auto connection = p.output->connection(MediaType::video);
        connection->setVideoOrientation(c.orientation);
        connection->setVideoMirrored(c.mirrored);
        auto layer = VideoPreviewLayer::create(p.session);
        layer->connection()->setVideoOrientation(c.orientation);
        // Setting up connections does not start the camera, so it has no sink until the session
        // runs.
        EXPECT_FALSE(camera->push());  // not running yet
        p.session->startRunning();
        EXPECT_TRUE(p.session->isRunning());
        ASSERT_TRUE(camera->push());
        // The output hands frames over through the main queue, which runs only when the manual
        // clock scope is told to.
        time.runUntilIdle();
        ASSERT_EQ(p.delegate->count, 1);
        const Received& r = *p.delegate->last;
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        const std::uint32_t corners[] = {r.topLeft, r.topRight, r.bottomLeft, r.bottomRight};
        // Checks each corner both ways: the expected one is red and the other three are not, so a
        // frame filled with red would fail.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(corners[k] == kRed, k == c.corner) << "corner " << k;
        auto shown = layer->currentFrame();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->width(), c.width);  // the layer turns like its own connection
        EXPECT_EQ(shown->height(), c.height);
        p.session->stopRunning();
        // Stopping the session must stop the camera too, which clears its sink.
        EXPECT_FALSE(camera->push());
    }
}

TEST(VideoDataOutput, LateFramesAreDiscardedWhileTheQueueIsBusyAndDeliveredWhenItIsNot) {
    test::ManualClockScope time;
    auto camera = std::make_shared<PushCamera>(caps(CaptureDevicePosition::front));
    Pipeline p(camera, SessionPreset::vga640x480, mainQueue());
    p.session->startRunning();
    for (int i = 0; i < 3; ++i) camera->push();  // the main queue has not run: still busy with the first
    // The delivered count rises when a frame is queued, before the delegate has seen it: the first
    // of three is queued and the other two are dropped.
    EXPECT_EQ(p.output->deliveredFrameCount(), 1u);
    EXPECT_EQ(p.output->droppedFrameCount(), 2u);
    time.runUntilIdle();
    EXPECT_EQ(p.delegate->count, 1);
    camera->push();  // idle again: delivered
    time.runUntilIdle();
    EXPECT_EQ(p.delegate->count, 2);
    EXPECT_EQ(p.output->droppedFrameCount(), 2u);

    p.output->setAlwaysDiscardsLateVideoFrames(false);
    // With discarding off, frames wait in the queue up to its limit. Two more than the limit are
    // pushed, so those two are dropped and the total goes from 2 to 4.
    for (int i = 0; i < VideoDataOutput::kMaxQueuedFrames + 2; ++i) camera->push();
    time.runUntilIdle();
    // The 2 frames received earlier plus a full queue.
    EXPECT_EQ(p.delegate->count, 2 + VideoDataOutput::kMaxQueuedFrames);
    EXPECT_EQ(p.output->droppedFrameCount(), 4u);

    // A delegate that is gone receives nothing; a queue dropped with frames in it frees the output.
    p.output->setSampleBufferDelegate(p.delegate, makeSerialQueue("discarded"));
    p.output->setAlwaysDiscardsLateVideoFrames(true);
    p.delegate.reset();
    // The session still runs, so the push reaches a sink and succeeds. A frame with no delegate to
    // take it is not counted as dropped, and the total stays at 4.
    EXPECT_TRUE(camera->push());
    EXPECT_EQ(p.output->droppedFrameCount(), 4u);
}

// Real threads and time: a synthetic camera streaming into a serial queue while the main queue
// starts and stops the session.
TEST(CaptureIntegration, StartAndStopFromTheMainQueueWhileFramesFlow) {
    auto c = caps(CaptureDevicePosition::back);
    // A fast camera keeps frames in flight when the stop arrives and gets through the rounds
    // quickly.
    c.frameRate = 200;
    auto camera = SyntheticCamera::create(c);
    auto queue = makeSerialQueue("sampleBufferQueue");
    Pipeline p(camera, SessionPreset::vga640x480, queue);
    p.output->connection(MediaType::video)->setVideoOrientation(VideoOrientation::portrait);
    // Reads the count under the delegate's lock, as frames arrive on another thread.
    auto frames = [&] {
        std::lock_guard lock(p.delegate->mutex);
        return p.delegate->count;
    };
    for (int round = 0; round < 3; ++round) {
        // The count carries on across rounds, so each round waits for five frames beyond where it
        // began.
        const int before = frames();
        // Only queued here; it runs while runUntil below turns the main loop.
        mainQueue()->post([&] { p.session->startRunning(); });
        // A stop requested from the frame queue itself, as an engine does on failure, must not hang.
        EXPECT_TRUE(MainLoop::runUntil([&] { return frames() >= before + 5; }, seconds(30)));
        std::atomic<bool> stopped{false};
        queue->post([&] {
            p.session->stopRunning();
            stopped = true;
        });
        EXPECT_TRUE(MainLoop::runUntil([&] { return stopped.load(); }, seconds(30)));
        EXPECT_FALSE(p.session->isRunning());
        std::atomic<bool> drained{false};
        // The queue runs its tasks in order, so once this marker has run, the frames queued before
        // it have been delivered and the count can be read.
        queue->post([&] { drained = true; });
        EXPECT_TRUE(MainLoop::runUntil([&] { return drained.load(); }, seconds(30)));
        const int after = frames();
        std::atomic<bool> again{false};
        // A second marker, queued after the count was read. Any frame that slipped in between
        // would run ahead of it and raise the count.
        queue->post([&] { again = true; });
        MainLoop::runUntil([&] { return again.load(); }, seconds(30));
        EXPECT_EQ(frames(), after);  // nothing arrives once stopped and drained
    }
    // Declared after the pipeline, so it is released before the pipeline and its delegate are
    // destroyed.
    std::lock_guard lock(p.delegate->mutex);
    EXPECT_EQ(p.delegate->last->width, 480);
    EXPECT_EQ(p.delegate->last->height, 640);
}

TEST(CaptureIntegration, ImageSequenceCameraPlaysItsFolderUpright) {
    // A folder that cannot be found yields no camera, rather than one that never delivers.
    EXPECT_FALSE(ImageSequenceCamera::create("/nonexistent-folder", caps(CaptureDevicePosition::front)));
    auto c = caps(CaptureDevicePosition::front);
    c.frameRate = 60;
    auto camera = ImageSequenceCamera::create(MV_TEST_FIXTURES_DIR "/Faces", c);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->pictureCount(), 2u);
    auto session = CaptureSession::create();
    session->addInput(CaptureDeviceInput::create(camera));
    auto layer = VideoPreviewLayer::create(session);
    layer->connection()->setVideoOrientation(VideoOrientation::portrait);
    session->startRunning();
    // Frames come from a real camera thread, so turn the main loop until the first one reaches the
    // layer, giving up after 30 seconds.
    ASSERT_TRUE(MainLoop::runUntil([&] { return layer->currentFrame() != nullptr; }, seconds(30)));
    session->stopRunning();
    // The layer keeps its last frame after the session stops, so the picture can be sampled at
    // rest.
    auto frame = layer->currentFrame();
    ASSERT_EQ(frame->width(), 480);
    ASSERT_EQ(frame->height(), 640);
    // Upright: dark hair above the skin-coloured face, not beside it.
    auto at = [&](int x, int y) {
        std::uint32_t v;
        std::memcpy(&v, frame->data() + y * frame->bytesPerRow() + x * 4, 4);
        // Splits the pixel word into red, green and blue, leaving out alpha.
        return std::array<int, 3>{int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
    };
    // Both samples share column 220, with the hair 90 rows above the face. A picture turned on its
    // side would not show dark above light here. The bounds are loose, so slight scaling or colour
    // differences do not matter.
    auto hair = at(220, 110);
    auto skin = at(220, 200);
    EXPECT_LT(hair[0], 90);
    EXPECT_GT(skin[0], 180);
    EXPECT_GT(skin[0], skin[2]);
}

namespace {

// A 40 x 20 frame, red on its left half and blue on its right.
std::shared_ptr<PixelBuffer> halvesFrame() {
    auto frame = PixelBuffer::create(40, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = frame->mutableData() + y * frame->bytesPerRow() + x * 4;
            // Opaque red for x from 0 to 19 and opaque blue from 20 to 39, written byte by byte in
            // memory order.
            p[0] = x < 20 ? 0 : 255, p[1] = 0, p[2] = x < 20 ? 255 : 0, p[3] = 255;  // B G R A
        }
    }
    return frame;
}

}  // namespace

TEST(VideoPreviewLayer, DrawsTheLatestFrameByItsGravity) {
    struct Case {
        LayerVideoGravity gravity;
        // In a 40 x 40 layer, whether the frame covers the corner (2, 2).
        bool cornerCovered;
    };
    // Aspect-fit leaves bands above and below; aspect-fill crops the sides and covers everything.
    const Case cases[] = {{LayerVideoGravity::resizeAspect, false},
                          {LayerVideoGravity::resizeAspectFill, true},
                          {LayerVideoGravity::resize, true}};
    // Fitting 40 x 20 into 40 x 40 keeps the scale at 1 and fills rows 10 to 29, so (2, 2) is
    // empty. Filling doubles it to 80 x 40 and cuts 20 from each side, while plain resize only
    // doubles the height. The red and blue halves still meet in the middle each time, so the side
    // checks hold for all three.
    for (const auto& c : cases) {
        auto layer = VideoPreviewLayer::create();
        layer->setFrame(Rect(0, 0, 40, 40));
        layer->setVideoGravity(c.gravity);
        // Frames are handed straight to the layer, so drawing is tested without a session or
        // camera.
        layer->receiveFrame(halvesFrame());
        GraphicsContext ctx(Size{40, 40});
        layer->render(ctx);
        EXPECT_EQ(ctx.pixelAt(2, 2).alpha > 0.5f, c.cornerCovered) << static_cast<int>(c.gravity);
        EXPECT_GT(ctx.pixelAt(38, 20).blue, 0.8f);
        EXPECT_GT(ctx.pixelAt(2, 20).red, 0.8f);
    }
    // Nothing delivered yet: nothing drawn.
    auto empty = VideoPreviewLayer::create();
    empty->setFrame(Rect(0, 0, 10, 10));
    GraphicsContext ctx(Size{10, 10});
    empty->render(ctx);
    EXPECT_EQ(ctx.pixelAt(5, 5).alpha, 0.0f);
}

// Makes a session refuse its input, its output or the connection between them, and checks what a
// caller then sees. Adding a refused part does nothing, so the calls are made regardless. Refusing
// either end also leaves the output without a connection, while the last case accepts both ends
// and withholds only the connection.
TEST(CaptureSession, FaultSeamsRefuseTheInputTheOutputOrTheConnection) {
    const struct {
        const char* name;
        CaptureSession::Faults faults;
        bool inputTaken, outputTaken, connected;
    } cases[] = {
        {"none", {}, true, true, true},
        {"input refused", {.refuseInputs = true}, false, true, false},
        {"output refused", {.refuseOutputs = true}, true, false, false},
        {"no video connection", {.noOutputConnection = true}, true, true, false},
    };
    for (const auto& c : cases) {
        CaptureSession::setFaultsOfNewSessions(c.faults);
        auto session = CaptureSession::create();
        // Faults are taken up when a session is created, so they can be cleared at once. This
        // keeps them from reaching any later session, even if a check below fails.
        CaptureSession::setFaultsOfNewSessions({});
        auto input = CaptureDeviceInput::create(SyntheticCamera::create(caps(CaptureDevicePosition::back)));
        auto output = VideoDataOutput::create();
        EXPECT_EQ(session->canAddInput(input), c.inputTaken) << c.name;
        EXPECT_EQ(session->canAddOutput(output), c.outputTaken) << c.name;
        session->addInput(input);
        session->addOutput(output);
        EXPECT_EQ(session->inputs().size(), c.inputTaken ? 1u : 0u) << c.name;
        EXPECT_EQ(output->connection(MediaType::video) != nullptr, c.connected) << c.name;
        EXPECT_TRUE(CaptureSession::create()->canAddInput(input)) << "later sessions are sound again";
    }
    auto session = CaptureSession::create();
    auto output = VideoDataOutput::create();
    session->addInput(CaptureDeviceInput::create(SyntheticCamera::create(caps(CaptureDevicePosition::back))));
    session->addOutput(output);
    ASSERT_TRUE(output->connection(MediaType::video));
    // The connection was there a moment ago; the fault hides it on a session already set up,
    // without removing the output.
    session->setFaults({.noOutputConnection = true});
    EXPECT_FALSE(output->connection(MediaType::video)) << "a session's own faults apply at once";
}

namespace {
// A camera whose frames read its own members and whose destructor does not stop the thread.
class MemberCamera final : public CaptureDevice {
  public:
    using CaptureDevice::CaptureDevice;

  protected:
    std::shared_ptr<PixelBuffer> renderFrame(std::uint64_t index, int width, int height) override {
        // Writes to a member on the capture thread, so a frame rendered after the member is gone
        // would touch freed memory. At width 64 that is 256 bytes, filled with the low byte of the
        // frame index.
        pattern_.assign(static_cast<size_t>(width) * 4, static_cast<std::uint8_t>(index));
        return PixelBuffer::create(width, height);
    }

  private:
    // Destroyed last and slowly: the frames' own member is gone while it waits, so a thread still
    // rendering would touch freed memory.
    struct SlowToGo {
        ~SlowToGo() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }
    } slow_;
    // Must stay declared after slow_: members are destroyed in reverse order, so this goes first
    // and the wait follows. The base class destructor runs later still, so stopping the thread
    // only there would be too late.
    std::vector<std::uint8_t> pattern_;
};
}  // namespace

TEST(CaptureIntegration, ADeviceDroppedWhileCapturingStopsItsOwnThread) {
    // The outcome depends on where the thread is when the camera goes, so repeat to hit different
    // moments.
    for (int round = 0; round < 20; ++round) {
        auto c = caps(CaptureDevicePosition::back);
        // About one frame per millisecond, shorter than the 3 ms wait in the destructor, so a
        // thread left running would very likely render during it.
        c.frameRate = 1000;
        auto camera = std::make_shared<MemberCamera>(c);
        auto frames = std::make_shared<std::atomic<int>>(0);
        // The sink holds its own reference to the counter and nothing of the camera, so a late
        // frame can still count itself and the sink does not keep the camera alive.
        camera->startCapture(64, 48, [frames](std::shared_ptr<PixelBuffer>, TimePoint) { ++*frames; });
        while (*frames < 2) std::this_thread::yield();
        camera.reset();  // no stopCapture: the device's own teardown must end the thread safely
        const int seen = *frames;
        // Long enough for about five more frames at this rate, which would show a thread that is
        // still going.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_LE(*frames, seen + 1) << "at most the frame in flight";
    }
}
