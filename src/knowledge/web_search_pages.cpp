/*
 * Turns the raw answers of the search sources into lists of WebSearchItem and removes repeated
 * addresses from such lists. The two page parsers select links in the HTML and pass them through
 * link_parts and labelled_hit, which clean the title, unwrap the address and name the site. The
 * JSON readers fetch fields through small helpers that give null or an empty string for a missing
 * or mistyped value. Malformed input therefore leads to fewer hits or empty snippets, not to an
 * error. Nothing is kept between calls, and HTML nodes are used only while their document is
 * alive.
 */
#include "knowledge/web_search_pages.hpp"

#include <array>
#include <limits>
#include <unordered_set>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "knowledge/html_document.hpp"

namespace tarvik::knowledge {
namespace {

// Both limits count code points, not bytes. A cut snippet holds 221 of them, because the ellipsis
// comes on top; a cut topic title gets no ellipsis.
constexpr std::size_t kSnippetCodePoints = 220;
constexpr std::size_t kTopicTitleCodePoints = 120;
constexpr std::string_view kEllipsis = "\u2026";

// Decodes the well-formed code point at `pos`; an ill-formed byte reads as U+FFFD (never white space).
char32_t code_point_at(std::string_view text, std::size_t pos, std::size_t length) {
    // `length` must be what core::unit_length gave for this position: the loop below reads that
    // many bytes without checking the end of the text.
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (length == 1) {
        return lead < 0x80 ? char32_t{lead} : char32_t{0xFFFD};
    }
    // The mask strips the length marker from the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. "é" is C3 A9: C3 leaves 3, and (3 << 6) | 0x29 gives 0xE9.
    char32_t value = lead & (0xFFu >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3Fu);
    }
    return value;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Not 0, which is a valid digit; percent_decode tells the two apart by the sign.
    return -1;
}

// Broken or cut-off escapes stay as they are ("100%", "%zz"), and "+" is not turned into a space.
// The result can be any bytes, so the caller has to check that it is UTF-8.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // Together with the loop's own ++i this passes over the three characters of the
                // escape.
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool starts_with_http(std::string_view text) {
    return text.starts_with("http://") || text.starts_with("https://");
}

// The first title, address and snippet of a result link, or nothing when the link is not a hit.
struct LinkParts {
    std::string title;
    std::string url;
};

std::optional<LinkParts> link_parts(HtmlNode link, std::string_view own_domain) {
    LinkParts parts;
    parts.title = clean_title(element_text(link));
    // A link without visible text, such as one around an image, is no hit.
    if (parts.title.empty()) {
        return std::nullopt;
    }
    parts.url = decode_result_link(attribute(link, "href").value_or(""));
    // The test runs on the unwrapped address, so a redirect link is judged by its target and not
    // by the redirecting host. It looks at the whole address: the domain in a path or query string
    // rejects the link too. A missing href ends here as well, as an empty address.
    if (parts.url.empty() || contains(parts.url, own_domain)) {
        return std::nullopt;
    }
    return parts;
}

WebSearchItem labelled_hit(LinkParts parts, std::string snippet) {
    // The label must be taken first, because the next statement moves parts.url away.
    SiteLabel label = site_label(parts.url);
    return {std::move(parts.title), std::move(parts.url), std::move(snippet), std::move(label.source),
            std::move(label.site_name)};
}

// Null covers three cases: not an object, no such key, or a value that is not a string. Otherwise
// the pointer leads into `object` and is good only while that stays alive and unchanged.
const std::string* string_field(const core::Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return nullptr;
    }
    return it->get_ptr<const std::string*>();
}

// Null and non-string values both become empty, so callers have a single case to test.
std::string non_empty_string_or_empty(const core::Json* value) {
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<WebSearchItem> topic_hit(const core::Json& topic) {
    const std::string* text = string_field(topic, "Text");
    const std::string* first_url = string_field(topic, "FirstURL");
    if (text == nullptr || first_url == nullptr || text->empty() || first_url->empty()) {
        return std::nullopt;
    }
    std::string_view title = *text;
    // The title is the first sentence of the first line: "Rust. A language\nMore" becomes "Rust. A
    // language", then "Rust". When a separator is missing, find gives npos and substr keeps
    // everything.
    title = title.substr(0, title.find('\n'));
    title = title.substr(0, title.find(". "));
    title = core::first_code_points(title, kTopicTitleCodePoints);
    // Text that begins with a line break or ". " leaves nothing above, so the whole text serves as
    // the title, without the cut.
    if (title.empty()) {
        title = *text;
    }
    SiteLabel label = site_label(*first_url);
    return WebSearchItem{std::string(title), *first_url, clean_snippet(*text), std::move(label.source),
                         std::move(label.site_name)};
}

}  // namespace

