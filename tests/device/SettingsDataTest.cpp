// The settings record built from the six replies of a settings read.
#include "device/SettingsData.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace vornix {
namespace {

FrameList replies(std::initializer_list<std::string> texts) {
    FrameList list;
    for (const auto& text : texts) list.push_back(makeFrameBuffer(text + "\n\r"));
    return list;
}

struct Case {
    const char* name;
    FrameList frames;
    std::optional<SettingsData> expected;
};

TEST(SettingsData, CreateFromResultsTable) {
    const SettingsData usual(250, 40, 3, 2, 80, 90);
    Case cases[] = {
        {"field order", replies({"c,250", "i,40", "r,3", "l,2", "s,80", "t,90"}), usual},
        {"any order", replies({"t,90", "s,80", "l,2", "r,3", "i,40", "c,250"}), usual},
        {"t missing, c twice", replies({"c,250", "i,40", "r,3", "l,2", "s,80", "c,251"}),
         std::nullopt},
        {"last numeric report wins",
         replies({"c,1", "i,40", "r,3", "l,2", "s,80", "t,90", "c,250", "c,abc"}), usual},
        {"other letters ignored", replies({"v,1332", "c,250", "i,40", "r,3", "l,2", "s,80", "t,90"}),
         usual},
        {"other letter in place of one", replies({"c,250", "i,40", "r,3", "x,2", "s,80", "t,90"}),
         std::nullopt},
        {"non-numeric content", replies({"c,250", "i,40", "r,3", "l,2", "s,abc", "t,90"}),
         std::nullopt},
        {"no content", replies({"c,250", "i,40", "r,3", "l,2", "s,", "t,90"}), std::nullopt},
        {"-1 counts as present: 65535",
         replies({"c,-1", "i,40", "r,3", "l,2", "s,80", "t,90"}),
         SettingsData(65535, 40, 3, 2, 80, 90)},
        {"numeric test: low 16 bits, trailing text ignored",
         replies({"c,70000", "i,12abc", "r, 3", "l,+2", "s,80", "t,90"}),
         SettingsData(4464, 12, 3, 2, 80, 90)},
        {"empty list", FrameList{}, std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsData::createFromResults(c.frames), c.expected);
        EXPECT_TRUE(c.frames.empty()) << "the list is consumed";
    }
}

TEST(SettingsData, EmptyFramesAreSkipped) {
    FrameList frames = replies({"c,250", "i,40", "r,3", "l,2", "s,80", "t,90"});
    frames.push_front(makeFrameBuffer());
    frames.push_back(nullptr);
    EXPECT_EQ(SettingsData::createFromResults(frames), SettingsData(250, 40, 3, 2, 80, 90));
}

}  // namespace
}  // namespace vornix
