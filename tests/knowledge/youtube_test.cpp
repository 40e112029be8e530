// Channel resolution and the feed scan of `youtube_latest` against a loopback video site.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "knowledge/youtube.hpp"
#include "loopback_server.hpp"

namespace tarvik::knowledge {
namespace {

using test::fixture;
using test::LoopbackServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks how a query becomes a channel id and how that channel's feed becomes a list of videos,
// using a local server in place of the video site. Feed parsing and id shapes are tested first on
// plain strings. The resolution tests then register answers on a Site, start it, run a query and
// compare the requests the server saw, so the order of lookups is pinned as well as the result.
// The last tests run youtube_latest as a whole, including its error texts. This id is shared by
// them as the channel to be found.
const std::string kId = "UCabcdefghijklmnopqrstuv";  // "UC" + 22

// Entries hold just an id and a title, numbered from 0, which is enough for a video to be counted.
// The tests ask for 20 to go past the upper limit and for 2 to fall short of the requested number.
std::string feed_with(int entries) {
    std::string feed = "<feed><title>Many</title>";
    for (int i = 0; i < entries; ++i) {
        feed += "<entry><yt:videoId>v" + std::to_string(i) + "</yt:videoId><title>T" + std::to_string(i) +
                "</title></entry>";
    }
    return feed + "</feed>";
}

// A server together with endpoints that point at it. Tests register their answers before start(),
// and build a new Site when they need an empty request log.
struct Site {
    LoopbackServer server;
    YoutubeEndpoints endpoints;

    // The base address is read after the server has started. This also overwrites the endpoint
    // settings, so a test that wants another value must set it after this call.
    void start() {
        server.start();
        endpoints.web_base = server.base();
        endpoints.main_domain = "127.0.0.1";  // pasted loopback addresses count as the video site
        // The .invalid ending is reserved and never resolves, so the short domain cannot lead to a
        // real host.
        endpoints.short_domain = "short.invalid";
        endpoints.timeout = std::chrono::seconds(5);
    }
    std::vector<std::string> targets() const { return server.targets(); }
};

TEST(YoutubeFeed, EntriesWithMissingParts) {
    const auto videos = parse_feed(fixture("feed.xml"), "https://www.youtube.com");
    // Missing parts do not drop an entry: a missing date becomes an empty string and a missing
    // thumbnail stays nullopt. The last entry has no closing tag and still counts.
    const std::vector<YoutubeVideo> expected = {
        {"Fish & Chips", "https://www.youtube.com/watch?v=vid00000001", "Tom", "2024-05-01T10:00:00+00:00",
         "https://i1.ytimg.com/vi/vid00000001/hqdefault.jpg"},
        {"No videoId element", "https://www.youtube.com/watch?v=vid00000002", "Tom & Friends", "",
         "https://i2.ytimg.com/vi/vid00000002/hqdefault.jpg"},
        {"Last, unterminated entry", "https://www.youtube.com/watch?v=vid00000005", "Tom & Friends", "",
         std::nullopt},
    };
    EXPECT_EQ(videos, expected);
    // Compared as text, so the order of the keys is fixed too, and a missing thumbnail must appear
    // as null instead of being left out.
    EXPECT_EQ(to_json(videos[2]).dump(),
              R"({"title":"Last, unterminated entry","url":"https://www.youtube.com/watch?v=vid00000005",)"
              R"("channel":"Tom & Friends","published":"","thumbnail":null})");

    // An entry needs a video id, and a title outside an entry gives nothing. In the last case the
    // id element does not stand in for a yt:videoId that is present but empty.
    const std::string_view nothing[] = {
        "", "<entry>", "<entry><title>x</title></entry>", "<title>only</title>",
        "<entry><title>t</title><yt:videoId></yt:videoId><id>yt:video:v</id></entry>"};
    for (const auto text : nothing) {
        EXPECT_TRUE(parse_feed(text, "b").empty()) << text;
    }
    // Double-quoted attributes win over single-quoted ones; an unclosed quote gives no value.
    const auto quotes = parse_feed(
        "<entry><title>t</title><yt:videoId>v</yt:videoId><link href='x' href=\"https://y/watch?v=v\">"
        "<media:thumbnail url=\"unclosed</entry>",
        "b");
    ASSERT_EQ(quotes.size(), 1u);
    // The entry's own link is used as the address, in preference to one built from the base "b"
    // and the video id.
    EXPECT_EQ(quotes[0].url, "https://y/watch?v=v");
    EXPECT_EQ(quotes[0].thumbnail, std::nullopt);
}

// The endpoint is a loopback port where no server is expected, so a lookup that tried the network
// would not find these ids.
TEST(YoutubeResolution, IdentifierShapesNeedNoRequest) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {kId, kId},
        {"UC" + std::string(20, 'a'), "UC" + std::string(20, 'a')},
        {"https://www.youtube.com/channel/" + kId + "/videos", kId},
        {"youtube.com/channel/" + kId + "?view=0", kId},
    };
    for (const auto& [query, expected] : cases) {
        EXPECT_EQ(resolve_channel(query, YoutubeEndpoints{"http://127.0.0.1:1"}), expected) << query;
    }
    // Only the first /channel/ part is considered: its 21 characters after "UC" are one too few,
    // and the complete id later in the string is not tried. A bare id is held to a lower limit,
    // where 20 characters pass and 19 do not.
    EXPECT_EQ(extract_channel_id("x/channel/UC" + std::string(21, 'a') + "/channel/" + kId), std::nullopt);
    EXPECT_FALSE(is_bare_channel_id("UC" + std::string(19, 'a')));
    EXPECT_FALSE(is_bare_channel_id("UC" + std::string(20, 'a') + "!"));
}