core::Json to_json(const WebSearchItem& item) {
    core::Json json = core::Json::object();
    json["title"] = item.title;
    json["url"] = item.url;
    json["snippet"] = item.snippet;
    json["source"] = item.source;
    json["site_name"] = item.site_name;
    return json;
}

namespace {

// Whitespace runs become one space and the ends go; past `limit` code points the text is cut and "…" added.
std::string clean_text(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(text.size());
    std::size_t code_points = 0;
    // A space is held back until another visible character follows, so trailing white space is
    // never written. Leading white space sets nothing, because `out` is still empty.
    bool pending_space = false;
    bool truncated = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = core::unit_length(text, pos);
        if (core::is_white_space(code_point_at(text, pos, length))) {
            pending_space = !out.empty();
        } else {
            if (pending_space) {
                // With limit 3, "abc d" stops here and gives "abc…" with no space before the
                // ellipsis, while "abc  " ends the loop normally and gets no ellipsis, as only
                // white space was left.
                if (code_points == limit) {
                    truncated = true;
                    break;
                }
                out.push_back(' ');
                ++code_points;
                pending_space = false;
            }
            // Tested again because the space just written may have taken the last place: with
            // limit 4, "abc d" gives "abc …".
            if (code_points == limit) {
                truncated = true;
                break;
            }
            // The original bytes are copied whole, so a cut never splits a character. The U+FFFD
            // from code_point_at serves only the white space test.
            out.append(text.substr(pos, length));
            ++code_points;
        }
        pos += length;
    }
    if (truncated) {
        out.append(kEllipsis);
    }
    return out;
}

}  // namespace

std::string clean_snippet(std::string_view text) {
    return clean_text(text, kSnippetCodePoints);
}

std::string clean_title(std::string_view text) {
    // This limit is out of reach, so titles have their white space cleaned but are never cut.
    return clean_text(text, std::numeric_limits<std::size_t>::max());
}

std::string decode_result_link(std::string_view href) {
    // Leading slashes go first, so "//host/x" becomes "host/x" and gets its scheme at the end. An
    // empty link or one of slashes alone gives an empty result.
    const std::size_t start = href.find_first_not_of('/');
    const std::string_view rest = start == std::string_view::npos ? std::string_view() : href.substr(start);
    if (const std::size_t marker = rest.find("uddg="); marker != std::string_view::npos) {
        std::string_view value = rest.substr(marker + 5);
        // The value is cut at "&" before decoding, so an escaped ampersand in the target survives:
        // "uddg=a%2Fb%26c&x=1" gives "a/b&c".
        value = value.substr(0, value.find('&'));
        std::string decoded = percent_decode(value);
        // An empty or ill-formed target falls through, and the link itself is then treated as a
        // plain address.
        if (!decoded.empty() && core::is_valid_utf8(decoded)) {
            return decoded;
        }
    }
    if (rest.empty()) {
        return {};
    }
    if (starts_with_http(rest)) {
        return std::string(rest);
    }
    return "https://" + std::string(rest);
}

SiteLabel site_label(std::string_view url) {
    std::string_view host = url;
    // The scheme has to go before the cut at the first "/", which would otherwise leave "https:"
    // as the host.
    if (const std::size_t scheme = host.find("://"); scheme != std::string_view::npos) {
        host = host.substr(scheme + 3);
    }
    host = host.substr(0, host.find('/'));
    const std::string h = core::to_lower(host);
    // A substring test lets subdomains match, as in "ru.wikipedia.org". The short hosts in the
    // table are compared with == instead: "x.com" as a substring would also match "abcx.com".
    const auto has = [&h](std::string_view domain) { return contains(h, domain); };

    struct Rule {
        bool matches;
        std::string_view source;
        std::string_view site_name;
    };
    // The order matters: the first rule that matches gives the label.
    const std::array<Rule, 20> rules{{
        {has("habr.com"), "general", "Habr"},
        {has("reddit.com"), "general", "Reddit"},
        {has("stackoverflow.com"), "general", "StackOverflow"},
        {has("github.com"), "general", "GitHub"},
        {has("wikipedia.org"), "wikipedia", "Wikipedia"},
        {has("blog.rust-lang.org"), "general", "Rust Blog"},
        {h.ends_with(".go.dev") || has("golang.org"), "general", "Go Blog"},
        {has("developer.mozilla.org") || h == "mdn.io", "general", "MDN"},
        {has("news.ycombinator.com"), "general", "Hacker News"},
        {has("arxiv.org"), "general", "arXiv"},
        {has("dev.to"), "general", "DEV.to"},
        {has("medium.com"), "general", "Medium"},
        {has("youtube.com") || h == "youtu.be", "general", "YouTube"},
        {has("twitter.com") || h == "x.com", "general", "X/Twitter"},
        {has("linkedin.com"), "general", "LinkedIn"},
        {has("docs.rs"), "general", "docs.rs"},
        {has("crates.io"), "general", "crates.io"},
        {has("npmjs.com"), "general", "npm"},
        {has("pypi.org"), "general", "PyPI"},
        {has("developer.arm.com"), "general", "Arm Developer"},
    }};
    for (const Rule& rule : rules) {
        if (rule.matches) {
            return {std::string(rule.source), std::string(rule.site_name)};
        }
    }
    return {"general", "Web"};
}

