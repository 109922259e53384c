// The settings record built from the six replies of a settings read.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "device/SettingsData.h"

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
        {"other letters ignored",
         replies({"v,1332", "c,250", "i,40", "r,3", "l,2", "s,80", "t,90"}), usual},
        {"other letter in place of one", replies({"c,250", "i,40", "r,3", "x,2", "s,80", "t,90"}),
         std::nullopt},
        {"non-numeric content", replies({"c,250", "i,40", "r,3", "l,2", "s,abc", "t,90"}),
         std::nullopt},
        {"no content", replies({"c,250", "i,40", "r,3", "l,2", "s,", "t,90"}), std::nullopt},
        {"65535 and leading zeros are plain numbers",
         replies({"c,65535", "i,0040", "r,3", "l,2", "s,80", "t,00"}),
         SettingsData(65535, 40, 3, 2, 80, 0)},
        {"a later plain number after a bad one",
         replies({"c,70000", "c,250", "i,40", "r,3", "l,2", "s,80", "t,90"}), usual},
        {"empty list", FrameList{}, std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsData::createFromResults(c.frames), c.expected);
        EXPECT_TRUE(c.frames.empty()) << "the list is consumed";
    }
}

// A setting's content is read by the numeric test (white space, a sign, anything after the
// digits ignored), but a number outside 0..65535 leaves the setting missing: never a wrapped
// value that a later save would write back.
TEST(SettingsData, ContentIsReadByTheNumericTestWithinRange) {
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {" 80", 80},
        {"+80", 80},
        {"80 ", 80},
        {"\t80", 80},
        {"12abc", 12},
        {"1.0", 1},
        {"-0", 0},
        {"65535", 65535},
        {"70000", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"99999999999", std::nullopt},
        {"abc", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [content, value] : cases) {
        SCOPED_TRACE(content);
        FrameList frames =
            replies({std::string("c,") + content, "i,40", "r,3", "l,2", "s,80", "t,90"});
        const auto settings = SettingsData::createFromResults(frames);
        ASSERT_EQ(settings.has_value(), value.has_value());
        if (value) {
            EXPECT_EQ(settings->getCurrThreshold(), *value);
        }
    }
}

// The record starts with all six missing: a read that lacks any one of them, whichever it is,
// is incomplete.
TEST(SettingsData, AnyOneOfTheSixMissingIsIncomplete) {
    const std::string all[] = {"c,250", "i,40", "r,3", "l,2", "s,80", "t,90"};
    for (std::size_t left = 0; left < std::size(all); ++left) {
        SCOPED_TRACE(all[left]);
        FrameList frames;
        for (std::size_t k = 0; k < std::size(all); ++k) {
            // The missing one's place taken by another of the six, so that six frames came.
            const std::string& text = k == left ? all[(k + 1) % std::size(all)] : all[k];
            frames.push_back(makeFrameBuffer(text + "\n\r"));
        }
        EXPECT_EQ(SettingsData::createFromResults(frames), std::nullopt);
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
