#include "ofxXmlSettings.h"

#include "ofFileUtils.h"
#include "ofLog.h"

#include "CommaLocale.h"
#include "../support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class CapturingChannel : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        if (level == OF_LOG_ERROR && module == "ofxXmlSettings") {
            errors.push_back(message);
        }
    }
    std::vector<std::string> errors;
};

class WarningChannel : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string&, const std::string& message) override {
        if (level == OF_LOG_WARNING) {
            warnings.push_back(message);
        }
    }
    std::vector<std::string> warnings;
};

class XmlSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data_.ok());
        channel_ = std::make_shared<CapturingChannel>();
        ofSetLoggerChannel(channel_);
    }
    void TearDown() override {
        ofSetLoggerChannel(nullptr);
    }

    fs::path file(const std::string& name) const { return fs::path(dir_) / name; }
    void write(const std::string& name, const std::string& content) { data_.write(name, content); }
    std::string read(const std::string& name) { return data_.read(name); }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempDataFolder data_{"xmltest"};
    const std::string dir_ = data_.path().string();
    std::shared_ptr<CapturingChannel> channel_;
};

// The settings file's own shape: values by path, then lists built level by level.
void writeSettingsShape(ofxXmlSettings& xml) {
    xml.clear();
    xml.setValue("settings:outputrate", 250);
    xml.setValue("settings:delayms", static_cast<double>(0.1f));
    EXPECT_EQ(xml.addTag("mirva2"), 0);
    ASSERT_TRUE(xml.pushTag("mirva2"));
    for (const char* ip : {"10.0.0.2:60608", ""}) {
        const int index = xml.addTag("node");
        ASSERT_TRUE(xml.pushTag("node", index));
        xml.setValue("ip", std::string(ip));
        xml.popTag();
    }
    EXPECT_EQ(xml.popTag(), 0);
    xml.addTag("cameras");
    ASSERT_TRUE(xml.pushTag("cameras"));
    const int camera = xml.addTag("camera");
    ASSERT_TRUE(xml.pushTag("camera", camera));
    xml.setValue("name", "A <&> \"cam\" \xC3\xA4");
    xml.setValue("focus", -3);
    xml.popTag();
    xml.popTag();
    xml.setValue("settings:ipAddress", "192.168.1.20");
}

TEST_F(XmlSettingsTest, SettingsShapeRoundTripsThroughTheFile) {
    {
        ofxXmlSettings xml;
        writeSettingsShape(xml);
        ASSERT_TRUE(xml.saveFile("settings.xml"));
    }
    const std::string text = read("settings.xml");
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
    EXPECT_NE(text.find("<delayms>0.100000001</delayms>"), std::string::npos) << text;
    // ipAddress lands in the existing settings, after delayms; settings stays first.
    const auto rate = text.find("<outputrate>");
    const auto delay = text.find("<delayms>");
    const auto ip = text.find("<ipAddress>");
    const auto mirva = text.find("<mirva2>");
    EXPECT_LT(rate, delay);
    EXPECT_LT(delay, ip);
    EXPECT_LT(ip, mirva);
    EXPECT_EQ(text.find("<settings>", text.find("<settings>") + 1), std::string::npos);

    ofxXmlSettings xml;
    ASSERT_TRUE(xml.loadFile("settings.xml"));
    EXPECT_EQ(xml.getValue("settings:outputrate", 500), 250);
    EXPECT_EQ(static_cast<float>(xml.getValue("settings:delayms", 0.0)), 0.1f);
    EXPECT_EQ(xml.getValue("settings:ipAddress", "127.0.0.1"), "192.168.1.20");

    ASSERT_TRUE(xml.pushTag("mirva2"));
    ASSERT_EQ(xml.getNumTags("node"), 2);
    ASSERT_TRUE(xml.pushTag("node", 0));
    EXPECT_EQ(xml.getValue("ip", ""), "10.0.0.2:60608");
    EXPECT_EQ(xml.popTag(), 1);
    ASSERT_TRUE(xml.pushTag("node", 1));
    EXPECT_EQ(xml.getValue("ip", "none"), "none");  // an empty text reads as absent
    xml.popTag();
    EXPECT_FALSE(xml.pushTag("node", 2));
    EXPECT_EQ(xml.popTag(), 0);

    ASSERT_TRUE(xml.pushTag("cameras"));
    ASSERT_TRUE(xml.pushTag("camera"));
    EXPECT_EQ(xml.getValue("name", "camera"), "A <&> \"cam\" \xC3\xA4");
    EXPECT_EQ(xml.getValue("focus", 0), -3);
    EXPECT_EQ(xml.getValue("iris", 7), 7);
}

