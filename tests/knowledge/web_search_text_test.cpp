// The text rules of the search cascade and the page parsers, without the network.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "fixture.hpp"
#include "knowledge/web_search_pages.hpp"

namespace tarvik::knowledge {
namespace {

using test::fixture;

// Pins the string rules and page parsers of the web search as tables of input and expected output,
// with no request sent. The small functions that clean a snippet, decode a result link, label a
// site and build a duplicate key are checked alone first. The HTML and JSON parsers follow, and
// their expected hits show decoded addresses and site labels inside whole WebSearchItem values.
// Parsing leaves duplicates in place, since dropping them is a separate call. Wikipedia answers
// take two calls in order: parse_opensearch, then apply_extracts on its hits.
TEST(CleanSnippet, CollapsesUnicodeWhiteSpaceAndCutsAt220CodePoints) {
    const std::string a220(220, 'a');
    // The letter takes two bytes in UTF-8, so 219 of them are 438 bytes. A limit counted in bytes
    // would cut this string near its middle, which tells the two ways of counting apart.
    const std::string ya219 = [] {
        std::string s;
        for (int i = 0; i < 219; ++i) {
            s += "я";
        }
        return s;
    }();
    // White space is collapsed and trimmed before the length is measured: 220 letters with two
    // spaces on both sides come back whole, without an ellipsis. The ellipsis is added after the
    // 220 kept characters, so a cut snippet is 221 code points long.
    const std::pair<std::string, std::string> cases[] = {
        {"  one\ttwo\n\nthree  ", "one two three"},
        {"nbsp\u00a0and\u2003em\u3000ideographic", "nbsp and em ideographic"},
        {"", ""},
        {" \t\n ", ""},
        {a220, a220},
        {a220 + "b", a220 + "\u2026"},
        {"  " + a220 + "  ", a220},
        // Counted in code points, not bytes; the 220th kept character may be the joining space.
        {ya219 + "я", ya219 + "я"},
        {ya219 + " я", ya219 + " \u2026"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(clean_snippet(input), expected) << input;
    }
}

TEST(DecodeResultLink, RedirectsProtocolRelativeAndPlainLinks) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.com%2Fa%3Fb%3D1&rut=abc&x=y",
         "https://example.com/a?b=1"},
        {"/l/?kh=-1&uddg=https%3a%2f%2fexample.com%2F", "https://example.com/"},
        {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fru.wikipedia.org%2Fwiki%2F%D0%AF",
         "https://ru.wikipedia.org/wiki/Я"},
        // '+' is not a space here, and a stray '%' stays.
        {"//x/?uddg=a+b%zz%4", "a+b%zz%4"},
        // Decoded bytes that are not UTF-8, or nothing at all, fall back to the link itself.
        {"//x.org/?uddg=%FF%FE", "https://x.org/?uddg=%FF%FE"},
        {"//x.org/?uddg=&a=1", "https://x.org/?uddg=&a=1"},
        {"//github.com/tokio-rs/tokio", "https://github.com/tokio-rs/tokio"},
        {"https://example.com/x", "https://example.com/x"},
        {"http://example.com/x", "http://example.com/x"},
        {"example.com", "https://example.com"},
        {"///", ""},
        {"", ""},
    };
    for (const auto& [href, expected] : cases) {
        EXPECT_EQ(decode_result_link(href), expected) << href;
    }
}