// The key serves comparison only; the hit keeps its address as it came. Lower-casing covers the
// path too, so addresses that differ only in case count as one.
std::string dedup_key(std::string_view url) {
    std::string key = core::to_lower(url);
    if (const std::size_t utm = key.find("utm_"); utm != std::string::npos) {
        // Everything from the first "utm_" on is dropped, later parameters included, and then the
        // separator left hanging: "/p?id=1&utm_source=x" becomes "/p?id=1&" and then "/p?id=1".
        key.resize(utm);
        while (!key.empty() && (key.back() == '?' || key.back() == '&')) {
            key.pop_back();
        }
    }
    // A fragment names a place within the same page, so "/p#top" and "/p" share a key.
    if (const std::size_t hash = key.find('#'); hash != std::string::npos) {
        key.resize(hash);
    }
    return key;
}

std::vector<WebSearchItem> deduplicate(std::vector<WebSearchItem> hits) {
    std::unordered_set<std::string> seen;
    std::vector<WebSearchItem> kept;
    kept.reserve(hits.size());
    for (WebSearchItem& hit : hits) {
        std::string key = dedup_key(hit.url);
        // The first hit with a key wins and the order is kept, which preserves the source's
        // ranking. Hits whose key is empty are dropped.
        if (!key.empty() && seen.insert(std::move(key)).second) {
            kept.push_back(std::move(hit));
        }
    }
    return kept;
}

std::vector<WebSearchItem> parse_ddg_html_page(std::string_view body, std::string_view own_domain) {
    std::vector<WebSearchItem> hits;
    auto document = HtmlDocument::parse(body);
    if (!document) {
        return hits;
    }
    for (HtmlNode result : document->select(".result")) {
        const auto links = document->select_within(result, ".result__a");
        if (links.empty()) {
            continue;
        }
        // Only the first title link of a block is judged; if it is rejected, the whole block is
        // skipped.
        auto parts = link_parts(links.front(), own_domain);
        if (!parts) {
            continue;
        }
        const auto snippets = document->select_within(result, ".result__snippet");
        // A block without a snippet still gives a hit, with an empty one.
        std::string snippet =
            snippets.empty() ? std::string() : clean_snippet(element_text(snippets.front()));
        hits.push_back(labelled_hit(std::move(*parts), std::move(snippet)));
    }
    return hits;
}

std::vector<WebSearchItem> parse_ddg_lite_page(std::string_view body, std::string_view own_domain) {
    std::vector<WebSearchItem> hits;
    auto document = HtmlDocument::parse(body);
    if (!document) {
        return hits;
    }
    for (HtmlNode link : document->select("a.result-link")) {
        auto parts = link_parts(link, own_domain);
        if (!parts) {
            continue;
        }
        std::string snippet;
        // With the link directly in a cell, its parent is the cell and its grandparent the row. If
        // the grandparent is not an element, the hit is kept with an empty snippet.
        if (HtmlNode row = parent_node(parent_node(link)); is_element(row)) {
            // The first cell of the row that is not the link's own cell (the link matches a.result-link,
            // so "contains this link among its result links" is "is one of its ancestors").
            for (HtmlNode cell : document->select_within(row, "td")) {
                if (!is_descendant_of(link, cell)) {
                    snippet = element_text(cell);
                    break;
                }
            }
        }
        hits.push_back(labelled_hit(std::move(*parts), clean_snippet(snippet)));
    }
    return hits;
}