TEST_F(XmlSettingsTest, DoublesAreWrittenFixedWithNineDecimals) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{0.0, "0.000000000"}, Case{0.25, "0.250000000"},
                          Case{static_cast<double>(0.1f), "0.100000001"}, Case{-1.5, "-1.500000000"},
                          Case{1234567.0, "1234567.000000000"}}) {
        ofxXmlSettings xml;
        xml.setValue("d", c.value);
        EXPECT_EQ(xml.getValue("d", ""), c.text);
        xml.addValue("d", c.value);
        EXPECT_EQ(xml.getValue("d", "", 1), c.text);
    }
}

TEST_F(XmlSettingsTest, TypedReadsFollowTheTextOrTheDefault) {
    write("settings.xml",
          "<settings><rate>12abc</rate><word>abc</word><empty></empty><blank>   </blank>"
          "<spaced>  two  blanks\n  and a  line  </spaced><real> 2.5e-1 </real><inner><x>1</x></inner>"
          "</settings>");
    ofxXmlSettings xml;
    ASSERT_TRUE(xml.loadFile("settings.xml"));
    EXPECT_EQ(xml.getValue("settings:rate", 500), 12);
    EXPECT_EQ(xml.getValue("settings:word", 500), 0);        // text without a number
    EXPECT_EQ(xml.getValue("settings:word", 1.5), 0.0);
    EXPECT_EQ(xml.getValue("settings:empty", 500), 500);     // no text: the default
    EXPECT_EQ(xml.getValue("settings:blank", "d"), "d");     // only white space: absent
    EXPECT_EQ(xml.getValue("settings:spaced", ""), "two blanks and a line");
    EXPECT_DOUBLE_EQ(xml.getValue("settings:real", 0.0), 0.25);
    EXPECT_EQ(xml.getValue("settings:missing", 500), 500);
    EXPECT_EQ(xml.getValue("nothere:rate", 500), 500);
    EXPECT_EQ(xml.getValue("settings:inner", "d"), "d");     // holds elements, no text
    EXPECT_EQ(xml.getValue("settings:inner:x", 0), 1);
    EXPECT_EQ(xml.getValue("", "d"), "d");
    EXPECT_EQ(xml.getValue("settings:", "d"), "d");
}

TEST_F(XmlSettingsTest, SeveralTopLevelElementsAndTheFirstOfANameCounts) {
    write("settings.xml",
          "<settings><outputrate>100</outputrate></settings>\n<mirva2/>\n"
          "<settings><outputrate>200</outputrate><delayms>0.5</delayms></settings>\n"
          "<cameras><camera><name>a</name></camera><camera><name>b</name></camera></cameras>");
    ofxXmlSettings xml;
    ASSERT_TRUE(xml.loadFile("settings.xml"));
    EXPECT_EQ(xml.getNumTags("settings"), 2);
    EXPECT_EQ(xml.getValue("settings:outputrate", 0), 100);
    EXPECT_EQ(xml.getValue("settings:delayms", 0.0), 0.0);  // only in the second settings
    EXPECT_EQ(xml.getValue("settings:outputrate", 0, 1), 200);
    EXPECT_EQ(xml.getNumTags("cameras:camera"), 2);
    EXPECT_EQ(xml.getNumTags("mirva2:node"), 0);
    ASSERT_TRUE(xml.pushTag("cameras"));
    ASSERT_TRUE(xml.pushTag("camera", 1));
    EXPECT_EQ(xml.getValue("name", ""), "b");
}

