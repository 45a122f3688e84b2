/*
 * Checks how notifications reach their observers, what the shared application object remembers,
 * and where a bundle looks for its resources. The notification center, the application and the
 * bundle overrides are shared by the whole process, so the tests take their observers and folders
 * away again. The observer tests register an object, post by name and compare a counter before and
 * after removal. The bundle tests build a temporary folder and compare the paths found with it.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/App/Application.h"
#include "Platform/App/Bundle.h"
#include "Platform/App/NotificationCenter.h"

using namespace platform;

// Each handler counts its own notification: one resignActive and one terminate leave a and b at 1,
// which also shows that neither hears the other's name.
TEST(NotificationCenter, DeliversToLiveObserversOnlyAndRemoves) {
    auto& center = NotificationCenter::defaultCenter();
    int a = 0, b = 0;
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    center.addObserver(first, Application::willResignActiveNotification, [&](const Notification& n) {
        EXPECT_EQ(n.name, Application::willResignActiveNotification);
        ++a;
    });
    center.addObserver(second, Application::willTerminateNotification, [&](const Notification&) { ++b; });
    Application::shared().resignActive();
    Application::shared().terminate();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);

    second.reset();  // held weakly: gone observers hear nothing
    Application::shared().terminate();
    EXPECT_EQ(b, 1);

    // Removal goes by the object's address, and without a name it needs no mention of which
    // notification was observed. The handler refers to locals of this test, so it must not stay
    // registered.
    center.removeObserver(first.get());
    Application::shared().resignActive();
    EXPECT_EQ(a, 1);
}

TEST(NotificationCenter, ObserverMayRemoveItselfWhileHandling) {
    auto& center = NotificationCenter::defaultCenter();
    auto self = std::make_shared<int>(0);
    int calls = 0;
    // Capturing by reference keeps the handler from holding a shared_ptr to its own observer,
    // which would keep that observer alive.
    center.addObserver(self, "selfRemoving", [&](const Notification&) {
        ++calls;
        // This removes the registration while post is still delivering to it. The first post
        // brings calls to 1 and the second finds no observer.
        center.removeObserver(self.get());
    });
    center.post("selfRemoving");
    center.post("selfRemoving");
    EXPECT_EQ(calls, 1);
}

TEST(Application, DocumentsDirectoryAndIdleTimer) {
    Application::shared().setDocumentsDirectory("/tmp/docs-test");
    EXPECT_EQ(Application::shared().documentsDirectory(), "/tmp/docs-test");
    Application::shared().setDocumentsDirectory("");
    EXPECT_NE(Application::shared().documentsDirectory(), "");
    Application::shared().setIdleTimerDisabled(true);
    EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
    // The flag lives in the shared object, so it is put back for the tests that follow.
    Application::shared().setIdleTimerDisabled(false);
}

TEST(Bundle, FindsResourcesNextToTheLibraryOrInAnOverride) {
    // The build copies each deliverable's resources to "<name>.bundle" beside its library.
    const Bundle real = Bundle::forLibrary("platform", reinterpret_cast<const void*>(&Bundle::forLibrary));
    EXPECT_EQ(std::filesystem::path(real.path()).filename(), "platform.bundle");

    const auto dir = std::filesystem::temp_directory_path() / "bundle-test";
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the four bytes are on disk
    // before the bundle reads them.
    std::ofstream(dir / "mv_v_sound.wav") << "RIFF";
    Bundle::overridePath("Demo", dir.string());
    // The override supplies the folder, so no address inside a library is needed to find it.
    const Bundle bundle = Bundle::forLibrary("Demo", nullptr);
    EXPECT_EQ(bundle.pathForResource("mv_v_sound", "wav"), (dir / "mv_v_sound.wav").string());
    EXPECT_EQ(bundle.contentsOfResource("mv_v_sound", "wav"), "RIFF");
    EXPECT_EQ(bundle.pathForResource("missing", "wav"), std::nullopt);
    Bundle::overridePath("Demo", "");
    std::filesystem::remove_all(dir);
}

TEST(Bundle, LibraryReachedThroughASymlinkFindsItsBundleBesideTheRealFile) {
    // A host's lib folder that holds only a link to the installed library, as a system folder linking
    // into /opt does.
    const auto real = std::filesystem::canonical(std::filesystem::path(MV_BINARY_DIR) / "libMorvantaPlatform.so.1");
    const auto links = std::filesystem::temp_directory_path() / ("bundle-link-" + std::to_string(::getpid()));
    std::filesystem::create_directories(links);
    std::filesystem::create_symlink(real, links / "libMorvantaPlatform.so.1");

    void* library = ::dlopen((links / "libMorvantaPlatform.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // dlsym knows functions by their mangled names, so this string must change if the function's
    // namespace, name or parameters do. The address serves only to tell which library it lies in.
    const void* anchor = ::dlsym(library, "_ZN8platform9mainQueueEv");  // platform::mainQueue()
    ASSERT_NE(anchor, nullptr) << ::dlerror();
    // The bundle is expected in the folder of the real file, not in the temporary folder that
    // holds the link.
    EXPECT_EQ(Bundle::forLibrary("Demo", anchor).path(), (real.parent_path() / "Demo.bundle").string());
    ::dlclose(library);
    std::filesystem::remove_all(links);
}

namespace {
// As the first base, with a virtual table pointer and a counter of its own, it takes the start of
// the object and pushes Observed to a later address.
struct Counter {
    virtual ~Counter() = default;
    int count = 0;
};
// Observes through its second base, as a screen deriving from a helper and then a controller does.
struct Observed : std::enable_shared_from_this<Observed> {
    virtual ~Observed() = default;
};
struct TwoBases : Counter, Observed {
    void subscribe() {
        // weak_from_this comes from Observed, so the address registered is that of the second
        // base. It needs an object owned by a shared_ptr; otherwise the weak pointer is empty.
        NotificationCenter::defaultCenter().addObserver(weak_from_this(), "twoBases",
                                                        [this](const Notification&) { ++count; });
    }
    // Here this is the address of the whole object, which differs from the one registered.
    void unsubscribe() { NotificationCenter::defaultCenter().removeObserver(this); }
};
}  // namespace

TEST(NotificationCenter, RemovingByThisWorksWhateverBaseRegistered) {
    auto observer = std::make_shared<TwoBases>();
    // Checks the premise first: if both addresses were equal, the removals below would succeed
    // without proving anything.
    ASSERT_NE(static_cast<const void*>(static_cast<Observed*>(observer.get())),
              static_cast<const void*>(observer.get()))
        << "the registering base is not at the object's address";
    observer->subscribe();
    NotificationCenter::defaultCenter().post("twoBases");
    EXPECT_EQ(observer->count, 1);
    observer->unsubscribe();
    NotificationCenter::defaultCenter().post("twoBases");
    EXPECT_EQ(observer->count, 1);

    observer->subscribe();
    // The other direction: the pointer to the base, this time with the name, must find the
    // registration too. The count stays at 1 from the first post.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const Observed*>(observer.get()), "twoBases");
    NotificationCenter::defaultCenter().post("twoBases");
    EXPECT_EQ(observer->count, 1) << "the base pointer names the same observer";
}
