#include "appserver/closing/display_order.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "common/text.h"

namespace appserver {

std::vector<ProductTable::Id> DisplayOrder(const ProductTable& products,
                                           std::vector<ProductTable::Id> shown) {
    // Each row's sort key is cut to its first sixteen bytes, as two numbers: most
    // comparisons end there, and the whole keys of a hundred thousand rows would be megabytes
    // held only for the few rows whose prefixes tie.
    using Prefix = std::array<std::uint64_t, 2>;
    std::vector<Prefix> prefixes(products.Size());
    std::vector<ProductTable::Id> order = std::move(shown);
    std::string key;
    auto makeKey = [&](ProductTable::Id product) -> std::string_view {
        key.clear();
        common::AppendNameSortKey(key, products.Name(product));
        return key;
    };
    for (const ProductTable::Id product : order) {
        const std::string_view whole = makeKey(product);
        Prefix& prefix = prefixes[product];
        for (std::size_t b = 0; b < 16; ++b) {
            prefix[b / 8] =
                prefix[b / 8] << 8 | (b < whole.size() ? static_cast<unsigned char>(whole[b]) : 0u);
        }
    }
    // By the prefixes first, a byte at a time from the last (a radix sort: no comparison
    // that mispredicts), then rows of equal prefix by the whole key and the code.
    auto byte = [&](ProductTable::Id product, int b) {
        return static_cast<std::size_t>(
            prefixes[product][static_cast<std::size_t>(b / 8)] >> (8 * (7 - b % 8)) & 0xFF);
    };
    std::vector<std::array<std::uint32_t, 256>> counts(16);
    for (const ProductTable::Id product : order) {
        for (int b = 0; b < 16; ++b) {
            ++counts[static_cast<std::size_t>(b)][byte(product, b)];
        }
    }
    std::vector<ProductTable::Id> moved(order.size());
    for (int b = 15; b >= 0; --b) {
        std::array<std::uint32_t, 256>& count = counts[static_cast<std::size_t>(b)];
        if (std::find(count.begin(), count.end(), order.size()) != count.end()) {
            continue;  // every row has the same byte here
        }
        std::uint32_t next = 0;
        for (std::uint32_t& bucket : count) {
            next += std::exchange(bucket, next);
        }
        for (const ProductTable::Id product : order) {
            moved[count[byte(product, b)]++] = product;
        }
        order.swap(moved);
    }
    for (auto run = order.begin(); run != order.end();) {
        auto end = std::find_if_not(run, order.end(), [&](ProductTable::Id product) {
            return prefixes[product] == prefixes[*run];
        });
        if (end - run > 1) {
            std::vector<std::pair<std::string, ProductTable::Id>> tied;
            tied.reserve(static_cast<std::size_t>(end - run));
            for (auto row = run; row != end; ++row) {
                tied.emplace_back(makeKey(*row), *row);
            }
            std::sort(tied.begin(), tied.end(), [&](const auto& a, const auto& b) {
                if (int by = a.first.compare(b.first); by != 0) {
                    return by < 0;
                }
                return products.Code(a.second) < products.Code(b.second);
            });
            std::transform(tied.begin(), tied.end(), run,
                           [](const auto& row) { return row.second; });
        }
        run = end;
    }
    return order;
}

}  // namespace appserver