// The label depends on the host after its letter case, user name and port are set aside, and a
// missing scheme does no harm. In this table the source is "wikipedia" for Wikipedia hosts and
// "general" for the rest, including hosts that no rule knows, which are named "Web".
TEST(SiteLabel, RulesInOrder) {
    // Several rows guard against matching too loosely. box.com ends in the letters "x.com" but is
    // not X/Twitter, x.mdn.io is not mdn.io, and go.dev stays "Web" although pkg.go.dev has a
    // label.
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"https://habr.com/ru/articles/1/", "general", "Habr"},
        {"https://www.reddit.com/r/rust/", "general", "Reddit"},
        {"https://stackoverflow.com/q/1", "general", "StackOverflow"},
        {"https://github.com/a/b", "general", "GitHub"},
        {"https://gist.github.com/a", "general", "GitHub"},
        {"https://ru.wikipedia.org/wiki/X", "wikipedia", "Wikipedia"},
        {"https://EN.WIKIPEDIA.ORG/wiki/X", "wikipedia", "Wikipedia"},
        {"https://blog.rust-lang.org/x", "general", "Rust Blog"},
        {"https://pkg.go.dev/fmt", "general", "Go Blog"},
        {"https://go.dev/blog/x", "general", "Web"},
        {"https://blog.golang.org/x", "general", "Go Blog"},
        {"https://developer.mozilla.org/en-US/", "general", "MDN"},
        {"https://mdn.io/fetch", "general", "MDN"},
        {"https://x.mdn.io/fetch", "general", "Web"},
        {"https://news.ycombinator.com/item?id=1", "general", "Hacker News"},
        {"https://arxiv.org/abs/1", "general", "arXiv"},
        {"https://dev.to/a", "general", "DEV.to"},
        {"https://medium.com/@a", "general", "Medium"},
        {"https://www.youtube.com/watch?v=1", "general", "YouTube"},
        {"https://youtu.be/1", "general", "YouTube"},
        {"https://twitter.com/a", "general", "X/Twitter"},
        {"https://x.com/a", "general", "X/Twitter"},
        {"https://box.com/a", "general", "Web"},
        {"https://www.linkedin.com/in/a", "general", "LinkedIn"},
        {"https://docs.rs/tokio", "general", "docs.rs"},
        {"https://crates.io/crates/serde", "general", "crates.io"},
        {"https://www.npmjs.com/package/x", "general", "npm"},
        {"https://pypi.org/project/x", "general", "PyPI"},
        {"https://developer.arm.com/x", "general", "Arm Developer"},
        // The first rule wins, and only the host counts.
        {"https://habr.com/ru/github.com", "general", "Habr"},
        {"https://example.com/github.com/x", "general", "Web"},
        {"github.com/no/scheme", "general", "GitHub"},
        {"https://user@github.com:8443/x", "general", "GitHub"},
        {"", "general", "Web"},
    };
    for (const auto& [url, source, name] : cases) {
        const SiteLabel label = site_label(url);
        EXPECT_EQ(label.source, source) << url;
        EXPECT_EQ(label.site_name, name) << url;
    }
}

// The key is for comparison and is lower-cased throughout, path included, so /A and /a count as
// one page. The kept item still carries its address as it came in.
TEST(Deduplicate, KeepsTheFirstOfAddressesThatDifferOnlyInCaseTrackingOrFragment) {
    // The key is cut where a utm_ parameter begins, and what follows goes with it:
    // "?utm_source=x&b=1" loses b=1, while "?b=1&utm_source=x" keeps it. A '?' or '&' left hanging
    // at the end is dropped too, which is how "?&utm_x" becomes empty.
    const std::pair<std::string_view, std::string_view> keys[] = {
        {"HTTPS://Example.com/A", "https://example.com/a"},
        {"https://example.com/a?utm_source=x&b=1", "https://example.com/a"},
        {"https://example.com/a?b=1&utm_source=x", "https://example.com/a?b=1"},
        {"https://example.com/a#part", "https://example.com/a"},
        {"utm_only", ""},
        {"?&utm_x", ""},
    };
    for (const auto& [url, key] : keys) {
        EXPECT_EQ(dedup_key(url), key) << url;
    }

    const auto hit = [](std::string url) { return WebSearchItem{"t", std::move(url), "", "general", "Web"}; };
    const auto kept = deduplicate({hit("https://Example.com/a?utm_medium=1"), hit("https://example.com/a"),
                                   hit("https://example.com/a#x"), hit("https://example.com/b"),
                                   hit("utm_source=1"), hit("https://example.com/B")});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].url, "https://Example.com/a?utm_medium=1");  // unchanged
    EXPECT_EQ(kept[1].url, "https://example.com/b");
}

// Whole vectors are compared, so the order of the hits, their number and each field matter.
TEST(DdgPages, HtmlResultBlocks) {
    const auto hits = parse_ddg_html_page(fixture("ddg_html.html"), "duckduckgo.com");
    // The first and third hits would share one dedup_key, as would the two StackOverflow answers
    // that differ in their fragment. They are all expected here because the parser reports what
    // the page lists and leaves merging to deduplicate. The upper-case host also survives in the
    // address while still getting its label.
    const std::vector<WebSearchItem> expected = {
        {"Async Rust in 2024", "https://blog.rust-lang.org/2024/01/async.html",
         "An update on the async Rust work & its roadmap.", "general", "Rust Blog"},
        {"tokio-rs/tokio", "https://github.com/tokio-rs/tokio", "", "general", "GitHub"},
        {"Async Rust (again)", "https://BLOG.rust-lang.org/2024/01/async.html?utm_source=ddg&utm_medium=x",
         "", "general", "Rust Blog"},
        {"Асинхронность в Rust", "https://habr.com/ru/articles/770000/", "Разбираем async/await на примерах.",
         "general", "Habr"},
        {"How do I await?", "https://stackoverflow.com/q/100#top", "Question.", "general", "StackOverflow"},
        {"How do I await? (answers)", "https://stackoverflow.com/q/100#answers", "", "general",
         "StackOverflow"},
    };
    EXPECT_EQ(hits, expected);
}

