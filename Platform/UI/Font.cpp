/*
 * Finds font faces through fontconfig and adds font files to it for the whole process. The
 * fontconfig calls here run under one mutex, and both lookup and registration obtain the
 * configuration from config(), which restores registered files after a replacement. A counter
 * rises when the set of files is changed or rebuilt, so that caches can tell they are stale. The
 * system font factories skip all this and name fixed faces.
 */
#include "Platform/UI/Font.h"

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

namespace platform {

namespace {

// A function-local static is built on first use, so this also works when called from another
// file's static initialiser.
std::mutex& fontconfigMutex() {
    static std::mutex m;
    return m;
}

// Atomic so that registrationGeneration() can read it without taking the mutex.
std::atomic<unsigned long> generation{0};

std::set<std::string>& registeredFiles() {
    static std::set<std::string> files;
    return files;
}

// The current configuration, with every registered file in it: fontconfig may replace its
// configuration when the system's font folders change, and the new one starts without them.
// Under fontconfigMutex().
FcConfig* config() {
    static FcConfig* last = nullptr;
    FcConfig* c = FcConfigGetCurrent();
    if (c != last) {
        for (const auto& path : registeredFiles()) {
            FcConfigAppFontAddFile(c, reinterpret_cast<const FcChar8*>(path.c_str()));
        }
        // The first configuration seen is not a change. Only a later replacement counts, since
        // font lists built from the old one are then out of date.
        if (last) generation.fetch_add(1);
        last = c;
    }
    return c;
}

std::string stringOf(FcPattern* p, const char* object) {
    FcChar8* s = nullptr;
    // The string belongs to the pattern, so it is copied out before the caller destroys that
    // pattern.
    if (FcPatternGetString(p, object, 0, &s) == FcResultMatch && s) return reinterpret_cast<const char*>(s);
    return {};
}

// The first face whose `object` equals `name`, as (family, PostScript name, weight, italic).
std::optional<Font> findBy(const char* object, const std::string& name, double size, auto make) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(name.c_str()));
    // FcFontList() returns only the properties listed here, so one that is read below must be
    // added here too.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* set = FcFontList(config(), pattern, objects);
    std::optional<Font> found;
    if (set && set->nfont > 0) {
        FcPattern* face = set->fonts[0];
        // These defaults stand when the face gives no usable value.
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(face, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(face, FC_SLANT, 0, &slant);
        // fontconfig has its own weight scale: its regular 80 becomes 400 and its bold 200 becomes
        // 700.
        int openType = static_cast<int>(std::lround(FcWeightToOpenTypeDouble(weight)));
        // Any slant other than roman counts as italic, so oblique faces do too.
        found = make(stringOf(face, FC_FAMILY), stringOf(face, FC_POSTSCRIPT_NAME), openType, slant != FC_SLANT_ROMAN,
                     size);
    }
    // Must come after make(), because face points into this set.
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

Font::Font(std::string family, std::string postScriptName, int weight, bool italic, double pointSize)
    : family_(std::move(family)),
      postScriptName_(std::move(postScriptName)),
      weight_(weight),
      italic_(italic),
      pointSize_(pointSize) {}

std::optional<Font> Font::named(const std::string& name, double pointSize) {
    if (name.empty()) return std::nullopt;
    std::lock_guard g(fontconfigMutex());
    // Font's constructor is private. A lambda written inside a member may call it, so findBy(), a
    // free function, receives it as an argument.
    auto make = [](std::string f, std::string ps, int w, bool i, double s) {
        return Font(std::move(f), std::move(ps), w, i, s);
    };
    // The most specific name goes first: a family name can match many faces, and findBy() takes
    // whichever is listed first.
    for (const char* object : {FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FAMILY}) {
        if (auto f = findBy(object, name, pointSize, make)) return f;
    }
    return std::nullopt;
}

Font Font::systemFont(double pointSize) { return Font("DejaVu Sans", "DejaVuSans", 400, false, pointSize); }

Font Font::boldSystemFont(double pointSize) { return Font("DejaVu Sans", "DejaVuSans-Bold", 700, false, pointSize); }

bool Font::registerFontFile(const std::string& path) {
    std::lock_guard g(fontconfigMutex());
    auto& registered = registeredFiles();
    if (registered.count(path)) return false;
    int count = 0;
    // Parses the file before the configuration is touched; null means it could not be read as a
    // font.
    FcPattern* probe = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
    if (!probe) return false;
    FcPatternDestroy(probe);
    // config() runs before the path is inserted, so a replacement noticed here restores the
    // earlier files and this call adds the new one once. A file that fails is not recorded and can
    // be tried again.
    if (!FcConfigAppFontAddFile(config(), reinterpret_cast<const FcChar8*>(path.c_str()))) return false;
    registered.insert(path);
    generation.fetch_add(1);
    return true;
}

unsigned long Font::registrationGeneration() { return generation.load(); }

// Keeps the resolved face, so no new lookup is made.
Font Font::withSize(double pointSize) const {
    Font f = *this;
    f.pointSize_ = pointSize;
    return f;
}

}  // namespace platform