// The answer is an array whose items 1, 2 and 3 are parallel lists of titles, descriptions and
// addresses; entries with the same index belong together. For titles [A, B], descriptions ["",
// "x"] and addresses [u], A becomes a hit and sets needs_extracts, while B is dropped for want of
// an address.
OpenSearchHits parse_opensearch(const core::Json& answer) {
    OpenSearchHits out;
    const auto list_at = [&answer](std::size_t index) -> const core::Json* {
        if (!answer.is_array() || answer.size() <= index || !answer[index].is_array()) {
            return nullptr;
        }
        return &answer[index];
    };
    const auto text_at = [](const core::Json* list, std::size_t index) -> std::optional<std::string> {
        // The lists may differ in length, so an index past the end of a shorter one reads as
        // nothing.
        if (list == nullptr || list->size() <= index) {
            return std::nullopt;
        }
        return non_empty_string_or_empty(&(*list)[index]);
    };
    const core::Json* titles = list_at(1);
    const core::Json* descriptions = list_at(2);
    const core::Json* addresses = list_at(3);
    // Without titles there is nothing to pair; missing descriptions only leave snippets empty, but
    // missing addresses drop the hits.
    if (titles == nullptr) {
        return out;
    }
    for (std::size_t i = 0; i < titles->size(); ++i) {
        std::string title = non_empty_string_or_empty(&(*titles)[i]);
        if (title.empty()) {
            continue;
        }
        const std::string description = text_at(descriptions, i).value_or("");
        // One flag for the whole answer, set before the address is checked, so a title that is
        // dropped below can raise it too.
        if (description.empty()) {
            out.needs_extracts = true;
        }
        std::string url = text_at(addresses, i).value_or("");
        if (url.empty()) {
            continue;
        }
        out.hits.push_back(
            {std::move(title), std::move(url), clean_snippet(description), "wikipedia", "Wikipedia"});
    }
    return out;
}

void apply_extracts(std::vector<WebSearchItem>& hits, const core::Json& answer) {
    if (!answer.is_object()) {
        return;
    }
    auto query = answer.find("query");
    if (query == answer.end() || !query->is_object()) {
        return;
    }
    auto pages = query->find("pages");
    if (pages == query->end() || !pages->is_object()) {
        return;
    }
    for (WebSearchItem& hit : hits) {
        // Only gaps are filled; a description that came with the search stays.
        if (!hit.snippet.empty()) {
            continue;
        }
        // The map is title -> extract; the last page of a repeated title wins, as a map insert would.
        const std::string* extract = nullptr;
        for (const auto& page : pages->items()) {
            const std::string* title = string_field(page.value(), "title");
            const std::string* text = string_field(page.value(), "extract");
            // Titles must match exactly, so a page the service returns under another title fills
            // nothing.
            if (title != nullptr && text != nullptr && !title->empty() && !text->empty() &&
                *title == hit.title) {
                extract = text;
            }
        }
        // `extract` still points into the answer; the text is first copied when it is cleaned and
        // cut here.
        if (extract != nullptr) {
            hit.snippet = clean_snippet(*extract);
        }
    }
}

std::vector<WebSearchItem> parse_instant_answer(const core::Json& answer, std::string_view trimmed_query) {
    std::vector<WebSearchItem> hits;
    const std::string* abstract = string_field(answer, "Abstract");
    const std::string* abstract_url = string_field(answer, "AbstractURL");
    // The abstract goes first in the list and needs both text and address. string_field gives null
    // for an answer that is not an object, so this part can run before the check below.
    if (abstract != nullptr && abstract_url != nullptr && !abstract->empty() && !abstract_url->empty()) {
        const std::string* heading = string_field(answer, "Heading");
        std::string title = heading != nullptr && !heading->empty() ? *heading : std::string(trimmed_query);
        hits.push_back({std::move(title), *abstract_url, clean_snippet(*abstract), "general", "DuckDuckGo"});
    }
    if (!answer.is_object()) {
        return hits;
    }
    auto related = answer.find("RelatedTopics");
    if (related == answer.end() || !related->is_array()) {
        return hits;
    }
    for (const core::Json& entry : *related) {
        // Entries are either topics or groups that hold topics under "Topics". For a non-object,
        // entry.end() is just a placeholder, and the is_object test in the next condition keeps it
        // from being used.
        auto group = entry.is_object() ? entry.find("Topics") : entry.end();
        if (entry.is_object() && group != entry.end() && group->is_array()) {
            // Groups are opened one level deep, and their topics join the list in the order of the
            // answer.
            for (const core::Json& topic : *group) {
                if (auto hit = topic_hit(topic)) {
                    hits.push_back(std::move(*hit));
                }
            }
        } else if (auto hit = topic_hit(entry)) {
            // An entry whose "Topics" is not an array is also tried as a plain topic; topic_hit
            // drops it unless it has both text and address.
            hits.push_back(std::move(*hit));
        }
    }
    return hits;
}

}  // namespace tarvik::knowledge