TEST_F(XmlSettingsTest, SetValueCreatesWhatIsMissingAndOverwritesTheFirst) {
    ofxXmlSettings xml;
    EXPECT_EQ(xml.setValue("a:b:c", 1), 0);
    EXPECT_EQ(xml.setValue("a:b:c", 2), 0);
    EXPECT_EQ(xml.getNumTags("a"), 1);
    EXPECT_EQ(xml.getNumTags("a:b"), 1);
    EXPECT_EQ(xml.getValue("a:b:c", 0), 2);
    EXPECT_EQ(xml.setValue("", 3), -1);
    EXPECT_EQ(xml.setValue("a::c", 3), -1);
    EXPECT_EQ(xml.getNumTags("a"), 1);

    // A same-named sibling added later keeps its own text.
    EXPECT_EQ(xml.addValue("v", 10), 0);
    EXPECT_EQ(xml.addValue("v", 20), 1);
    EXPECT_EQ(xml.setValue("v", 11), 0);
    EXPECT_EQ(xml.setValue("v", 21, 1), 1);
    EXPECT_EQ(xml.setValue("v", 30, 5), 2);  // no such element: a new one at the end
    EXPECT_EQ(xml.getNumTags("v"), 3);
    EXPECT_EQ(xml.getValue("v", 0, 0), 11);
    EXPECT_EQ(xml.getValue("v", 0, 1), 21);
    EXPECT_EQ(xml.getValue("v", 0, 2), 30);
}

