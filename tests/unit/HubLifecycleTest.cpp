#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../support/NetTestSupport.h"
#include "HubTestSupport.h"
#include "../support/TempDataFolder.h"
#include "ofUtils.h"

// The whole set-up with its threads, then destruction: every worker thread must be stopped
// and joined before the members it uses go (the sanitizer builds check it).
TEST(HubConcurrentLifecycle, SetUpRunsEveryThreadAndDestructionStopsThem) {
    REQUIRE_LOOPBACK_NAMESPACE();
    TempDataFolder data("hub-lifecycle");
    ASSERT_TRUE(data.ok());
    testing::internal::CaptureStdout();
    size_t released = 0;
    {
        TestHub t;
        t.hub.clock = &ofGetElapsedTimeMicros;
        t.addCamera("A");
        t.hub.setup();
        ASSERT_TRUE(t.hub.isThreadRunning());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (t.osc.count() < 20 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        released = t.osc.count();
        EXPECT_EQ(t.hub.sourceNames(), std::vector<std::string>{"None"});
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(released, 20u);
    // No companion program here: the link stays closed and the rest goes on.
    EXPECT_NE(out.find("CreateProcess failed (2)."), std::string::npos) << out;
}
