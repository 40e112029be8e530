#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct myhtml_tree_node;

namespace tarvik::knowledge {

// One node of a parsed page; valid as long as the HtmlDocument that produced it.
using HtmlNode = myhtml_tree_node*;

// A parsed HTML page with CSS selector queries (libmodest, single-threaded parsing so that no thread pool
// is started per page). Every resource of the library is owned here and released with the document.
class HtmlDocument {
  public:
    // Any bytes parse (ill-formed UTF-8 is repaired first); only a library set-up failure, which means
    // memory ran out, gives nothing, and callers treat that as a page without hits.
    static std::optional<HtmlDocument> parse(std::string_view html);

    HtmlDocument(HtmlDocument&&) noexcept;
    HtmlDocument& operator=(HtmlDocument&&) noexcept;
    ~HtmlDocument();

    // Elements of the whole page matching `selector`, in document order.
    std::vector<HtmlNode> select(std::string_view selector) const;
    // Descendants of `scope` (never `scope` itself) matching `selector`, in document order.
    std::vector<HtmlNode> select_within(HtmlNode scope, std::string_view selector) const;

  private:
    struct State;
    explicit HtmlDocument(std::unique_ptr<State> state);
    std::vector<HtmlNode> find(HtmlNode scope, std::string_view selector) const;
    std::unique_ptr<State> state_;
};

// The text of every descendant text node in document order, as a browser would lay it out in one line:
// text in inline elements (<b>, <a>, <span>, ...) joins its neighbours directly, other elements (<td>,
// <p>, <br>, ...) put one space between the text before and after them. Pieces are not trimmed, so runs
// of spaces survive for the caller's own cleanup. Character references arrive resolved by the parser.
std::string element_text(HtmlNode node);

std::optional<std::string> attribute(HtmlNode node, std::string_view name);

// The parent node, or null at the top of the tree.
HtmlNode parent_node(HtmlNode node);

// An element, as opposed to text, comments, the doctype or the document itself.
bool is_element(HtmlNode node);

// Whether `node` lies strictly inside `ancestor`.
bool is_descendant_of(HtmlNode node, HtmlNode ancestor);

}  // namespace tarvik::knowledge