TEST_F(XmlSettingsTest, AddTagAndAddValueAppendAtTheCurrentLevel) {
    ofxXmlSettings xml;
    EXPECT_EQ(xml.addTag("encoders"), 0);
    ASSERT_TRUE(xml.pushTag("encoders"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(xml.addTag("encoder"), i);
        ASSERT_TRUE(xml.pushTag("encoder", i));
        xml.setValue("name", i == 0 ? std::string("None") : "dev" + std::to_string(i));
        xml.setValue("map", i * 2);
        xml.popTag();
    }
    EXPECT_EQ(xml.addValue("note", "x"), 0);
    EXPECT_EQ(xml.addTag("p:q"), 0);
    EXPECT_EQ(xml.addTag("p:q"), 1);  // a new p each time
    xml.popTag();
    EXPECT_EQ(xml.getNumTags("encoders:encoder"), 3);
    EXPECT_EQ(xml.getNumTags("encoders:p"), 2);
    EXPECT_EQ(xml.getValue("encoders:note", ""), "x");
    ASSERT_TRUE(xml.pushTag("encoders"));
    ASSERT_TRUE(xml.pushTag("encoder", 2));
    EXPECT_EQ(xml.getValue("name", ""), "dev2");
    EXPECT_EQ(xml.getValue("map", 0), 4);
}

// Same-named siblings are found by position from a list the document keeps once it has been
// asked for one: every way of appending must extend it in document order, while siblings of
// other names keep theirs.
TEST_F(XmlSettingsTest, IndexedAccessSeesElementsAppendedAfterwards) {
    ofxXmlSettings xml;
    xml.addValue("v", 0);
    xml.addValue("w", 100);
    xml.addValue("v", 1);
    ASSERT_EQ(xml.getNumTags("v"), 2);
    ASSERT_EQ(xml.getValue("v", -1, 1), 1);
    ASSERT_EQ(xml.getValue("w", -1, 0), 100);

    EXPECT_EQ(xml.addValue("v", 2), 2);
    EXPECT_EQ(xml.addTag("v"), 3);
    EXPECT_EQ(xml.setValue("v", 3, 3), 3);
    EXPECT_EQ(xml.setValue("v", 4, 9), 4);  // past the end: appended
    EXPECT_EQ(xml.addTag("v:x"), 5);
    EXPECT_EQ(xml.addValue("w", 101), 1);
    ASSERT_TRUE(xml.pushTag("v", 5));
    EXPECT_EQ(xml.addValue("x", 51), 1);
    EXPECT_EQ(xml.getValue("x", -1, 1), 51);
    xml.popTag();

    EXPECT_EQ(xml.getNumTags("v"), 6);
    EXPECT_EQ(xml.getNumTags("w"), 2);
    EXPECT_EQ(xml.getNumTags("v:x"), 0);  // the path reads inside the first v
    for (int i = 0; i < 5; ++i) EXPECT_EQ(xml.getValue("v", -1, i), i) << i;
    EXPECT_EQ(xml.getValue("w", -1, 1), 101);
    EXPECT_FALSE(xml.pushTag("v", 6));

    // The document itself holds them in that order.
    ASSERT_TRUE(xml.saveFile("settings.xml"));
    ofxXmlSettings back;
    ASSERT_TRUE(back.loadFile("settings.xml"));
    ASSERT_EQ(back.getNumTags("v"), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back.getValue("v", -1, i), i) << i;
    ASSERT_TRUE(back.pushTag("v", 5));
    EXPECT_EQ(back.getNumTags("x"), 2);
    EXPECT_EQ(back.getValue("x", -1, 1), 51);
}

// Whatever removes elements also drops what was known of their positions: a new element may
// take a freed one's address, and a stale list would lead to freed or wrong elements. Each way
// removes a list of three that was read by position; a list of two then takes its place. The
// list sits under a parent that outlives the removal, so what was known of it would still be
// found: the document itself for a clear at the top and a load, the "list" element otherwise.
TEST_F(XmlSettingsTest, IndexedAccessAfterElementsWentAway) {
    auto addList = [](ofxXmlSettings& xml, const std::vector<int>& values) {
        for (int value : values) {
            ASSERT_TRUE(xml.pushTag("item", xml.addTag("item")));
            xml.setValue("n", value);
            xml.popTag();
        }
    };
    auto readList = [](ofxXmlSettings& xml) {
        std::vector<int> values;
        const int count = xml.getNumTags("item");
        for (int i = 0; i < count; ++i) values.push_back(xml.getValue("item:n", -1, i));
        return values;
    };
    write("two.xml", "<item><n>10</n></item><item><n>20</n></item>");
    struct Case {
        const char* what;
        bool atTop;  // the list's parent: the document, or a "list" element at the top
        std::function<void(ofxXmlSettings&)> replace;
    };
    const std::vector<Case> cases = {
        {"clear at the top", true, [&](ofxXmlSettings& xml) {
             xml.clear();
             addList(xml, {10, 20});
         }},
        {"a load", true, [&](ofxXmlSettings& xml) { ASSERT_TRUE(xml.loadFile("two.xml")); }},
        {"clear inside the list", false, [&](ofxXmlSettings& xml) {
             xml.clear();
             addList(xml, {10, 20});
         }},
        {"a text written over the list", false, [&](ofxXmlSettings& xml) {
             xml.popTag();
             xml.setValue("list", "none");
             ASSERT_TRUE(xml.pushTag("list"));
             addList(xml, {10, 20});
         }},
    };
    for (const Case& c : cases) {
        ofxXmlSettings xml;
        if (!c.atTop) {
            xml.addTag("list");
            ASSERT_TRUE(xml.pushTag("list"));
        }
        addList(xml, {1, 2, 3});
        ASSERT_EQ(readList(xml), (std::vector<int>{1, 2, 3})) << c.what;
        ASSERT_TRUE(xml.pushTag("item", 2));
        xml.popTag();

        c.replace(xml);
        EXPECT_EQ(readList(xml), (std::vector<int>{10, 20})) << c.what;
        EXPECT_FALSE(xml.pushTag("item", 2)) << c.what;
        addList(xml, {30});
        EXPECT_EQ(readList(xml), (std::vector<int>{10, 20, 30})) << c.what;
    }
}

// tagExists tells an element without text from a missing one, which getValue reads alike.
TEST_F(XmlSettingsTest, TagExistsWithOrWithoutText) {
    write("t.xml", "<a><name/><b>x</b><b></b></a>");
    ofxXmlSettings xml;
    ASSERT_TRUE(xml.loadFile("t.xml"));
    ASSERT_TRUE(xml.pushTag("a"));
    EXPECT_TRUE(xml.tagExists("name"));
    EXPECT_EQ(xml.getValue("name", std::string("default")), "default");
    EXPECT_TRUE(xml.tagExists("b", 1));
    EXPECT_FALSE(xml.tagExists("b", 2));
    EXPECT_FALSE(xml.tagExists("missing"));
    xml.popTag();
    EXPECT_TRUE(xml.tagExists("a:b"));
    EXPECT_FALSE(xml.tagExists("a:c"));
    EXPECT_FALSE(xml.tagExists(""));
    EXPECT_EQ(channel_->errors.size(), 0u);  // asking is no error
}

TEST_F(XmlSettingsTest, PushingAMissingTagFailsAndNamesIt) {
    ofxXmlSettings xml;
    xml.addTag("mirva2");
    EXPECT_FALSE(xml.pushTag("osc"));
    EXPECT_FALSE(xml.pushTag("mirva2", 1));
    EXPECT_FALSE(xml.pushTag("mirva2", -1));
    ASSERT_EQ(channel_->errors.size(), 3u);
    EXPECT_NE(channel_->errors[0].find("osc"), std::string::npos);
    // A failed push leaves the level where it was; popping at the top stays at the top.
    EXPECT_EQ(xml.popTag(), 0);
    EXPECT_EQ(xml.getNumTags("mirva2"), 1);
}

TEST_F(XmlSettingsTest, ClearEmptiesTheCurrentLevelOnly) {
    ofxXmlSettings xml;
    xml.setValue("settings:outputrate", 1);
    xml.setValue("cameras:camera:name", "a");
    ASSERT_TRUE(xml.pushTag("cameras"));
    xml.clear();
    EXPECT_EQ(xml.getNumTags("camera"), 0);
    xml.popTag();
    EXPECT_EQ(xml.getNumTags("cameras"), 1);
    EXPECT_EQ(xml.getValue("settings:outputrate", 0), 1);
    xml.clear();
    EXPECT_EQ(xml.getNumTags("settings"), 0);
    EXPECT_EQ(xml.getNumTags("cameras"), 0);
}

TEST_F(XmlSettingsTest, LoadFailuresLeaveAnEmptyDocument) {
    write("empty.xml", "");
    write("blank.xml", " \n\t\n");
    write("broken.xml", "<settings><outputrate>5</outputrate>");
    write("garbage.xml", "not xml at all");
    fs::create_directory(file("folder.xml"));
    for (const char* name : {"missing.xml", "empty.xml", "blank.xml", "broken.xml", "garbage.xml", "folder.xml"}) {
        ofxXmlSettings xml;
        xml.setValue("settings:outputrate", 9);
        ASSERT_TRUE(xml.pushTag("settings"));
        EXPECT_FALSE(xml.loadFile(name)) << name;
        EXPECT_EQ(xml.popTag(), 0) << name;
        EXPECT_EQ(xml.getNumTags("settings"), 0) << name;
        EXPECT_EQ(xml.getValue("settings:outputrate", 500), 500) << name;
    }
}

TEST_F(XmlSettingsTest, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    write("settings.xml", std::string(20000, ' ') + "<old>1</old>");
    fs::permissions(file("settings.xml"), fs::perms(0640));
    ofxXmlSettings xml;
    writeSettingsShape(xml);
    ASSERT_TRUE(xml.saveFile("settings.xml"));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.xml"});
    EXPECT_EQ(fs::status(file("settings.xml")).permissions(), fs::perms(0640));

    ofxXmlSettings back;
    ASSERT_TRUE(back.loadFile("settings.xml"));
    EXPECT_EQ(back.getNumTags("old"), 0);
    EXPECT_EQ(back.getValue("settings:ipAddress", ""), "192.168.1.20");
    EXPECT_EQ(back.getNumTags("mirva2:node"), 2);
    EXPECT_EQ(back.getValue("cameras:camera:focus", 0), -3);
}

TEST_F(XmlSettingsTest, ASaveThatCannotFinishKeepsTheOldFile) {
    ofxXmlSettings old;
    old.setValue("settings:outputrate", 42);
    ASSERT_TRUE(old.saveFile("settings.xml"));
    const std::string before = read("settings.xml");

    ofxXmlSettings big;
    big.setValue("settings:outputrate", 7);
    for (int i = 0; i < 2000; ++i) {
        big.addValue("filler", "some text to make the document large");
    }
    // Files may not grow past 4 KiB: the write of the new document fails part way.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool savedOk = big.saveFile("settings.xml");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(savedOk);
    EXPECT_FALSE(channel_->errors.empty());
    EXPECT_EQ(read("settings.xml"), before);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.xml"});
}

TEST_F(XmlSettingsTest, SaveOntoAFolderFailsAndLeavesNoTemporaryFile) {
    fs::create_directory(file("settings.xml"));
    ofxXmlSettings xml;
    xml.setValue("settings:outputrate", 1);
    EXPECT_FALSE(xml.saveFile("settings.xml"));
    EXPECT_TRUE(fs::is_directory(file("settings.xml")));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.xml"});
}

TEST_F(XmlSettingsTest, NumbersIgnoreTheProcessLocale) {
    std::string probe;
    {
        CommaLocale comma;
        std::ostringstream out;
        out << 1000.5;
        probe = out.str();
        ofxXmlSettings xml;
        xml.setValue("settings:outputrate", 1000);
        xml.setValue("settings:delayms", 1234.25);
        xml.addValue("n", -20000);
        ASSERT_TRUE(xml.saveFile("settings.xml"));
        ASSERT_TRUE(xml.loadFile("settings.xml"));
        EXPECT_EQ(xml.getValue("settings:outputrate", 0), 1000);
        EXPECT_EQ(xml.getValue("settings:delayms", 0.0), 1234.25);
        EXPECT_EQ(xml.getValue("n", 0), -20000);
    }
    ASSERT_EQ(probe, "1.000,5");  // the locale was in force
    const std::string text = read("settings.xml");
    EXPECT_NE(text.find("<outputrate>1000</outputrate>"), std::string::npos) << text;
    EXPECT_NE(text.find("<delayms>1234.250000000</delayms>"), std::string::npos) << text;
    EXPECT_NE(text.find("<n>-20000</n>"), std::string::npos) << text;
}

// Whatever the bytes, a load ends with true or false and leaves a document that can be read,
// printed and freed. Deep nesting would exhaust the stack of TinyXML's recursive reader and
// printer (and take its reader time by the square of the depth); a UTF-8 lead byte at the
// very end would make it read past the text.
TEST_F(XmlSettingsTest, HostileFilesLoadSafely) {
    auto nested = [](int depth, const std::string& open, bool closed) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += open;
        if (closed) {
            for (int i = 0; i < depth; ++i) text += "</a>";
        }
        return text;
    };
    struct Case {
        const char* what;
        std::string content;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"deep", nested(200000, "<a>", true), false},
        {"deep and open", nested(200000, "<a>", false), false},
        {"deep inside settings", "<settings>" + nested(50000, "<a>", true) + "</settings>", false},
        {"just too deep", nested(257, "<a>", true), false},
        {"deep enough", nested(256, "<a >", true) + "<a/><a />", true},
        // Not the plain form: only TinyXML's reader can tell how deep these go.
        {"deep with attributes", nested(200000, "<a b=''>", true), false},
        {"too deep with a comment", "<!-- x -->" + nested(4000, "<a>", true), false},
        {"too deep and open with a comment", "<!-- x -->" + nested(8000, "<a>", false), false},
        {"deep enough with a comment", "<!-- x -->" + nested(256, "<a>", true), true},
        {"lead byte at the end", "<a>x\xF0", false},
        {"lead byte in a name", "<\xF0", false},
        {"lead byte in a comment", "<a><!--\xE0", false},
        {"lead byte in an attribute", "<a b=\"\xF0", false},
        {"NUL inside", std::string("<a>1</a>\0<b>", 13), true},
        {"CR line ends", "<a>\r\n x\r\r y </a>\r<b>2</b>", true},
    };
    auto channel = std::make_shared<WarningChannel>();
    ofSetLoggerChannel(channel);
    for (const Case& c : cases) {
        write("settings.xml", c.content);
        ofxXmlSettings xml;
        EXPECT_EQ(xml.loadFile("settings.xml"), c.loads) << c.what;
        EXPECT_EQ(xml.getNumTags("a") > 0, c.loads) << c.what;
        ASSERT_TRUE(xml.saveFile("copy.xml")) << c.what;
    }
    ofxXmlSettings xml;
    for (const Case* c : {&cases[0], &cases[6]}) {
        write("settings.xml", c->content);
        channel->warnings.clear();
        EXPECT_FALSE(xml.loadFile("settings.xml"));
        ASSERT_EQ(channel->warnings.size(), 1u) << c->what;
        EXPECT_NE(channel->warnings[0].find("nest deeper than 256 levels"), std::string::npos) << channel->warnings[0];
    }

    write("settings.xml", cases.back().content);
    ASSERT_TRUE(xml.loadFile("settings.xml"));
    EXPECT_EQ(xml.getValue("a", ""), "x y");
    EXPECT_EQ(xml.getValue("b", 0), 2);
}