// Leading '@' signs are stripped, then the name is tried as a user feed, and the search page is
// asked only if that feed names no channel. The first row stops after one request although the
// search would have answered as well.
TEST(YoutubeResolution, CascadeForHandlesNamesAndAddresses) {
    struct Case {
        std::string query;
        bool user_feed_names_channel;
        bool search_names_channel;
        std::vector<std::string> expected_targets;
        std::optional<std::string> expected_id;
    };
    // One character short of a bare id, so it must go through the lookups as an ordinary name.
    const std::string short_id = "UC" + std::string(19, 'x');
    const std::vector<Case> cases = {
        {"@tom", true, true, {"/feeds/videos.xml?user=tom"}, "UCxxxxxxxxxxxxxxxxxxxxx1"},
        {"tom", false, true, {"/feeds/videos.xml?user=tom", "/results?search_query=tom"}, kId},
        {"@@tom", false, true, {"/feeds/videos.xml?user=tom", "/results?search_query=tom"}, kId},
        {"Tom Scott Ёж",
         false,
         true,
         {"/feeds/videos.xml?user=Tom%20Scott%20%D0%81%D0%B6",
          "/results?search_query=Tom%20Scott%20%D0%81%D0%B6"},
         kId},
        {short_id,
         false,
         true,
         {"/feeds/videos.xml?user=" + short_id, "/results?search_query=" + short_id},
         kId},
        {"nobody",
         false,
         false,
         {"/feeds/videos.xml?user=nobody", "/results?search_query=nobody"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // A new server for each case keeps the request log free of earlier cases.
        Site site;
        // The feed without a channel still answers 200, so it is the missing id, not the status,
        // that sends the lookup on to the search.
        site.server.answer("/feeds/videos.xml", 200,
                           c.user_feed_names_channel ? fixture("feed.xml") : "<feed></feed>",
                           "application/atom+xml");
        site.server.answer("/results", 200,
                           c.search_names_channel ? fixture("search_page.html") : "<html></html>");
        site.start();
        EXPECT_EQ(resolve_channel(c.query, site.endpoints), c.expected_id);
        EXPECT_EQ(site.targets(), c.expected_targets);
    }
}

TEST(YoutubeResolution, PastedSiteAddressIsFetchedAndItsRedirectRead) {
    Site site;
    site.server.answer_with("/@tom", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/channel/" + kId + "/featured");
    });
    // An empty 404 page leaves the redirected address as the one place where the id can be found.
    site.server.answer("/channel/" + kId + "/featured", 404, "");
    site.server.answer("/watch", 200,
                       "<link itemprop=url href=\"http://www.youtube.com/channel/" + kId + "\">");
    site.start();
    // The first query finds the id in the address it was redirected to, the second in the body of
    // the page it fetched.
    EXPECT_EQ(resolve_channel(site.server.base() + "/@tom", site.endpoints), kId);
    EXPECT_EQ(resolve_channel(site.server.base() + "/watch?v=abc", site.endpoints), kId);
    EXPECT_THAT(site.targets(), ElementsAre("/@tom", "/channel/" + kId + "/featured", "/watch?v=abc"));

    // An address naming the site only in its query goes on as a plain name: never fetched itself.
    Site other;
    other.server.answer("/results", 200, fixture("search_page.html"));
    other.start();
    EXPECT_EQ(resolve_channel("http://elsewhere.invalid/?127.0.0.1", other.endpoints), kId);
    // Two requests fit the user feed and the search, the same steps that a plain name goes
    // through.
    EXPECT_EQ(other.targets().size(), 2u);
}

TEST(YoutubeLatest, FeedAnswersAndTheirErrors) {
    struct Case {
        int status;
        std::string body;
        std::optional<std::uint32_t> max;
        std::size_t videos;
        std::optional<std::string> error;
    };
    // Without a maximum 5 videos are returned; a given one is held between 1 and 15, so 0 gives 1
    // and 40 gives 15. A feed with fewer entries returns what it has. HTML is recognised after
    // leading white space, and the lower-case doctype passes as a feed without entries: no videos
    // and no error.
    const std::vector<Case> cases = {
        {200, feed_with(20), std::nullopt, 5, std::nullopt},
        {200, feed_with(20), 0, 1, std::nullopt},
        {200, feed_with(20), 40, 15, std::nullopt},
        {200, feed_with(2), 10, 2, std::nullopt},
        {404, "", std::nullopt, 0, "YouTube RSS вернул 404 Not Found для канала " + kId},
        {200, " \n\t<!DOCTYPE html><html></html>", std::nullopt, 0,
         "Канал " + kId + " не отдаёт RSS (YouTube вернул HTML)."},
        {200, "<html><body>consent</body></html>", std::nullopt, 0,
         "Канал " + kId + " не отдаёт RSS (YouTube вернул HTML)."},
        {200, "<!doctype html>", std::nullopt, 0, std::nullopt},  // compared with its letter case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 20));
        Site site;
        site.server.answer("/feeds/videos.xml", c.status, c.body, "application/atom+xml");
        site.start();
        // The spaces are trimmed for the lookup, while the result repeats the query exactly as
        // given.
        const auto result = youtube_latest("  " + kId + " ", c.max, site.endpoints);
        EXPECT_EQ(result.query, "  " + kId + " ");
        EXPECT_EQ(result.channel_id, kId);
        EXPECT_EQ(result.videos.size(), c.videos);
        EXPECT_EQ(result.error, c.error);
        // A bare id needs no resolution, so the feed is the single request.
        EXPECT_THAT(site.targets(), ElementsAre("/feeds/videos.xml?channel_id=" + kId));
        EXPECT_THAT(site.server.seen()[0].user_agent, HasSubstr("Tarvik-Desktop/0.1; +"));
    }
}

TEST(YoutubeLatest, UnresolvedAndUnreachable) {
    // The site answers, but names no channel: not found.
    Site site;
    site.server.answer("/feeds/videos.xml", 404, "");
    site.server.answer("/results", 200, "<html></html>");
    site.start();
    // Has to follow start(), which sets this field to the loopback address.
    site.endpoints.main_domain = "youtube.com";
    const auto missing = youtube_latest(" @nobody ", std::nullopt, site.endpoints);
    // The message quotes the query with its spaces and its '@', and the channel id is written as
    // null.
    EXPECT_EQ(to_json(missing).dump(),
              R"({"query":" @nobody ","channel_id":null,"videos":[],"error":"Канал не найден: « @nobody ». )"
              R"(Укажи channel_id (UC…) или полный URL youtube.com/@handle."})");

    // No answer at all: the network's failure, not an unknown channel.
    YoutubeEndpoints closed;
    closed.web_base = test::closed_base();
    const auto unreachable = youtube_latest("@somebody", std::nullopt, closed);
    EXPECT_EQ(unreachable.channel_id, std::nullopt);
    EXPECT_THAT(*unreachable.error, ::testing::StartsWith("YouTube недоступен: "));
    EXPECT_THAT(*unreachable.error, ::testing::Not(HasSubstr("Канал не найден")));

    const auto empty = youtube_latest("   ", std::nullopt, closed);
    EXPECT_EQ(empty.channel_id, std::nullopt);
    EXPECT_THAT(*empty.error, HasSubstr("«   »"));

    // The id is known without a request, so it is still reported when the feed cannot be reached.
    // The message names the RSS feed, unlike the one for a failed lookup above.
    const auto offline = youtube_latest(kId, std::nullopt, closed);
    EXPECT_EQ(offline.channel_id, kId);
    EXPECT_TRUE(offline.videos.empty());
    EXPECT_THAT(*offline.error, HasSubstr("YouTube RSS недоступен: "));
}

}  // namespace
}  // namespace tarvik::knowledge
