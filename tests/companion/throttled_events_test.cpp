// "companion-updated" under a flood of refusals: folded into at most one
// event per interval, the last one carrying the state as it ended.

#include "companion/internal/throttled_events.h"
#include "companion/session_fixture.h"

namespace larkpin::companion {
namespace {

using testing::SessionFixture;

constexpr auto kInterval = std::chrono::milliseconds(200);

std::string rejected_count_field(std::uint64_t count) { return "\"rejectedEvents\":" + std::to_string(count) + ","; }

TEST(ThrottledCompanionEvents, ABurstGivesOneEventAtOnceAndOneWithTheLastStateAfterTheInterval) {
  fakes::MemoryCredentialStore store;
  auto manager = *CompanionManager::create(store);
  testing::RecordingEvents recorded;
  boost::asio::io_context io;
  // Long enough that the whole burst falls inside it on a loaded machine.
  internal::ThrottledCompanionEvents updates(io, *manager, recorded, std::chrono::milliseconds(500));

  for (int k = 1; k <= 1000; ++k) manager->reject_event(updates, "refusal " + std::to_string(k));
  ASSERT_EQ(recorded.count(), 1u) << "the first change goes out at once";
  EXPECT_NE(recorded.payloads()[0].find(rejected_count_field(1)), std::string::npos);
  io.run();  // until the held event is out
  auto payloads = recorded.payloads();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_NE(payloads[1].find(rejected_count_field(1000)), std::string::npos) << payloads[1];
  EXPECT_NE(payloads[1].find(R"("lastError":"refusal 1000")"), std::string::npos) << payloads[1];

  // Within the next interval a change is held again; stopping sends it on.
  manager->reject_event(updates, "late");
  EXPECT_EQ(recorded.count(), 2u);
  updates.flush();
  ASSERT_EQ(recorded.count(), 3u);
  EXPECT_NE(recorded.payloads()[2].find(R"("lastError":"late")"), std::string::npos);
  io.restart();
  io.run();
  EXPECT_EQ(recorded.count(), 3u) << "nothing is sent twice";
}

using CompanionUpdateFlood = SessionFixture;

TEST_F(CompanionUpdateFlood, ManyRefusedHandshakesGiveFewEventsAndTheLastCarriesTheCount) {
  CompanionListenerOptions options;
  options.update_interval = kInterval;
  start(options);
  const std::size_t before = events->count();
  constexpr std::uint64_t kFlood = 300;
  auto began = std::chrono::steady_clock::now();
  for (std::uint64_t k = 0; k < kFlood; ++k) {
    ASSERT_EQ(testing::upgrade_request(port, std::string("https://forged.example")).status, 403u);
  }
  auto flood_took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(eventually([&](const CompanionSnapshot& s) { return s.rejected_events == kFlood; }));

  // The change still held goes out one interval after the last refusal.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until &&
         events->payloads().back().find(rejected_count_field(kFlood)) == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto payloads = events->payloads();
  EXPECT_NE(payloads.back().find(rejected_count_field(kFlood)), std::string::npos) << payloads.back();
  const std::size_t emitted = payloads.size() - before;
  EXPECT_LE(emitted, static_cast<std::size_t>(flood_took / kInterval) + 3) << "events for " << kFlood << " refusals";
}

}  // namespace
}  // namespace larkpin::companion
