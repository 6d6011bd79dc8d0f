// The look at the saved adapter that the start takes before the hub's set-up: it reads one
// value, writes nothing and says nothing, whatever the file holds.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../support/TempDataFolder.h"
#include "LogCapture.h"
#include "NetworkAdapterSelector.h"
#include "ofApp.h"

namespace {

// Each case gets its own data folder, so no case's file is left for the next one to read.
TEST(SavedAdapterTest, OnlyTheSavedAddressIsReadAndNothingIsWritten) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: no file
        // This is what savedAdapterAddress must return: the cases with no file, or with no address
        // that can be read from it, expect an empty string.
        const char* address;
    };
    const Case cases[] = {
        {"a saved adapter",
         "<settings><outputrate>100</outputrate><delayms>0</delayms><ipAddress>127.0.0.2</ipAddress></settings>"
         "<cameras><camera><name>A</name><focus>1</focus><iris>0</iris><zoom>0</zoom></camera></cameras>",
         "127.0.0.2"},
        {"a first start's file", "<settings><ipAddress>0.0.0.0</ipAddress></settings>", "0.0.0.0"},
        {"no address", "<settings><outputrate>100</outputrate></settings>", ""},
        {"no file", nullptr, ""},
        {"an empty file", "", ""},
        {"a file cut short", "<settings><ipAddress>127.0.0.2</ipAdd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDataFolder data("saved-adapter");
        ASSERT_TRUE(data.ok());
        if (c.file != nullptr) data.write("settings.xml", c.file);
        // The capture is made after the file is written, so it holds only what the read itself
        // logs.
        LogCapture log;
        EXPECT_EQ(ofApp::savedAdapterAddress(), c.address);
        // The streamed message runs only when the check fails, so front() is only called on a list
        // that is not empty.
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
        if (c.file != nullptr) {
            // A byte-for-byte match shows the read did not rewrite or reformat the file.
            EXPECT_EQ(data.read("settings.xml"), c.file);
        } else {
            EXPECT_FALSE(std::filesystem::exists(data.path() / "settings.xml"));
        }
        // The full load keeps an unloadable file as settings.xml.bad; this look leaves no such
        // copy, even for the empty and cut-short files.
        EXPECT_FALSE(std::filesystem::exists(data.path() / "settings.xml.bad"));
    }
}

// File and list together, as the start uses them: a host with a second address.
TEST(SavedAdapterTest, TheFileAndTheStartsListDecideTheInterface) {
    struct Case {
        const char* saved;
        std::string interface;
    };
    const Case cases[] = {{"127.0.0.2", "127.0.0.2"}, {"127.0.0.3", "0.0.0.0"}, {"127.0.0.1", "0.0.0.0"},
                          {"0.0.0.0", "0.0.0.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        TempDataFolder data("saved-adapter");
        ASSERT_TRUE(data.ok());
        data.write("settings.xml", std::string("<settings><ipAddress>") + c.saved + "</ipAddress></settings>");
        testing::internal::CaptureStdout();
        // The lambda stands in for the host look-up, so the outcome does not depend on this
        // machine's interfaces.
        NetworkAdapterSelector selector([] {
            NetworkAdapterSelector::HostLookup lookup;
            lookup.hostName = "stage-two";
            lookup.addresses = {"127.0.0.2"};
            return lookup;
        });
        testing::internal::GetCapturedStdout();
        selector.takeSavedAtStart(ofApp::savedAdapterAddress());
        EXPECT_EQ(selector.selectedIP.get(), c.interface);
    }
}

}  // namespace
