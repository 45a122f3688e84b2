#pragma once

// What both example hosts share beside the screen itself: their command line, the camera they film
// with, the run of the main loop until the screen reports, the back-button tap of a user who gives
// up, and the pictures of what the user saw. Header only, so that a host builds from its own folder
// against the installed packages.

#include <Platform/App/Application.h>
#include <Platform/Capture/CaptureConnection.h>
#include <Platform/Capture/CaptureDevice.h>
#include <Platform/Capture/ImageSequenceCamera.h>
#include <Platform/Capture/SyntheticCamera.h>
#include <Platform/Capture/VideoPreviewLayer.h>
#include <Platform/Dispatch/TaskQueue.h>
#include <Platform/Graphics/Image.h>
#include <Platform/UI/ActivityIndicatorView.h>
#include <Platform/UI/Button.h>
#include <Platform/UI/GraphicsContext.h>
#include <Platform/UI/ImageView.h>
#include <Platform/UI/Label.h>
#include <Platform/UI/Snapshot.h>
#include <Platform/UI/View.h>
#include <Platform/UI/ViewController.h>
#include <Platform/UI/Window.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace host {

// ---------------------------------------------------------------------------------------------
// The command line.

// A flag of the command line: `--name` alone, or `--name VALUE`.
struct Flag {
    std::string name;
    std::string valueName;  // empty: the flag takes no value
    std::string help;
    // Takes the value (empty for a flag without one); returns an error text, empty when accepted.
    std::function<std::string(const std::string& value)> apply;
};

class CommandLine {
  public:
    CommandLine(std::string program, std::string summary)
        : program_(std::move(program)), summary_(std::move(summary)) {}

    void add(Flag flag) { flags_.push_back(std::move(flag)); }
    void addSwitch(const std::string& name, const std::string& help, bool& target) {
        add({name, "", help, [&target](const std::string&) {
                 target = true;
                 return std::string();
             }});
    }
    void addText(const std::string& name, const std::string& valueName, const std::string& help, std::string& target) {
        add({name, valueName, help, [&target](const std::string& v) {
                 target = v;
                 return std::string();
             }});
    }
    void addSeconds(const std::string& name, const std::string& help, double& target) {
        add({name, "SECONDS", help, [&target, name](const std::string& v) {
                 char* end = nullptr;
                 const double s = std::strtod(v.c_str(), &end);
                 if (v.empty() || *end != '\0' || !(s > 0) || !std::isfinite(s)) {
                     return "--" + name + " wants a positive number of seconds, not \"" + v + "\"";
                 }
                 target = s;
                 return std::string();
             }});
    }
    // `choices` maps each accepted text to what it does.
    void addChoice(const std::string& name, const std::string& help,
                   std::vector<std::pair<std::string, std::function<void()>>> choices) {
        std::string names;
        for (const auto& [text, _] : choices) names += (names.empty() ? "" : "|") + text;
        add({name, names, help, [choices, name, names](const std::string& v) {
                 for (const auto& [text, apply] : choices) {
                     if (text == v) {
                         apply();
                         return std::string();
                     }
                 }
                 return "--" + name + " wants one of " + names + ", not \"" + v + "\"";
             }});
    }

    // Applies the arguments; on an error prints it with the usage to standard error and returns false.
    // `--help` prints the usage to standard output and also returns false, with `helpAsked()` set.
    bool parse(int argc, char** argv, const std::vector<std::string>& required) {
        std::vector<std::string> seen;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                helpAsked_ = true;
                std::cout << usage();
                return false;
            }
            const auto flag =
                std::find_if(flags_.begin(), flags_.end(), [&](const Flag& f) { return "--" + f.name == arg; });
            if (flag == flags_.end()) return fail("unknown argument \"" + arg + "\"");
            std::string value;
            if (!flag->valueName.empty()) {
                if (i + 1 >= argc) return fail(arg + " needs a value (" + flag->valueName + ")");
                value = argv[++i];
            }
            if (auto error = flag->apply(value); !error.empty()) return fail(error);
            seen.push_back(flag->name);
        }
        for (const auto& name : required) {
            if (std::find(seen.begin(), seen.end(), name) == seen.end()) return fail("--" + name + " is required");
        }
        return true;
    }
    bool helpAsked() const { return helpAsked_; }

    std::string usage() const {
        std::ostringstream out;
        out << "usage: " << program_ << " [flags]\n" << summary_ << "\n\nflags:\n";
        for (const auto& f : flags_) {
            std::string left = "  --" + f.name + (f.valueName.empty() ? "" : " " + f.valueName);
            out << left << std::string(left.size() < 34 ? 34 - left.size() : 1, ' ') << f.help << "\n";
        }
        out << "  --help                          this text\n";
        return out.str();
    }

  private:
    bool fail(const std::string& error) const {
        std::cerr << program_ << ": " << error << "\n\n" << usage();
        return false;
    }

    std::string program_;
    std::string summary_;
    std::vector<Flag> flags_;
    bool helpAsked_ = false;
};

