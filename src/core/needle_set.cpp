/*
 * Builds a hash table of words once, then searches texts against it without changing it. The
 * constructor groups the words by the hash of their first three bytes and stores each group
 * contiguously. found_in searches for the short words first, then walks the text, where two cheap
 * filters discard positions before whole words are compared.
 */
#include "core/needle_set.hpp"

#include <algorithm>
#include <cstring>

namespace tarvik::core {

// Reads three bytes, so callers must have that many at p. The top 12 bits of the 32-bit product
// become the bucket, 0 to 4095.
std::uint32_t NeedleSet::bucket_of(const char* p) noexcept {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    const std::uint32_t key =
        (std::uint32_t{b[0]} << 16U) | (std::uint32_t{b[1]} << 8U) | std::uint32_t{b[2]};
    return (key * 2654435761U) >> (32U - kHashBits);
}

NeedleSet::NeedleSet(std::span<const std::string_view> words) {
    std::vector<std::pair<std::uint32_t, std::string_view>> hashed;
    for (std::string_view word : words) {
        if (word.size() < kPrefix) {
            short_words_.push_back(word);
        } else {
            hashed.emplace_back(bucket_of(word.data()), word);
            starts_word_[static_cast<unsigned char>(word.front())] = true;
        }
    }
    // Brings words of the same bucket together, so the loop below can fill the table in a single
    // pass.
    std::stable_sort(hashed.begin(), hashed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t next = 0;
    for (std::uint32_t bucket = 0; bucket < kBuckets; ++bucket) {
        // An empty bucket starts where the next one does. With two words in bucket 5 and none
        // lower, bucket 5 starts at 0 and bucket 6 at 2.
        bucket_start_[bucket] = static_cast<std::uint32_t>(next);
        while (next < hashed.size() && hashed[next].first == bucket) {
            words_.push_back(hashed[next].second);
            occupied_[bucket / 64] |= std::uint64_t{1} << (bucket % 64);
            ++next;
        }
    }
    // The extra entry gives the last bucket an end, since lookups read the start of bucket + 1.
    bucket_start_[kBuckets] = static_cast<std::uint32_t>(next);
}

bool NeedleSet::found_in(std::string_view text) const noexcept {
    for (std::string_view word : short_words_) {
        // An empty word also lands in this list and is found in any text, even an empty one.
        if (text.find(word) != std::string_view::npos) {
            return true;
        }
    }
    // Without this return the unsigned subtraction below would wrap around for a shorter text.
    if (text.size() < kPrefix) {
        return false;
    }
    const char* const begin = text.data();
    const std::size_t last = text.size() - kPrefix;
    for (std::size_t i = 0; i <= last; ++i) {
        if (!starts_word_[static_cast<unsigned char>(begin[i])]) {
            continue;
        }
        const std::uint32_t bucket = bucket_of(begin + i);
        if ((occupied_[bucket / 64] & (std::uint64_t{1} << (bucket % 64))) == 0) {
            continue;
        }
        const std::size_t room = text.size() - i;
        for (std::uint32_t w = bucket_start_[bucket]; w < bucket_start_[bucket + 1]; ++w) {
            const std::string_view word = words_[w];
            // Different prefixes can share a bucket, so the whole word is compared. The length
            // test comes first to keep memcmp within the text.
            if (word.size() <= room && std::memcmp(begin + i, word.data(), word.size()) == 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace tarvik::core
