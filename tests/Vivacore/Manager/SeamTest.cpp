// Who may construct an engine: make() a working one, a derived test double one without client or camera.
#include <gtest/gtest.h>

#include <type_traits>

#include "tests/Vivacore/Manager/EngineFixture.h"

namespace vivacore::test {
namespace {

// Outside code cannot reach the working constructor by passing braces for its key.
template <class... Args>
concept constructibleWithBracedKey = requires(Args... args) {
    MVLivenessManager({}, args...);
};
static_assert(!constructibleWithBracedKey<const MVLivenessConnectionParams&, MVLivenessManager::SocketManagerFactory>);
static_assert(!std::is_constructible_v<MVLivenessManager, const MVLivenessConnectionParams&>);

class FakeEngine : public MVLivenessManager {
  public:
    explicit FakeEngine(const MVLivenessConnectionParams& params) : MVLivenessManager(params) {}
    void start() override { ++starts; }
    void cancel() override { ++cancels; }
    int starts = 0;
    int cancels = 0;
};

TEST_F(EngineTest, ADerivedDoubleReplacesTheScreensCallsAndHasNoClient) {
    auto fake = std::make_shared<FakeEngine>(makeParams());
    std::shared_ptr<MVLivenessManager> asEngine = fake;
    asEngine->setDelegate(delegate);
    asEngine->start();
    asEngine->cancel();
    EXPECT_EQ(fake->starts, 1);
    EXPECT_EQ(fake->cancels, 1);
    EXPECT_FALSE(fake->cookies());
    // Not overridden: without a client the base reports its one connection exception.
    asEngine->reportFailure("x");
    EXPECT_EQ(calls(), std::vector<std::string>{"exception connection"});
    asEngine->stopSession();
}

}  // namespace
}  // namespace vivacore::test
