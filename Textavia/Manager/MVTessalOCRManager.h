#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/Net/URL.h"
#include "Platform/SocketIO/SocketIOClientConfiguration.h"
#include "Textavia/Manager/MVTessalOCRManagerDelegate.h"
#include "Textavia/Models/MVTessalOCRConnectionParams.h"

namespace platform {
class SocketManager;
class VideoPreviewLayer;
}  // namespace platform

namespace textavia {

class MVTessalOCRSession;

// The scan session engine: the Socket.IO dialogue with the document server, the back-camera
// pipeline and its frame loop (one "frameRequest" awaiting its acknowledgement), the start
// watchdog, one outcome for the delegate, the two-step teardown and the log upload.
//
// The scan screen (MVOCRScanViewController) owns this facade: the screen's factory makes it from the
// host's connection parameters, the screen becomes its delegate when it first appears (through a
// receiver, held weakly) and stops its session when it goes. A host holds the screen and never sees
// the engine; screen tests hand in one of their own. The work lives in MVTessalOCRSession
// (Textavia/Manager/MVTessalOCRSession.h), which the Socket.IO client, the timers and the camera
// reach weakly. Read that file for how a session runs; this one only forwards.
//
// Queues: the main queue (every operation below, every delegate call), the Socket.IO client's
// handler queue (events, acknowledgements) and the capture queue "sampleBufferQueue" (frames).
//
// Every operation is virtual so that a screen test can put a double in its place: a class derived
// through the protected constructor has no socket, no camera and does nothing until overridden.
class MVTessalOCRManager {
  public:
    // Makes the client manager for a socket URL and option set; the seam for socket test doubles.
    using SocketManagerFactory = std::function<std::shared_ptr<platform::SocketManager>(
        const platform::URL& socketURL, const platform::SocketIOClientConfiguration& config)>;

    // Main queue. A configured, unconnected engine: the session cookie planted into an empty shared
    // storage, the client manager made with its options. Nothing connects, no camera starts.
    static std::shared_ptr<MVTessalOCRManager> make(const MVTessalOCRConnectionParams& params);
    static std::shared_ptr<MVTessalOCRManager> make(const MVTessalOCRConnectionParams& params,
                                                    SocketManagerFactory socketManagerFactory);

    // Destroying the engine stops its camera and closes its client at once, without the log steps,
    // and reports nothing; a failure report already on its way ("report_failure", e.g. a queued
    // cancel) still goes out and ends the session when it is acknowledged, or after 0.5 s.
    virtual ~MVTessalOCRManager();
    MVTessalOCRManager(const MVTessalOCRManager&) = delete;
    MVTessalOCRManager& operator=(const MVTessalOCRManager&) = delete;

    // Main queue. Held weakly. An outcome decided before a delegate was ever set is delivered once
    // one is.
    virtual void setDelegate(std::weak_ptr<MVTessalOCRManagerDelegate> delegate);

    // Main queue, before start(): builds the back-camera pipeline (1280x720, BGRA frames on
    // "sampleBufferQueue", landscape right) and a new preview layer. A failure is reported at once,
    // directly, as a camera exception, and stops nothing.
    virtual void createSession();
    // Main queue. The screen inserts it into its camera view.
    virtual std::shared_ptr<platform::VideoPreviewLayer> captureVideoPreviewLayer() const;

    // Main queue: registers the event handler, connects with a 5-second time-out, starts the camera
    // and focuses. Does nothing once the session is stopped.
    virtual void start();
    // Any queue; idempotent. Cancels the start watchdog, marks the session finished (every later
    // event and frame is ignored) and stops the camera. Leaves the socket alone.
    virtual void stopSession();
    // Any queue; the second teardown step, with no one-shot guard: disconnects and drops the client
    // and, when logging to a file, writes its two lines and uploads the log file when it reads.
    virtual void disconnectSocket();
    // Main queue, the back button: stops the session and, unless an outcome was taken, takes it and
    // (one main-queue turn later) reports "userCanceled" to the server, then ocrScanCanceled().
    virtual void cancelSession();
    // Main queue. Stops sending frames and emits "report_failure" {"error_message": reason}; its
    // acknowledgement or 0.5 s tear the socket down. Reports nothing (without a client: a
    // connection exception).
    virtual void reportFailure(const std::string& reason);
    // Main queue or "sampleBufferQueue": auto-focus at the centre of the picture.
    virtual void focus();

  protected:
    // For test doubles: no socket, no camera, no session.
    MVTessalOCRManager();

  private:
    struct PassKey {};

  public:
    MVTessalOCRManager(PassKey, std::shared_ptr<MVTessalOCRSession> session);

  private:
    friend class MVTessalOCRSession;
    // The record's fields that only the engine reads.
    static const platform::URL& urlOf(const MVTessalOCRConnectionParams& params) { return params.url_; }
    static const std::string& caseIdOf(const MVTessalOCRConnectionParams& params) { return params.caseId_; }

    std::shared_ptr<MVTessalOCRSession> session_;
};

}  // namespace textavia
