/*
 * Parses an HTML page into a tree, finds nodes in it by CSS selector and reads text and attributes
 * from them. State owns the MyHTML, MyCSS and Modest objects; parse builds them one after another,
 * and both select methods go through find. The nodes handed out are pointers into the tree, so
 * they are valid only while the document, or the one it was moved into, is alive. The free
 * functions work on a node alone and accept null.
 */
#include "knowledge/html_document.hpp"

#include <modest/finder/finder.h>
#include <mycss/mycss.h>
#include <mycss/selectors/init.h>
#include <mycss/selectors/list.h>
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include "core/utf8.hpp"

namespace tarvik::knowledge {
namespace {

// The parser can still cut a replacement character short around NUL bytes (found by fuzzing), so text
// leaving the tree is checked once more.
std::string valid_text(std::string text) {
    return core::is_valid_utf8(text) ? std::move(text) : core::to_valid_utf8(text);
}

}  // namespace

struct HtmlDocument::State {
    myhtml_t* html = nullptr;
    myhtml_tree_t* tree = nullptr;
    mycss_t* css = nullptr;
    mycss_entry_t* entry = nullptr;
    modest_finder_t* finder = nullptr;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Releases in reverse order of creation, as the entry was set up from css and the tree from
    // html. The null checks let a State that parse gave up on halfway be destroyed too.
    ~State() {
        if (finder != nullptr) {
            modest_finder_destroy(finder, true);
        }
        if (entry != nullptr) {
            mycss_entry_destroy(entry, true);
        }
        if (css != nullptr) {
            mycss_destroy(css, true);
        }
        if (tree != nullptr) {
            myhtml_tree_destroy(tree);
        }
        if (html != nullptr) {
            myhtml_destroy(html);
        }
    }
};

HtmlDocument::HtmlDocument(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, because the unique_ptr must be able to delete it.
// Moving passes on the pointer, so the tree stays put and nodes taken from the moved document
// remain usable.
HtmlDocument::HtmlDocument(HtmlDocument&&) noexcept = default;
HtmlDocument& HtmlDocument::operator=(HtmlDocument&&) noexcept = default;
HtmlDocument::~HtmlDocument() = default;

std::optional<HtmlDocument> HtmlDocument::parse(std::string_view html) {
    auto state = std::make_unique<State>();
    state->html = myhtml_create();
    // Single mode parses on the calling thread. An early return here or below frees whatever was
    // built so far through State's destructor.
    if (state->html == nullptr || myhtml_init(state->html, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != 0) {
        return std::nullopt;
    }
    state->tree = myhtml_tree_create();
    if (state->tree == nullptr || myhtml_tree_init(state->tree, state->html) != 0) {
        return std::nullopt;
    }
    // The parser passes bytes that are not UTF-8 through to its text nodes; repair them first so that
    // every text taken from the page can go into JSON as it is.
    std::string repaired;
    if (!core::is_valid_utf8(html)) {
        repaired = core::to_valid_utf8(html);
        // The view now points into repaired, which is declared outside this block so that the
        // bytes outlive the parse.
        html = repaired;
    }
    if (myhtml_parse_single(state->tree, MyENCODING_UTF_8, html.data(), html.size()) != 0) {
        return std::nullopt;
    }
    state->css = mycss_create();
    if (state->css == nullptr || mycss_init(state->css) != 0) {
        return std::nullopt;
    }
    state->entry = mycss_entry_create();
    if (state->entry == nullptr || mycss_entry_init(state->css, state->entry) != 0) {
        return std::nullopt;
    }
    state->finder = modest_finder_create_simple();
    if (state->finder == nullptr) {
        return std::nullopt;
    }
    return HtmlDocument(std::move(state));
}

std::vector<HtmlNode> HtmlDocument::select(std::string_view selector) const {
    return find(myhtml_tree_get_document(state_->tree), selector);
}

std::vector<HtmlNode> HtmlDocument::select_within(HtmlNode scope, std::string_view selector) const {
    auto found = find(scope, selector);
    // Removes the scope in case it matches the selector itself, so callers get only nodes below
    // it.
    std::erase(found, scope);
    return found;
}

// A null scope or an unusable selector gives an empty list, the same as no match, so a typo in a
// selector shows up only as missing results. Though const, the method works with the document's
// one entry and finder.
std::vector<HtmlNode> HtmlDocument::find(HtmlNode scope, std::string_view selector) const {
    std::vector<HtmlNode> nodes;
    if (scope == nullptr) {
        return nodes;
    }
    mystatus_t status = 0;
    mycss_selectors_t* selectors = mycss_entry_selectors(state_->entry);
    mycss_selectors_list_t* list =
        mycss_selectors_parse(selectors, MyENCODING_UTF_8, selector.data(), selector.size(), &status);
    if (list == nullptr) {
        return nodes;
    }
    if (status == 0 && (list->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD) == 0) {
        myhtml_collection_t* collection = nullptr;
        modest_finder_by_selectors_list(state_->finder, scope, list, &collection);
        if (collection != nullptr) {
            nodes.assign(collection->list, collection->list + collection->length);
            myhtml_collection_destroy(collection);
        }
    }
    mycss_selectors_list_destroy(selectors, list, true);
    return nodes;
}

namespace {

// Elements that sit inside a line of text: their text joins the text around them directly, so that
// "Rust (<b>programming</b> language)" reads as written. Every other element (cells, paragraphs,
// line breaks, list items) separates the text before it from the text after it.
bool is_inline(myhtml_tag_id_t tag) {
    switch (tag) {
        case MyHTML_TAG_A:
        case MyHTML_TAG_ABBR:
        case MyHTML_TAG_B:
        case MyHTML_TAG_BDI:
        case MyHTML_TAG_BDO:
        case MyHTML_TAG_CITE:
        case MyHTML_TAG_CODE:
        case MyHTML_TAG_DFN:
        case MyHTML_TAG_EM:
        case MyHTML_TAG_FONT:
        case MyHTML_TAG_I:
        case MyHTML_TAG_KBD:
        case MyHTML_TAG_MARK:
        case MyHTML_TAG_Q:
        case MyHTML_TAG_S:
        case MyHTML_TAG_SAMP:
        case MyHTML_TAG_SMALL:
        case MyHTML_TAG_SPAN:
        case MyHTML_TAG_STRIKE:
        case MyHTML_TAG_STRONG:
        case MyHTML_TAG_SUB:
        case MyHTML_TAG_SUP:
        case MyHTML_TAG_TIME:
        case MyHTML_TAG_TT:
        case MyHTML_TAG_U:
        case MyHTML_TAG_VAR:
        case MyHTML_TAG_WBR:
        case MyHTML_TAG__COMMENT:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Joins the text below node in document order, with a space where a non-inline element starts or
// ends: "a", a bold "b", a paragraph "c" and then "d" give "ab c d". Whitespace in the page is
// kept as it is. A text node passed in gives an empty string, since only its children are looked
// at.
std::string element_text(HtmlNode node) {
    std::string text;
    bool separate = false;  // a non-inline element boundary lies between the last piece and the next
    auto boundary = [&](HtmlNode at) {
        const myhtml_tag_id_t tag = myhtml_node_tag_id(at);
        if (tag != MyHTML_TAG__TEXT && !is_inline(tag)) {
            separate = true;
        }
    };
    // An explicit walk instead of recursion: hostile pages nest elements thousands deep.
    HtmlNode current = node == nullptr ? nullptr : myhtml_node_child(node);
    while (current != nullptr) {
        if (myhtml_node_tag_id(current) == MyHTML_TAG__TEXT) {
            std::size_t length = 0;
            const char* piece = myhtml_node_text(current, &length);
            if (piece != nullptr && length > 0) {
                // Several boundaries in a row still yield one space, and no space precedes the
                // first piece.
                if (separate && !text.empty()) {
                    text.push_back(' ');
                }
                separate = false;
                text.append(piece, length);
            }
        } else {
            boundary(current);
        }
        if (HtmlNode child = myhtml_node_child(current); child != nullptr) {
            current = child;
            continue;
        }
        // Climbs from a last child to the nearest ancestor with a next sibling. Each non-inline
        // element left on the way marks a boundary, which sets the text after a paragraph apart
        // from it.
        while (current != nullptr && current != node && myhtml_node_next(current) == nullptr) {
            current = myhtml_node_parent(current);
            if (current != nullptr && current != node) {
                boundary(current);
            }
        }
        if (current != nullptr && current != node) {
            boundary(current);
        }
        // Reaching node ends the walk; going on to its sibling would add text from outside the
        // element.
        current = (current == nullptr || current == node) ? nullptr : myhtml_node_next(current);
    }
    return valid_text(std::move(text));
}

std::optional<std::string> attribute(HtmlNode node, std::string_view name) {
    if (node == nullptr) {
        return std::nullopt;
    }
    myhtml_tree_attr_t* attr = myhtml_attribute_by_key(node, name.data(), name.size());
    if (attr == nullptr) {
        return std::nullopt;
    }
    std::size_t length = 0;
    const char* value = myhtml_attribute_value(attr, &length);
    // An attribute without a value gives an empty string, which callers can tell from an absent
    // one.
    return value == nullptr ? std::string() : valid_text(std::string(value, length));
}

HtmlNode parent_node(HtmlNode node) {
    return node == nullptr ? nullptr : myhtml_node_parent(node);
}

bool is_element(HtmlNode node) {
    if (node == nullptr) {
        return false;
    }
    const myhtml_tag_id_t tag = myhtml_node_tag_id(node);
    return tag != MyHTML_TAG__UNDEF && tag != MyHTML_TAG__TEXT && tag != MyHTML_TAG__COMMENT &&
           tag != MyHTML_TAG__DOCTYPE && tag != MyHTML_TAG__END_OF_FILE;
}

// The search starts at the parent, so a node is not its own descendant. A null node or ancestor
// gives false.
bool is_descendant_of(HtmlNode node, HtmlNode ancestor) {
    for (HtmlNode up = parent_node(node); up != nullptr; up = parent_node(up)) {
        if (up == ancestor) {
            return true;
        }
    }
    return false;
}

}  // namespace tarvik::knowledge
