#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarvik::core {

// Answers "does the text contain any of these words?" in one pass over the text. Every position's first
// three bytes are hashed into a small bitmap of the words' three-byte prefixes; only a hit compares whole
// words. Searching word after word costs a pass per word, which for the routing lists is most of a
// decision's time. The words must outlive the set.
class NeedleSet {
  public:
    explicit NeedleSet(std::span<const std::string_view> words);

    bool found_in(std::string_view text) const noexcept;

  private:
    static constexpr std::size_t kPrefix = 3;
    static constexpr unsigned kHashBits = 12;
    static constexpr std::size_t kBuckets = std::size_t{1} << kHashBits;

    static std::uint32_t bucket_of(const char* p) noexcept;

    std::array<bool, 256> starts_word_{};  // a cheaper first filter: most bytes start no word at all
    std::array<std::uint64_t, kBuckets / 64> occupied_{};
    std::array<std::uint32_t, kBuckets + 1>
        bucket_start_{};  // words of bucket b: words_[start[b], start[b+1])
    std::vector<std::string_view> words_;
    std::vector<std::string_view> short_words_;  // shorter than the prefix: searched one by one
};

}  // namespace tarvik::core