// The flags both hosts take.
struct SessionOptions {
    std::string url;
    std::string caseId;
    std::optional<std::string> token;
    bool insecure = false;
    bool forcePolling = false;
    bool devMode = false;
    bool logToFile = false;
    std::string camera = "synthetic";
    std::string out;
    double timeLimit = 60;
    std::optional<double> cancelAfter;
};

inline void addSessionFlags(CommandLine& cl, SessionOptions& o) {
    cl.addText("url", "URL", "the verification server's base URL (required)", o.url);
    cl.addText("case", "ID", "the case identifier (required)", o.caseId);
    cl.add({"token", "TOKEN", "the session token (none by default)", [&o](const std::string& v) {
                o.token = v;
                return std::string();
            }});
    cl.addSwitch("insecure", "plain http/ws instead of TLS (secure is on by default)", o.insecure);
    cl.addSwitch("force-polling", "HTTP long-polling instead of WebSocket", o.forcePolling);
    cl.addSwitch("dev-mode", "ask the server for its developer mode", o.devMode);
    cl.addSwitch("log-to-file", "write the per-case log (in OUT/documents/log) and upload it", o.logToFile);
    cl.addText("camera", "synthetic|DIR", "a moving test pattern, or the pictures of a folder (default synthetic)",
               o.camera);
    cl.addText("out", "DIR", "where the snapshots go (default: snapshots/<host> beside the program)", o.out);
    cl.addSeconds("time-limit", "give up when no outcome came by then (default 60)", o.timeLimit);
    cl.add({"cancel-after", "SECONDS", "tap the back button after this long, as a user who gives up",
            [&o](const std::string& v) {
                char* end = nullptr;
                const double s = std::strtod(v.c_str(), &end);
                if (v.empty() || *end != '\0' || !(s >= 0) || !std::isfinite(s)) {
                    return "--cancel-after wants a number of seconds, not \"" + v + "\"";
                }
                o.cancelAfter = s;
                return std::string();
            }});
}

// The folder of the running program.
inline std::filesystem::path programFolder() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

// Makes the snapshot folder and clears the pictures an earlier run of this host left there (those
// named "<prefix>state-*.png" and the contact sheet). Empty on failure.
inline std::string prepareOutput(const SessionOptions& o, const std::string& hostName, const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path dir = o.out.empty() ? programFolder() / "snapshots" / hostName : fs::path(o.out);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        std::cerr << hostName << ": cannot make the snapshot folder " << dir << "\n";
        return {};
    }
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const auto name = entry.path().filename().string();
        if (entry.path().extension() == ".png" &&
            (name.rfind(prefix + "state-", 0) == 0 || name == "contact-sheet.png")) {
            fs::remove(entry.path(), ec);
        }
    }
    return fs::absolute(dir).string();
}

// With --log-to-file the deliverable appends to "<documents>/log/<case>.txt" only when that file
// exists: the host keeps its documents inside the output folder and makes the file.
inline std::optional<std::string> prepareCaseLog(const SessionOptions& o, const std::string& outDir) {
    if (!o.logToFile) return std::nullopt;
    namespace fs = std::filesystem;
    const fs::path documents = fs::path(outDir) / "documents";
    std::error_code ec;
    fs::create_directories(documents / "log", ec);
    platform::Application::shared().setDocumentsDirectory(documents.string());
    const fs::path file = documents / "log" / (o.caseId + ".txt");
    if (o.caseId.empty() || o.caseId.find('/') != std::string::npos || o.caseId == "." || o.caseId == "..") {
        return std::nullopt;  // no safe file name: the deliverable writes no log for such a case
    }
    std::ofstream(file, std::ios::trunc);
    return file.string();
}