// Markup inside a title joins its text the way a browser lays it out: inline elements add no space,
// cells and line breaks separate, and whitespace collapses.
TEST(DdgPages, TitlesReadAsTheyAreShown) {
    // Entities are decoded as well as tags removed: the decimal 8212 is U+2014, and the
    // hexadecimal 41 is the letter A.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Rust (<b>programming</b> language)", "Rust (programming language)"},
        {"<span>Tom</span>&amp;<i>Jerry</i>", "Tom&Jerry"},
        {"one<br>two", "one two"},
        {"<div>a</div><div>b</div>", "a b"},
        {"  many \n\t spaces  ", "many spaces"},
        {"&quot;quoted&quot; &#8212; &#x41;", "\"quoted\" \u2014 A"},
    };
    for (const auto& [markup, title] : cases) {
        // The smallest page that gives a hit here: a result block with a titled link and no
        // snippet. The adjacent literals join at compile time, and the view is turned into a
        // std::string because operator+ does not accept a string_view in C++ before C++26.
        const std::string page = R"(<div class="result"><h2 class="result__title"><a class="result__a" )"
                                 R"(href="https://example.com/x">)" +
                                 std::string(markup) + "</a></h2></div>";
        const auto hits = parse_ddg_html_page(page, "duckduckgo.com");
        // A fatal check, because reading hits[0] from an empty vector would be undefined
        // behaviour.
        ASSERT_EQ(hits.size(), 1u) << markup;
        EXPECT_EQ(hits[0].title, title) << markup;
    }
}

TEST(DdgPages, LiteResultLinksTakeTheFirstOtherCellOfTheirRow) {
    const auto hits = parse_ddg_lite_page(fixture("ddg_lite.html"), "duckduckgo.com");
    const std::vector<WebSearchItem> expected = {
        // The row's first cell is the number column: that is the cell the rule picks.
        {"An Introduction To Generics", "https://go.dev/blog/intro-generics", "1.", "general", "Web"},
        {"constraints package", "https://pkg.go.dev/golang.org/x/exp/constraints",
         "Package constraints defines useful constraints.", "general", "Go Blog"},
        {"Generics in practice", "https://www.reddit.com/r/golang/comments/generics/", "", "general",
         "Reddit"},
        {"HN thread", "https://news.ycombinator.com/item?id=1", "1.", "general", "Hacker News"},
    };
    EXPECT_EQ(hits, expected);
}

TEST(DdgPages, AnythingElseHasNoHits) {
    // Both parsers get every input, so each also meets markup meant for the other. The binary case
    // passes its length, 7, because a plain literal would end at the embedded NUL and lose "<div".
    // The last two have a link of the right class but no address in it, which is not enough for a
    // hit.
    const std::string inputs[] = {"",
                                  "plain text",
                                  "{\"json\":true}",
                                  std::string("\xff\xfe\0<div", 7),
                                  "<div class=\"result\"><a class=\"result__a\">",
                                  "<a class='result-link' href>x</a>"};
    for (const auto& input : inputs) {
        EXPECT_TRUE(parse_ddg_html_page(input, "duckduckgo.com").empty());
        const auto lite = parse_ddg_lite_page(input, "duckduckgo.com");
        EXPECT_TRUE(lite.empty()) << input;
    }
    // A link text with bytes that are not UTF-8 still comes out as UTF-8.
    const auto repaired =
        parse_ddg_lite_page("<a class=result-link href=https://e.org>b\xffx</a>", "duckduckgo.com");
    ASSERT_EQ(repaired.size(), 1u);
    // One bad byte becomes one U+FFFD, and the letters on either side stay. The markup also shows
    // that unquoted attribute values are accepted.
    EXPECT_EQ(repaired[0].title, "b\uFFFDx");
    // NUL bytes next to other replaced bytes once left a replacement character cut short.
    const std::string nul_page("<a class=result-link href=https://e.org>y\x11\x00\x00\xb0`\x00\x00Intro</a>",
                               57);
    const auto nul_hits = parse_ddg_lite_page(nul_page, "duckduckgo.com");
    ASSERT_EQ(nul_hits.size(), 1u);
    // Asks for valid UTF-8 rather than an exact title, so the number of replacement characters may
    // change without breaking this. The length 57 given above covers the whole literal with its
    // four NUL bytes; if the markup is edited, it must be counted again.
    EXPECT_TRUE(core::is_valid_utf8(nul_hits[0].title));
}

