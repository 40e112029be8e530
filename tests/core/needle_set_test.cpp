/*
 * Checks NeedleSet, which tells whether any of a fixed list of words occurs in a text, first
 * against std::string::find on mixed texts and then on 500 words with a common beginning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/needle_set.hpp"

namespace tarvik::core {
namespace {

// The one-pass search must agree with searching word after word, wherever the words sit in the text.
TEST(NeedleSet, AgreesWithPlainSearch) {
    const std::vector<std::string_view> words = {"fn ", "напиши", "a", "->", "```rust", "use serde", "x"};
    const NeedleSet set(words);
    // Near misses matter most here: words cut one character short, a capital letter that must not
    // match, and "напиш\xD0", which ends halfway through the last letter's two bytes.
    const std::vector<std::string> texts = {"",         "f",      "fn",        "fn ",       "the fn x",
                                            "Напиши",   "напиши", "написать",  "```rus",    "```rust",
                                            "b -> c",   "-",      "use serd",  "use serde", "zzzz zzzz",
                                            "\xFF\xFE", "...a",   "напиш\xD0", "x"};
    for (const std::string& text : texts) {
        bool expected = false;
        for (std::string_view w : words) {
            expected = expected || text.find(w) != std::string::npos;
        }
        EXPECT_EQ(set.found_in(text), expected) << text;
    }
}

TEST(NeedleSet, ManyWordsSharingPrefixes) {
    std::vector<std::string> storage;
    for (int i = 0; i < 500; ++i) {
        storage.push_back("key" + std::to_string(i) + ";");
    }
    // The views point into storage, so they are taken after it has stopped growing.
    const std::vector<std::string_view> words(storage.begin(), storage.end());
    const NeedleSet set(words);
    EXPECT_TRUE(set.found_in("prefix key499; suffix"));
    EXPECT_TRUE(set.found_in("key0;"));
    // The words end at key499; so key500; shares a prefix with key50; but matches nothing.
    EXPECT_FALSE(set.found_in("key500; key-1; ke"));
    EXPECT_FALSE(NeedleSet(std::vector<std::string_view>{}).found_in("anything"));
}

}  // namespace
}  // namespace tarvik::core