// Registers the camera the screen will open: a synthetic pattern or a folder's pictures, held upright
// in `orientation` (the screen's). Prints why not and returns false when the folder has no picture.
inline bool registerCamera(const std::string& camera, platform::CaptureDevicePosition position,
                           platform::VideoOrientation orientation, const std::string& hostName) {
    platform::CaptureDeviceCapabilities caps;
    caps.uniqueID = camera == "synthetic" ? "synthetic" : "pictures:" + camera;
    caps.localizedName = camera == "synthetic" ? "Synthetic camera" : "Picture folder " + camera;
    caps.position = position;
    caps.frameRate = 30;
    std::shared_ptr<platform::CaptureDevice> device;
    if (camera == "synthetic") {
        device = platform::SyntheticCamera::create(caps);
    } else {
        device = platform::ImageSequenceCamera::create(camera, caps, orientation);
        if (!device) {
            std::cerr << hostName << ": --camera " << camera << ": no JPEG or PNG picture in that folder\n";
            return false;
        }
    }
    platform::CaptureDevice::registerDevice(device);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The view tree.

inline void forEachView(platform::View& view, const std::function<void(platform::View&)>& visit) {
    visit(view);
    for (const auto& sub : view.subviews()) forEachView(*sub, visit);
}

// The back button a user would tap: enabled and on screen.
inline platform::Button* findBackButton(platform::View& root) {
    platform::Button* found = nullptr;
    forEachView(root, [&](platform::View& v) {
        auto* button = dynamic_cast<platform::Button*>(&v);
        if (!found && button && button->isEnabled() && button->acceptsTouches()) found = button;
    });
    return found;
}

// Says on standard error what loading the screen's interface file reported (a screen whose bundle
// was not found beside its library reports its file missing).
inline void reportInterfaceIssues(platform::ViewController& screen, const std::string& hostName) {
    for (const auto& issue : screen.interfaceIssues()) {
        std::cerr << hostName << ": interface file " << screen.interfaceName() << ": " << issue.message << "\n";
    }
}

// ---------------------------------------------------------------------------------------------
// The pictures of the session.

// Watches the window and keeps one picture of every distinct state of the screen: what the views say
// (texts, visibility, alphas, enabled controls, drawn content) once their fades have settled, or, for
// a state that changes before it settles, its last look. Time-driven content (a turning loader, the
// moving scan line, the camera picture) makes no state of its own. Main queue.
class ScreenRecorder {
  public:
    ScreenRecorder(std::shared_ptr<platform::Window> window, std::string folder, std::string prefix)
        : window_(std::move(window)), folder_(std::move(folder)), prefix_(std::move(prefix)) {}

    // Keeps the first look of the screen now (call it right after presenting), then samples the screen
    // every `interval`.
    void start(platform::Duration interval = platform::seconds(0.05)) {
        interval_ = interval;
        sample(true);
        schedule();
    }
    void stop() { timer_.cancel(); }
    // Takes a sample now; `final` also keeps the look of the current state.
    void sample(bool final = false) {
        auto root = window_->rootViewController() ? window_->rootViewController()->view() : nullptr;
        if (!root) return;
        window_->updateIfNeeded();
        bool settled = true;
        const std::string state = signature(*root, settled);
        if (state != state_) {
            if (!written_ && last_) keep(*last_);
            state_ = state;
            written_ = false;
            last_.reset();
        }
        if (written_) return;
        auto picture = window_->snapshot();
        if (settled || final) {
            keep(picture);
        } else {
            last_.emplace(std::move(picture));
        }
    }

    const std::vector<std::string>& paths() const { return paths_; }

    // One picture of all kept states in order, each numbered; none when nothing was kept.
    std::optional<std::string> writeContactSheet() const {
        if (paths_.empty()) return std::nullopt;
        std::vector<platform::GraphicsContext> pictures;
        for (const auto& p : paths_) {
            if (auto png = platform::GraphicsContext::fromPNG(p)) pictures.push_back(std::move(*png));
        }
        if (pictures.empty()) return std::nullopt;
        const double w = pictures[0].size().width, h = pictures[0].size().height;
        const double cell = 240;  // the longer side of a thumbnail
        const double scale = cell / std::max(w, h);
        const double tw = w * scale, th = h * scale, pad = 12, caption = 26;
        const int columns = static_cast<int>(std::min<size_t>(w > h ? 4 : 6, pictures.size()));
        const int rows = static_cast<int>((pictures.size() + columns - 1) / columns);
        platform::GraphicsContext sheet({pad + columns * (tw + pad), pad + rows * (th + caption + pad)});
        sheet.setFillColor({0.13f, 0.13f, 0.15f, 1});
        sheet.fillRect({0, 0, sheet.size().width, sheet.size().height});
        platform::TextStyle style;
        style.color = platform::Color::white();
        style.font = platform::Font::systemFont(14);
        style.alignment = platform::TextAlignment::center;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const double x = pad + (i % columns) * (tw + pad);
            const double y = pad + (i / columns) * (th + caption + pad);
            if (auto image = pictures[i].makeImage()) sheet.drawImage(*image, {x, y, tw, th});
            sheet.drawText(std::to_string(i + 1), {x, y + th, tw, caption}, style);
        }
        const std::string path = folder_ + "/contact-sheet.png";
        if (!sheet.writePNG(path)) return std::nullopt;
        return path;
    }

  private:
    void schedule() {
        timer_ = platform::mainQueue()->postDelayed(interval_, [this] {
            sample();
            schedule();
        });
    }

    void keep(const platform::GraphicsContext& picture) {
        written_ = true;
        if (auto image = picture.makeImage(); image && sameAsLastKept(*image)) return;
        char name[64];
        std::snprintf(name, sizeof name, "state-%02zu.png", paths_.size() + 1);
        const std::string path = folder_ + "/" + prefix_ + name;
        if (picture.writePNG(path)) {
            paths_.push_back(path);
            lastKept_ = picture.makeImage();
        }
    }

    // True when `image` differs from the last kept picture only in a few small spots (a turning
    // loader): no new state worth a picture.
    bool sameAsLastKept(const platform::Image& image) const {
        if (!lastKept_ || lastKept_->width() != image.width() || lastKept_->height() != image.height()) return false;
        long differing = 0;
        const long total = static_cast<long>(image.width()) * image.height();
        for (int y = 0; y < image.height(); ++y) {
            const uint8_t* a = image.data() + y * image.bytesPerRow();
            const uint8_t* b = lastKept_->data() + y * lastKept_->bytesPerRow();
            for (int x = 0; x < image.width() * 4; x += 4) {
                int d = 0;
                for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[x + c]) - int(b[x + c])));
                if (d > 24) ++differing;
            }
        }
        return differing * 400 < total;  // under a quarter of a percent of the pixels
    }

    // What the views say, without the time-driven content. `settled` turns false while an alpha fade
    // runs.
    std::string signature(platform::View& root, bool& settled) {
        std::ostringstream s;
        forEachView(root, [&](platform::View& v) {
            if (std::abs(v.presentationAlpha() - v.alpha()) > 1e-3) settled = false;
            s << typeid(v).name() << ' ' << v.isHidden() << ' ' << std::lround(v.alpha() * 100) << ' '
              << std::lround(v.frame().width()) << 'x' << std::lround(v.frame().height());
            if (auto* label = dynamic_cast<platform::Label*>(&v)) s << " text:" << label->text().value_or("");
            if (auto* button = dynamic_cast<platform::Button*>(&v)) s << " enabled:" << button->isEnabled();
            if (auto* loader = dynamic_cast<platform::ActivityIndicatorView*>(&v))
                s << " turning:" << loader->isAnimating();
            if (auto* image = dynamic_cast<platform::ImageView*>(&v)) s << " image:" << image->image().has_value();
            for (const auto& layer : v.layer().sublayers()) {
                s << " layer:" << layer->isHidden << ' ' << std::lround(layer->opacity * 100);
                if (auto* preview = dynamic_cast<platform::VideoPreviewLayer*>(layer.get())) {
                    s << " picture:" << (preview->currentFrame() != nullptr);
                }
            }
            if (isDrawnView(v)) s << " drawn:" << drawnContent(v);
            s << '\n';
        });
        return s.str();
    }

    // The deliverables' own drawn views (signs, circles, overlays): leaf views of no platform class.
    static bool isDrawnView(const platform::View& v) {
        const auto& t = typeid(v);
        return v.subviews().empty() && t != typeid(platform::View) && t != typeid(platform::Label) &&
               t != typeid(platform::Button) && t != typeid(platform::ImageView) &&
               t != typeid(platform::ActivityIndicatorView);
    }

    // A digest of a drawn view's picture, taken when its fade has settled (else the last one).
    uint64_t drawnContent(platform::View& v) {
        auto& known = drawn_[&v];
        if (std::abs(v.presentationAlpha() - v.alpha()) > 1e-3 || v.bounds().size.width < 1 ||
            v.bounds().size.height < 1) {
            return known;
        }
        auto ctx = platform::Snapshot::render(v);
        auto image = ctx.makeImage();
        if (!image) return known;
        uint64_t hash = 1469598103934665603ull;
        for (int y = 0; y < image->height(); ++y) {
            const uint8_t* row = image->data() + y * image->bytesPerRow();
            for (int x = 0; x < image->width() * 4; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
        }
        known = hash;
        return known;
    }

    std::shared_ptr<platform::Window> window_;
    std::string folder_;
    std::string prefix_;
    platform::Duration interval_{};
    platform::TimerHandle timer_;
    std::string state_;
    bool written_ = true;
    std::optional<platform::GraphicsContext> last_;
    std::optional<platform::Image> lastKept_;
    std::vector<std::string> paths_;
    std::map<const platform::View*, uint64_t> drawn_;
};

