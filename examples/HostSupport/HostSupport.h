#pragma once

// What both example hosts share beside the screen itself: their command line, the connection
// parameters' switches, the camera they film with, the run of the main loop until the screen
// reports, the back-button tap of a user who gives up, and the pictures of what the user saw. Header
// only, so that a host builds from its own folder against the installed packages.

#include <Platform/App/Application.h>
#include <Platform/Base/Error.h>
#include <Platform/Capture/CaptureConnection.h>
#include <Platform/Capture/CaptureDevice.h>
#include <Platform/Capture/ImageSequenceCamera.h>
#include <Platform/Capture/SyntheticCamera.h>
#include <Platform/Capture/VideoPreviewLayer.h>
#include <Platform/Dispatch/TaskQueue.h>
#include <Platform/Graphics/Image.h>
#include <Platform/Net/URL.h>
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
#include <cerrno>
#include <cstdio>
#include <cstring>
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
    // Paragraphs printed after the flags, each wrapped to the width of the usage.
    void addEpilogue(std::string paragraph) { epilogue_.push_back(std::move(paragraph)); }
    // The exit statuses, listed after the epilogue: each status with what it means.
    void setExitStatuses(std::vector<std::pair<int, std::string>> statuses) { exitStatuses_ = std::move(statuses); }
    void addSwitch(const std::string& name, const std::string& help, bool& target) {
        add({name, "", help, [&target](const std::string&) {
                 target = true;
                 return std::string();
             }});
    }
    // An empty value is refused: it would silently stand for none (no case, the default folder).
    void addText(const std::string& name, const std::string& valueName, const std::string& help, std::string& target) {
        add({name, valueName, help, [&target, name, valueName](const std::string& v) {
                 if (v.empty()) return "--" + name + " needs a value (" + valueName + "), not an empty one";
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

    // At most kUsageWidth columns: each flag's help in a column of its own, wrapped within it.
    std::string usage() const {
        std::string out = "usage: " + program_ + " [flags]\n" + summary_ + "\n\nflags:\n";
        // Built by appending: GCC 12 at -O3 takes a literal put before a string for an overlapping copy.
        for (const auto& f : flags_) {
            std::string flag = "  --";
            flag += f.name;
            if (!f.valueName.empty()) flag += ' ' + f.valueName;
            out += row(flag, f.help, kHelpColumn);
        }
        out += row("  --help", "this text", kHelpColumn);
        for (const auto& paragraph : epilogue_) {
            out += '\n';
            out += row("", paragraph, 0);
        }
        if (!exitStatuses_.empty()) {
            out += "\nexit status:\n";
            for (const auto& [status, meaning] : exitStatuses_) {
                std::string code = "  ";
                code += std::to_string(status);
                out += row(code, meaning, 5);
            }
        }
        return out;
    }

  private:
    static constexpr size_t kUsageWidth = 80;
    static constexpr size_t kHelpColumn = 32;

    // `left`, then `text` from column `column` on, its words wrapped to kUsageWidth; a `left` that
    // reaches the column gets a line of its own.
    static std::string row(const std::string& left, const std::string& text, size_t column) {
        std::string out;
        std::string line = left;
        if (column > 0 && line.size() >= column) {
            out = line + "\n";
            line.clear();
        }
        bool hasWord = false;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            if (hasWord && line.size() + 1 + word.size() > kUsageWidth) {
                out += line + "\n";
                line.clear();
                hasWord = false;
            }
            if (hasWord) {
                line += ' ';
            } else {
                line.resize(column, ' ');
            }
            line += word;
            hasWord = true;
        }
        return out + line + "\n";
    }

    bool fail(const std::string& error) const {
        std::cerr << program_ << ": " << error << "\n\n" << usage();
        return false;
    }

    std::string program_;
    std::string summary_;
    std::vector<Flag> flags_;
    std::vector<std::string> epilogue_;
    std::vector<std::pair<int, std::string>> exitStatuses_;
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
    bool englishTexts = false;
};

// How the scheme of --url and the `secure` switch choose the transport, for --help and the error of a
// refused connection.
constexpr const char* kTransportHelp =
    "Transport: with secure on (the default) the session uses TLS (https, wss) whatever the scheme of "
    "--url, so an http:// server needs --insecure. With --insecure (secure off) the scheme decides: "
    "http:// is plain HTTP and WebSocket, https:// still TLS.";

// The schemes the session's transport speaks.
inline bool isSessionScheme(std::string scheme) {
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

inline void addSessionFlags(CommandLine& cl, SessionOptions& o) {
    cl.addEpilogue(kTransportHelp);
    cl.setExitStatuses({
        {0, "the session succeeded and its pictures (and case log) were written"},
        {1,
         "the session ended without success (aborted, completed, no outcome in time), or the snapshot "
         "folder, a picture or the case log could not be written, or a library could not make its screen"},
        {2, "a bad command line: an unknown flag, a missing or bad value, a URL or camera that cannot be used"},
    });
    cl.add({"url", "URL",
            "the verification server's base URL: http://, https://, ws:// or wss:// (required; see "
            "Transport below)",
            [&o](const std::string& v) {
                const auto url = platform::URL::make(v);
                if (!url) {
                    std::string refused = "--url is not a URL: ";
                    return refused += quoted(v);
                }
                if (!url->scheme() || !isSessionScheme(*url->scheme())) {
                    return "--url wants an http://, https://, ws:// or wss:// URL, not " + quoted(v);
                }
                o.url = v;
                return std::string();
            }});
    cl.addText("case", "ID", "the case identifier (required)", o.caseId);
    cl.add({"token", "TOKEN", "the session token (none by default)", [&o](const std::string& v) {
                o.token = v;
                return std::string();
            }});
    cl.addSwitch("insecure", "secure off: an http:// URL is used without TLS (secure is on by default)", o.insecure);
    cl.addSwitch("force-polling", "HTTP long-polling instead of WebSocket", o.forcePolling);
    cl.addSwitch("dev-mode", "ask the server for its developer mode", o.devMode);
    cl.addSwitch("log-to-file", "write the per-case log (in OUT/documents/log) and upload it", o.logToFile);
    cl.addText("camera", "synthetic|DIR", "a moving test pattern, or the pictures of a folder (default synthetic)",
               o.camera);
    cl.addChoice("texts", "the screen's texts: he (built in, the default) or en (set through the customization)",
                 {{"he", [&o] { o.englishTexts = false; }}, {"en", [&o] { o.englishTexts = true; }}});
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

// Makes the snapshot folder, checks that files can be written into it, and clears the pictures an
// earlier run of this host left there (those named "<prefix>state-*.png" and the contact sheet).
// Empty, with the reason on standard error, on failure.
inline std::string prepareOutput(const SessionOptions& o, const std::string& hostName, const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path dir = o.out.empty() ? programFolder() / "snapshots" / hostName : fs::path(o.out);
    std::error_code made;
    fs::create_directories(dir, made);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        std::cerr << hostName << ": cannot make the snapshot folder " << dir.string() << ": "
                  << (made ? made.message() : "a file of that name is in the way") << "\n";
        return {};
    }
    const fs::path probe = dir / ("." + hostName + "-write-check");
    if (!std::ofstream(probe) || !fs::remove(probe, ec)) {
        std::cerr << hostName << ": cannot write into the snapshot folder " << dir.string() << ": "
                  << std::strerror(errno) << "\n";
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
// exists: the host keeps its documents inside the output folder and makes the file there. Sets
// `caseLog` to its path; leaves it empty, saying so once, for a case ID that cannot be a file name
// (the deliverable then writes no log). False, with the reason on standard error, when the file
// cannot be made.
inline bool prepareCaseLog(const SessionOptions& o, const std::string& outDir, const std::string& hostName,
                           std::optional<std::string>& caseLog) {
    caseLog.reset();
    if (!o.logToFile) return true;
    namespace fs = std::filesystem;
    const fs::path documents = fs::path(outDir) / "documents";
    std::error_code ec;
    fs::create_directories(documents / "log", ec);
    platform::Application::shared().setDocumentsDirectory(documents.string());
    if (o.caseId.empty() || o.caseId.find('/') != std::string::npos || o.caseId.find('\0') != std::string::npos ||
        o.caseId == "." || o.caseId == "..") {
        std::cerr << hostName << ": --log-to-file: the case ID " << quoted(o.caseId)
                  << " cannot be a file name, so no case log is written\n";
        return true;
    }
    const fs::path file = documents / "log" / (o.caseId + ".txt");
    if (!std::ofstream(file, std::ios::trunc)) {
        std::cerr << hostName << ": --log-to-file: cannot make the case log " << file.string() << ": "
                  << std::strerror(errno) << "\n";
        return false;
    }
    caseLog = file.string();
    return true;
}

// Why a folder of pictures gives the camera nothing to play, or nothing when it has a picture.
inline std::optional<std::string> whyNoPictures(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return "no such folder";
    if (!fs::is_directory(folder, ec)) return "not a folder";
    std::vector<fs::path> pictures;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (it->is_regular_file(ec) && (ext == ".jpg" || ext == ".jpeg" || ext == ".png")) pictures.push_back(it->path());
    }
    if (pictures.empty()) return "no .jpg, .jpeg or .png file in that folder";
    using platform::Image;
    // Why one file gives no picture: too many bytes, no picture at all, a picture too large (by the
    // size its header states), or a damaged one.
    const auto whyNot = [](const fs::path& path) -> std::optional<std::string> {
        std::error_code ec;
        if (const auto bytes = fs::file_size(path, ec); !ec && bytes > Image::kMaxDecodeBytes) {
            return "is " + std::to_string(bytes) + " bytes, over the limit of " +
                   std::to_string(Image::kMaxDecodeBytes) + " bytes";
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (Image::decode(data)) return std::nullopt;
        const auto size = Image::headerSize(data);
        if (!size) return "is not a JPEG or PNG picture";
        const std::string picture =
            "is a picture of " + std::to_string(size->width) + "x" + std::to_string(size->height) + " pixels";
        if (size->width > Image::kMaxDecodeDimension || size->height > Image::kMaxDecodeDimension) {
            return picture + ", over the limit of " + std::to_string(Image::kMaxDecodeDimension) + " pixels a side";
        }
        if (size->width * size->height > Image::kMaxDecodePixels) {
            return picture + ", over the limit of " + std::to_string(Image::kMaxDecodePixels) + " pixels";
        }
        return picture + " that does not decode (damaged or cut short)";
    };
    std::string why;
    for (const auto& path : pictures) {
        const auto reason = whyNot(path);
        if (!reason) return std::nullopt;
        why += (why.empty() ? "" : "; ") + path.filename().string() + " " + *reason;
    }
    return "no picture the camera can play: " + why;
}

// Registers the camera the screen will open: a synthetic pattern or a folder's pictures, held upright
// in `orientation` (the screen's). Prints why not and returns false when the folder has no picture
// the camera can play.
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
            std::cerr << hostName << ": --camera " << camera << ": "
                      << whyNoPictures(camera).value_or("no picture the camera can play") << "\n";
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

// A screen's `make` refused: a file of its library's resource folder is missing or cannot be used
// (the library wrote which and why on standard error). Returns the exit status.
inline int screenRefused(const std::string& hostName, const std::string& library) {
    std::cerr << hostName << ": " << library << " cannot make its screen: its resource folder (" << library
              << ".bundle beside lib" << library << ".so) misses a file or holds one it cannot use" << std::endl;
    return 1;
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
            if (!written_ && last_) keep(*last_, lastCaption_);
            state_ = state;
            written_ = false;
            last_.reset();
        }
        if (written_) return;
        auto picture = window_->snapshot();
        if (settled || final) {
            keep(picture, caption(*root));
        } else {
            last_.emplace(std::move(picture));
            lastCaption_ = caption(*root);
        }
    }

    const std::vector<std::string>& paths() const { return paths_; }
    // What each kept picture shows, in the order of `paths()`.
    const std::vector<std::string>& captions() const { return captions_; }
    // The pictures that could not be written: how many for each reason, in the order the reasons came.
    const std::vector<std::pair<std::string, int>>& failures() const { return failures_; }

    // One picture of all kept states in order, each captioned with its number and what it shows, the
    // last one also with `outcome` on a line of its own; none when nothing was kept. Each caption is
    // set whole, wrapped to its thumbnail's width: the band under a row of thumbnails is as tall as
    // the longest caption needs.
    std::optional<std::string> writeContactSheet(const std::string& outcome) {
        std::vector<std::pair<platform::GraphicsContext, std::string>> cells;
        for (size_t i = 0; i < paths_.size(); ++i) {
            auto png = platform::GraphicsContext::fromPNG(paths_[i]);
            if (!png) continue;
            std::string text = std::to_string(i + 1) + ". " + captions_[i];
            if (i + 1 == paths_.size()) text += "\n→ " + shortOutcome(outcome);
            cells.emplace_back(std::move(*png), std::move(text));
        }
        if (cells.empty()) return std::nullopt;
        const double w = cells[0].first.size().width, h = cells[0].first.size().height;
        const double cell = 240;  // the longer side of a thumbnail
        const double scale = cell / std::max(w, h);
        const double tw = w * scale, th = h * scale, pad = 12, gap = 4;
        platform::TextStyle style;
        style.color = platform::Color::white();
        style.font = platform::Font::systemFont(12);
        style.alignment = platform::TextAlignment::center;
        style.numberOfLines = 0;
        double caption = 0;
        for (const auto& [_, text] : cells) {
            caption = std::max(caption, platform::GraphicsContext::measureText(text, style, tw).height);
        }
        caption += gap;
        const int columns = static_cast<int>(std::min<size_t>(w > h ? 4 : 6, cells.size()));
        const int rows = static_cast<int>((cells.size() + columns - 1) / columns);
        platform::GraphicsContext sheet({pad + columns * (tw + pad), pad + rows * (th + caption + pad)});
        sheet.setFillColor({0.13f, 0.13f, 0.15f, 1});
        sheet.fillRect({0, 0, sheet.size().width, sheet.size().height});
        for (size_t i = 0; i < cells.size(); ++i) {
            const auto& [picture, text] = cells[i];
            const double x = pad + (i % columns) * (tw + pad);
            const double y = pad + (i / columns) * (th + caption + pad);
            if (auto image = picture.makeImage()) sheet.drawImage(*image, {x, y, tw, th});
            // The text's own height: drawn in a taller box it would sit in its middle.
            const double height = platform::GraphicsContext::measureText(text, style, tw).height;
            sheet.drawText(text, {x, y + th + gap, tw, height}, style);
        }
        const std::string path = folder_ + "/contact-sheet.png";
        if (!write(sheet, path)) return std::nullopt;
        return path;
    }

  private:
    // "succeeded", "aborted: userCanceled", "none": the outcome line without its details.
    static std::string shortOutcome(const std::string& outcome) {
        const std::string aborted = "aborted reason=";
        if (outcome.rfind(aborted, 0) == 0) return "aborted: " + outcome.substr(aborted.size(), outcome.find(' ', aborted.size()) - aborted.size());
        return outcome.substr(0, outcome.find(' '));
    }

    void schedule() {
        timer_ = platform::mainQueue()->postDelayed(interval_, [this] {
            sample();
            schedule();
        });
    }

    void keep(const platform::GraphicsContext& picture, const std::string& caption) {
        written_ = true;
        if (auto image = picture.makeImage(); image && sameAsLastKept(*image)) return;
        char name[64];
        std::snprintf(name, sizeof name, "state-%02zu.png", paths_.size() + 1);
        const std::string path = folder_ + "/" + prefix_ + name;
        if (write(picture, path)) {
            paths_.push_back(path);
            captions_.push_back(caption);
            lastKept_ = picture.makeImage();
        }
    }

    // Writes `picture` as the PNG `path`; on failure counts it under its reason, so a folder that stops
    // taking files is told once, not once a picture.
    bool write(const platform::GraphicsContext& picture, const std::string& path) {
        errno = 0;
        if (picture.writePNG(path)) return true;
        const std::string reason = errno ? std::strerror(errno) : "the PNG could not be written";
        auto known = std::find_if(failures_.begin(), failures_.end(), [&](const auto& f) { return f.first == reason; });
        if (known == failures_.end()) known = failures_.insert(failures_.end(), {reason, 0});
        ++known->second;
        return false;
    }

    // What a look of the screen shows, in words: the texts on screen, a turning loader and the
    // deliverables' signs in sight, else the camera picture.
    static std::string caption(platform::View& root) {
        static const std::vector<std::pair<std::string, std::string>> kSigns{
            {"MVLivenessSuccessSign", "check mark"}, {"MVDirectionSignView", "direction arrow"}};
        std::string texts;
        std::vector<std::string> signs;
        bool loading = false;
        visibleViews(root, [&](platform::View& v) {
            for (const auto& [type, words] : kSigns) {
                if (std::string(typeid(v).name()).find(type) != std::string::npos &&
                    std::find(signs.begin(), signs.end(), words) == signs.end()) {
                    signs.push_back(words);
                }
            }
            if (auto* label = dynamic_cast<platform::Label*>(&v); label && !label->text().value_or("").empty()) {
                std::string text = *label->text();
                std::replace(text.begin(), text.end(), '\n', ' ');
                texts += (texts.empty() ? "" : " / ") + text;
            }
            if (auto* loader = dynamic_cast<platform::ActivityIndicatorView*>(&v); loader && loader->isAnimating()) {
                loading = true;
            }
        });
        std::string seen = loading ? "loading" : "";
        for (const auto& words : signs) seen += (seen.empty() ? "" : ", ") + words;
        if (texts.empty()) return seen.empty() ? "camera picture" : seen;
        // What is seen comes first, so a caption of Latin words reads left to right whatever the texts.
        return seen.empty() ? texts : seen + ": " + texts;
    }
    // Visits the views a user sees: not hidden, not transparent, inside a view that is seen.
    static void visibleViews(platform::View& view, const std::function<void(platform::View&)>& visit) {
        if (view.isHidden() || view.alpha() < 0.01) return;
        visit(view);
        for (const auto& sub : view.subviews()) visibleViews(*sub, visit);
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
    std::string lastCaption_;
    std::optional<platform::Image> lastKept_;
    std::vector<std::string> paths_;
    std::vector<std::string> captions_;
    std::vector<std::pair<std::string, int>> failures_;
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

// "4", "2.5": seconds as a person writes them.
inline std::string formatSeconds(double seconds) {
    std::ostringstream s;
    s << seconds;
    return s.str();
}

// Runs the main loop for `seconds` (the teardown after an outcome).
inline void runFor(double seconds) {
    using Steady = std::chrono::steady_clock;
    const auto until = Steady::now() + std::chrono::duration<double>(seconds);
    while (Steady::now() < until) platform::MainLoop::runUntil([] { return false; }, platform::seconds(0.02));
}

// Prints the pictures' paths, each with what it shows, and the contact sheet's. False, with a line on
// standard error for each reason, when a picture could not be written.
inline bool reportPictures(ScreenRecorder& recorder, const std::string& folder, const std::string& outcome,
                           const std::string& hostName) {
    for (size_t i = 0; i < recorder.paths().size(); ++i) {
        std::cout << "snapshot: " << recorder.paths()[i] << "\n";
        std::cout << "  shows: " << recorder.captions()[i] << "\n";
    }
    if (auto sheet = recorder.writeContactSheet(outcome)) std::cout << "contact sheet: " << *sheet << "\n";
    std::cout << "snapshots: " << folder << " (" << recorder.paths().size() << " states)" << std::endl;
    for (const auto& [reason, count] : recorder.failures()) {
        std::cerr << hostName << ": cannot write into the snapshot folder " << folder << ": " << reason << " (" << count
                  << (count == 1 ? " picture" : " pictures") << " not written)\n";
    }
    return recorder.failures().empty();
}

// ---------------------------------------------------------------------------------------------
// The host's part around the screen.

// The connection parameters `make` builds from the base URL, with the switches of the command line;
// nothing (and a line on the error output) when the URL is none or the parameters refuse it.
template <class Params, class Make>
std::optional<Params> makeConnectionParams(const SessionOptions& o, const std::string& hostName, Make make) {
    const auto url = platform::URL::make(o.url);
    if (!url) {
        std::cerr << hostName << ": --url " << o.url << " is no URL\n";
        return std::nullopt;
    }
    std::optional<Params> params;
    try {
        params = make(*url);
    } catch (const platform::ErrorException& e) {
        std::cerr << hostName << ": --url " << o.url << ": " << e.error().localizedDescription << "\n";
        return std::nullopt;
    }
    params->secure = !o.insecure;
    params->forcePolling = o.forcePolling;
    params->devMode = o.devMode;
    params->logToFile = o.logToFile;
    return params;
}

// A screen delegate's record of the one outcome (main queue).
class OutcomeRecorder {
  public:
    std::optional<std::string> outcome;
    bool succeeded = false;
    bool connectionError = false;
    // Lines printed after the outcome (the fields of a result).
    std::vector<std::string> details;

  protected:
    void finish(std::string line, bool success) {
        outcome = std::move(line);
        succeeded = success;
    }
};

// The lines after a connection error: where the session tried to connect and how, and, for an
// http:// or ws:// URL used over TLS, how to connect without it.
inline void explainConnectionError(const SessionOptions& o, const std::string& servicePath, const std::string& hostName) {
    const auto url = platform::URL::make(o.url);
    const std::string scheme = url && url->scheme() ? *url->scheme() : "";
    const bool tls = !o.insecure || scheme == "https" || scheme == "wss";
    std::string base = o.url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::cerr << hostName << ": could not connect to " << base << servicePath << " ("
              << (o.forcePolling ? "HTTP long-polling" : "WebSocket") << (tls ? " over TLS" : ", plain") << ")\n";
    if (tls && (scheme == "http" || scheme == "ws")) {
        std::cerr << hostName << ": the URL is " << scheme << "://, but secure is on, so TLS was used: for a "
                  << "server without TLS pass --insecure (secure off)\n";
    }
}

// Presents `screen` (its customization and delegate already set) full screen in a headless phone,
// records its pictures into `out` (names starting with `prefix`), runs the session until `delegate`
// has the outcome or the time limit passes, dismisses the screen and prints the outcome, the case log
// and the pictures. Returns the exit status: 0 only on success. Main queue.
inline int presentAndRun(std::shared_ptr<platform::ViewController> screen, const OutcomeRecorder& delegate,
                         const SessionOptions& options, const std::string& out, const std::string& prefix,
                         const std::optional<std::string>& caseLog, const std::string& hostName,
                         const std::string& servicePath) {
    auto window = std::make_shared<platform::Window>(platform::Size{390, 844});
    ScreenRecorder recorder(window, out, prefix);
    window->present(screen);
    reportInterfaceIssues(*screen, hostName);
    // The turns that present the screen (its appearance, the first layout and drawing) run first, so
    // the first picture is the screen's first look.
    platform::MainLoop::runUntilIdle();
    recorder.start();

    const bool finished = runSession(
        *window, options, [&] { return delegate.outcome.has_value(); }, recorder);
    recorder.sample(true);
    recorder.stop();
    // The host dismisses the screen; the session's teardown (a last acknowledgement, the log upload)
    // runs on for a moment.
    window->dismiss();
    screen.reset();
    runFor(1.0);

    const std::string outcome =
        finished ? *delegate.outcome : "none (no outcome within " + host::formatSeconds(options.timeLimit) + " s)";
    std::cout << "outcome: " << outcome << std::endl;
    for (const auto& line : delegate.details) std::cout << "  " << line << "\n";
    if (delegate.connectionError) explainConnectionError(options, servicePath, hostName);
    bool written = true;
    if (caseLog) {
        std::error_code ec;
        if (std::filesystem::file_size(*caseLog, ec) > 0 && !ec) {
            std::cout << "case log: " << *caseLog << "\n";
        } else {
            std::cerr << hostName << ": the case log " << *caseLog << " was not written\n";
            written = false;
        }
    }
    written = reportPictures(recorder, out, outcome, hostName) && written;
    platform::CaptureDevice::removeAllDevices();
    return finished && delegate.succeeded && written ? 0 : 1;
}

}  // namespace host
