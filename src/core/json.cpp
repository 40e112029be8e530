/*
 * Reads JSON under a depth limit and writes it back as text. Both readers pass a callback to
 * parse_with, which turns what the callback or the parser throws into error text. The strict
 * reader also tracks the keys of the objects still open; the lenient one checks depth alone.
 */
#include "core/json.hpp"

#include <charconv>
#include <cstdlib>
#include <set>
#include <vector>

namespace tarvik::core {

namespace {

// Thrown from inside the parser callback to stop the reading at once. Neither this type nor
// TooDeep derives from Json::exception, so parse_with catches each separately.
struct DuplicateKey {
    std::string key;
};
struct TooDeep {};

// The callback hears a container open with the number of containers already open around it.
void refuse_deep(int depth, Json::parse_event_t event) {
    // The depth leaves out the container being opened: at 255 the 256th level opens, at 256 the
    // 257th is refused.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth) {
        throw TooDeep{};
    }
}

std::expected<Json, std::string> parse_with(std::string_view text, const Json::parser_callback_t& callback) {
    try {
        return Json::parse(text.begin(), text.end(), callback);
    } catch (const DuplicateKey& duplicate) {
        return std::unexpected("duplicate key \"" + duplicate.key + "\"");
    } catch (const TooDeep&) {
        return std::unexpected(std::string(kJsonTooDeep));
    } catch (const Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

}  // namespace

std::expected<Json, std::string> parse_json_strict(std::string_view text) {
    // One key set for each object still open, the innermost last. {"a":{"a":1}} passes because the
    // two keys fall in different sets, while {"a":1,"a":2} is refused. Arrays add no set.
    std::vector<std::set<std::string>> open_objects;
    const Json::parser_callback_t reject_duplicates = [&open_objects](int depth, Json::parse_event_t event,
                                                                      Json& parsed) {
        refuse_deep(depth, event);
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                // A key event comes only inside an object, after its start event, so there is a
                // set at the back.
                if (!open_objects.back().insert(parsed.get<std::string>()).second) {
                    throw DuplicateKey{parsed.get<std::string>()};
                }
                break;
            default:
                break;
        }
        // Returning false would make the parser drop the value from the result.
        return true;
    };
    return parse_with(text, reject_duplicates);
}

std::expected<Json, std::string> parse_json_lenient(std::string_view text) {
    return parse_with(text, [](int depth, Json::parse_event_t event, Json& /*parsed*/) {
        refuse_deep(depth, event);
        return true;
    });
}

std::string dump_compact(const Json& value) {
    // An indent of -1 keeps the output on one line.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json float32_json(float value) {
    // The shortest form of a float takes far fewer than 32 characters. to_chars writes no
    // terminator, so room must remain for the zero byte that strtod needs.
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    *result.ptr = '\0';
    // The double nearest to the float's shortest digits prints back as those same digits.
    return std::strtod(digits, nullptr);
}

}  // namespace tarvik::core