// ---------------------------------------------------------------------------------------------
// The session.

// Runs the main loop until `finished()` holds or the time limit passes, tapping the back button at
// `cancelAfter` when asked. Returns whether the session finished. Main queue.
inline bool runSession(platform::Window& window, const SessionOptions& o, const std::function<bool()>& finished,
                       ScreenRecorder& recorder) {
    using Steady = std::chrono::steady_clock;
    const auto start = Steady::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Steady::now() - start).count(); };
    bool tapped = false;
    while (!finished() && elapsed() < o.timeLimit) {
        platform::MainLoop::runUntil(finished, platform::seconds(0.02));
        if (o.cancelAfter && !tapped && elapsed() >= *o.cancelAfter && !finished()) {
            tapped = true;
            auto controller = window.rootViewController();
            platform::Button* back = controller ? findBackButton(*controller->view()) : nullptr;
            recorder.sample(true);
            if (back && back->tap()) {
                std::cout << "tapped the back button after " << std::lround(elapsed() * 10) / 10.0 << " s" << std::endl;
            } else {
                std::cout << "no back button to tap" << std::endl;
            }
        }
    }
    return finished();
}

// Runs the main loop for `seconds` (the teardown after an outcome).
inline void runFor(double seconds) {
    using Steady = std::chrono::steady_clock;
    const auto until = Steady::now() + std::chrono::duration<double>(seconds);
    while (Steady::now() < until) platform::MainLoop::runUntil([] { return false; }, platform::seconds(0.02));
}

// Prints the pictures' paths and the contact sheet's.
inline void reportPictures(ScreenRecorder& recorder, const std::string& folder) {
    for (const auto& p : recorder.paths()) std::cout << "snapshot: " << p << "\n";
    if (auto sheet = recorder.writeContactSheet()) std::cout << "contact sheet: " << *sheet << "\n";
    std::cout << "snapshots: " << folder << " (" << recorder.paths().size() << " states)" << std::endl;
}

// A text for one line of output: quoted, with control characters escaped.
inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace host
