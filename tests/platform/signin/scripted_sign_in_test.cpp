/*
 * Checks the task type on its own, the scripted sign-in that ends tasks with queued outcomes, and
 * the QR code drawing. None of these tests needs a provider.
 */
#include <gtest/gtest.h>

#include "platform/signin/QrCode.hpp"
#include "platform/signin/ScriptedSignIn.hpp"

namespace pagepop::platform {
namespace {

using namespace std::chrono_literals;

TEST(SignInTaskTest, EndsOnceAndRunsContinuationsAddedBeforeAndAfter) {
    SignInTask task;
    int before = 0, after = 0;
    // Adds 1 for a cancelled task and 100 otherwise, so a total of 1 proves one run that already
    // saw the final state.
    task.continueWith([&](const SignInTask& t) { before += t.isCanceled() ? 1 : 100; });
    EXPECT_TRUE(task.cancel());
    // The first ending wins; a later one is refused and reports false.
    EXPECT_FALSE(task.succeed({"a@b.c", "A", ""}));
    task.continueWith([&](const SignInTask&) { ++after; });
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_THROW((void)task.result(), std::logic_error);
}

TEST(ScriptedSignInTest, EndsEachTaskWithTheScriptedOutcomeAndRecordsTheCalls) {
    ScriptedSignIn s;
    s.script(ScriptedSignIn::Outcome::succeed({"ada@example.org", "Ada", "token"}));
    s.script(ScriptedSignIn::Outcome::fault(SignInStatusCode::NetworkError, "offline"));
    auto first = s.signIn();
    ASSERT_TRUE(first->waitFor(5s));
    s.settle();
    EXPECT_EQ(first->result().email, "ada@example.org");
    auto second = s.signInSilently();
    ASSERT_TRUE(second->waitFor(5s));
    EXPECT_EQ(second->exception().innerFailures.at(0).message, "offline");
    // Both scripted outcomes are used up, so this third task stays open until the test cancels it.
    auto held = s.signIn();
    EXPECT_FALSE(held->isCompleted());
    ASSERT_EQ(s.calls().size(), 3u);
    EXPECT_TRUE(s.calls()[1].silent);
    held->cancel();
}

TEST(QrCodeTest, DrawsTheSymbolWithItsQuietZone) {
    const std::string url = "https://id.example.org/activate?user_code=WDJB-MJHT";
    const int modules = QrCode::modules(url);
    ASSERT_GE(modules, 21);
    auto t = QrCode::texture(url, 3);
    ASSERT_TRUE(t);
    // Four quiet modules on each side at 3 pixels a module: the smallest symbol, 21 modules, gives
    // (21 + 8) * 3 = 87 pixels.
    const int side = (modules + 8) * 3;
    EXPECT_EQ(t->width(), side);
    EXPECT_EQ(t->height(), side);
    // Quiet zone white; the top-left finder pattern's corner module black (texture rows run upward).
    EXPECT_EQ(t->getPixel(0, side - 1).r, 255);
    EXPECT_EQ(t->getPixel(4 * 3, side - 1 - 4 * 3).r, 0);
    EXPECT_EQ(t->getPixel(4 * 3 + 6 * 3, side - 1 - 4 * 3).r, 0);   // the finder is 7 modules wide
    EXPECT_EQ(t->getPixel(4 * 3 + 7 * 3, side - 1 - 4 * 3).r, 255);  // and its separator white
    EXPECT_FALSE(QrCode::texture(""));
    // 8000 bytes are more than the largest QR symbol can hold, so no texture comes back.
    EXPECT_FALSE(QrCode::texture(std::string(8000, 'x')));
}

}  // namespace
}  // namespace pagepop::platform