// TinyXML reads texts as UTF-8: a stray lead byte swallows the "<" after it, which would
// make the whole file unreadable. Such a text is written with U+FFFD for the bad bytes.
TEST_F(XmlSettingsTest, TextsThatAreNotUtf8KeepTheFileReadable) {
    struct Case {
        std::string text;
        std::string back;
    };
    const std::vector<Case> cases = {
        {"\xE9", "\xEF\xBF\xBD"},
        {"serial\xC3", "serial\xEF\xBF\xBD"},
        {"a\xF0\x9F", "a\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xF0\x9F\x8E\xA5", "caf\xC3\xA9 \xF0\x9F\x8E\xA5"},
    };
    for (const Case& c : cases) {
        ofxXmlSettings xml;
        xml.setValue("encoders:encoder:name", c.text);
        xml.addValue("after", 1);
        EXPECT_EQ(xml.getValue("encoders:encoder:name", ""), c.back);
        ASSERT_TRUE(xml.saveFile("settings.xml"));
        ofxXmlSettings back;
        ASSERT_TRUE(back.loadFile("settings.xml")) << read("settings.xml");
        EXPECT_EQ(back.getValue("encoders:encoder:name", ""), c.back);
        EXPECT_EQ(back.getValue("after", 0), 1);
    }
}