TEST(WikipediaAnswers, OpensearchEntriesAndExtracts) {
    // Not const, because apply_extracts fills in the snippets of these same hits further down.
    auto parsed = parse_opensearch(core::Json::parse(fixture("opensearch_en.json")));
    // Set because the first hit has no description yet. The second has one, so a single gap is
    // enough to ask for extracts.
    EXPECT_TRUE(parsed.needs_extracts);
    ASSERT_EQ(parsed.hits.size(), 2u);
    EXPECT_EQ(parsed.hits[0], (WebSearchItem{"Rust (programming language)",
                                             "https://en.wikipedia.org/wiki/Rust_(programming_language)", "",
                                             "wikipedia", "Wikipedia"}));
    EXPECT_EQ(parsed.hits[1].snippet, "Rust is an iron oxide.");

    // Fills the empty snippet of the first hit in place. It runs after parse_opensearch, whose
    // hits it completes.
    apply_extracts(parsed.hits, core::Json::parse(fixture("extracts_en.json")));
    EXPECT_EQ(parsed.hits[0].snippet,
              "Rust is a general-purpose programming language emphasizing performance, type safety, and "
              "concurrency.");
    EXPECT_EQ(parsed.hits[1].snippet, "Rust is an iron oxide.");  // a description is never replaced

    // Valid JSON of the wrong shape: an object instead of a list, missing columns, a number where
    // titles belong, titles that are not strings, and a string and an object in place of lists.
    // The parser must give no hits and must not throw, since an exception would fail the test.
    const std::string_view odd_shapes[] = {"{}", "[]", "[\"q\", 5]", "[\"q\", [1, null], [], []]",
                                           "[\"q\", [\"T\"], \"x\", {}]"};
    for (const auto shape : odd_shapes) {
        EXPECT_TRUE(parse_opensearch(core::Json::parse(shape)).hits.empty()) << shape;
    }
    // A title with a description noted as missing asks for extracts even when it has no address.
    EXPECT_TRUE(parse_opensearch(core::Json::parse(R"(["q", ["T"], [], []])")).needs_extracts);
}

// The abstract comes first and is named "DuckDuckGo" although its address is on Wikipedia, whereas
// topics are labelled by their host. Without a heading the abstract takes the query as its title.
TEST(InstantAnswer, AbstractThenTopicsFlattened) {
    const auto hits = parse_instant_answer(core::Json::parse(fixture("instant.json")), "rust lang");
    // A topic's title is its text up to the first full stop: "Cargo. The Rust package manager.
    // Builds crates." gives "Cargo". Text without one is used whole, and so is text that begins
    // with one, where cutting would leave an empty title.
    const std::vector<WebSearchItem> expected = {
        {"rust lang", "https://en.wikipedia.org/wiki/Rust_(programming_language)",
         "Rust is a multi-paradigm, general-purpose programming language.", "general", "DuckDuckGo"},
        {"Cargo", "https://duckduckgo.com/Cargo_(package_manager)",
         "Cargo. The Rust package manager. Builds crates.", "general", "Web"},
        {"serde - Serialization framework", "https://crates.io/crates/serde",
         "serde - Serialization framework", "general", "crates.io"},
        {". starts with a full stop", "https://docs.rs/tokio", ". starts with a full stop", "general",
         "docs.rs"},
    };
    EXPECT_EQ(hits, expected);

    auto headed = core::Json::parse(fixture("instant.json"));
    // A heading, once present, replaces the query as the title of the abstract.
    headed["Heading"] = "Rust";
    EXPECT_EQ(parse_instant_answer(headed, "rust lang").front().title, "Rust");

    // With no full stop to cut at, the title is limited by length instead: 300 characters in, 120
    // out.
    const std::string long_text(300, 'x');
    const auto long_topic = parse_instant_answer(
        core::Json{
            {"RelatedTopics", core::Json::array({{{"Text", long_text}, {"FirstURL", "https://e.org"}}})}},
        "q");
    ASSERT_EQ(long_topic.size(), 1u);
    EXPECT_EQ(long_topic[0].title, std::string(120, 'x'));
    EXPECT_TRUE(parse_instant_answer(core::Json::array(), "q").empty());
    // An abstract needs an address to become a hit; text with an empty AbstractURL is dropped.
    EXPECT_TRUE(parse_instant_answer(core::Json{{"Abstract", "a"}, {"AbstractURL", ""}}, "q").empty());
}

}  // namespace
}  // namespace tarvik::knowledge