// TinyXML's reader skips U+FEFF, U+FFFE and U+FFFF where it skips white space: a name that
// began with one came back without it, and one made of nothing else came back absent.
TEST_F(XmlSettingsTest, TextsThatBeginWithAByteOrderMarkComeBack) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<std::string> texts = {
        bom + "lens", bom, bom + bom + "x", "\xEF\xBF\xBE" "a", "\xEF\xBF\xBF", "a" + bom + "b" + bom,
        "&#xFEFF;" + bom,  // the text of a reference stays a text
    };
    for (const std::string& text : texts) {
        ofxXmlSettings xml;
        xml.setValue("encoders:encoder:name", text);
        ASSERT_TRUE(xml.saveFile("settings.xml"));
        ofxXmlSettings back;
        ASSERT_TRUE(back.loadFile("settings.xml")) << read("settings.xml");
        EXPECT_EQ(back.getValue("encoders:encoder:name", std::string("absent")), text) << read("settings.xml");
    }

    // Only texts are written so: an element name that holds one, loaded and saved, stays a name.
    write("settings.xml", "<t" + bom + ">x</t" + bom + "><!-- " + bom + " -->");
    ofxXmlSettings xml;
    ASSERT_TRUE(xml.loadFile("settings.xml"));
    ASSERT_TRUE(xml.saveFile("settings.xml"));
    EXPECT_EQ(read("settings.xml"), "<t" + bom + ">x</t" + bom + ">\n<!-- " + bom + " -->\n");
}

}  // namespace
