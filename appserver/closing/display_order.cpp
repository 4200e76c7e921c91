#include "appserver/closing/display_order.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "common/text.h"

namespace appserver {

std::vector<std::uint32_t> DisplayOrder(const ProductTable& products,
                                        const MonthClosings& closings) {
    // The sort keys in one text, with their first sixteen bytes as two numbers: most
    // comparisons end there.
    struct Row {
        std::uint64_t prefix[2];
        std::uint32_t at;  // in `closings`
        std::uint32_t keyBegin;
        std::uint32_t keyEnd;
    };
    // Sized up front: grown step by step, each step would be fresh memory to fault in.
    std::vector<Row> rows;
    rows.reserve(closings.size());
    std::string keys;
    std::size_t keyBytes = 0;
    for (const ProductClosing& row : closings) {
        keyBytes += 2 * products.Name(row.product).size() + 1;
    }
    keys.reserve(keyBytes);
    for (std::uint32_t i = 0; i < closings.size(); ++i) {
        if (!IsShown(closings[i].figures)) {
            continue;
        }
        const auto begin = static_cast<std::uint32_t>(keys.size());
        common::AppendNameSortKey(keys, products.Name(closings[i].product));
        Row row{{0, 0}, i, begin, static_cast<std::uint32_t>(keys.size())};
        for (std::size_t b = 0; b < 16; ++b) {
            const std::size_t at = begin + b;
            row.prefix[b / 8] = row.prefix[b / 8] << 8 |
                                (at < keys.size() ? static_cast<unsigned char>(keys[at]) : 0u);
        }
        rows.push_back(row);
    }
    auto key = [&](const Row& row) {
        return std::string_view(keys).substr(row.keyBegin, row.keyEnd - row.keyBegin);
    };
    // By the prefixes first, a byte at a time from the last (a radix sort: no comparison
    // that mispredicts), then rows of equal prefix by the whole key and the code.
    auto byte = [](const Row& row, int b) {
        return static_cast<std::size_t>(row.prefix[b / 8] >> (8 * (7 - b % 8)) & 0xFF);
    };
    std::vector<std::array<std::uint32_t, 256>> counts(16);
    for (const Row& row : rows) {
        for (int b = 0; b < 16; ++b) {
            ++counts[static_cast<std::size_t>(b)][byte(row, b)];
        }
    }
    std::vector<Row> moved(rows.size());
    for (int b = 15; b >= 0; --b) {
        std::array<std::uint32_t, 256>& count = counts[static_cast<std::size_t>(b)];
        if (std::find(count.begin(), count.end(), rows.size()) != count.end()) {
            continue;  // every row has the same byte here
        }
        std::uint32_t next = 0;
        for (std::uint32_t& bucket : count) {
            next += std::exchange(bucket, next);
        }
        for (const Row& row : rows) {
            moved[count[byte(row, b)]++] = row;
        }
        rows.swap(moved);
    }
    auto samePrefix = [](const Row& a, const Row& b) {
        return a.prefix[0] == b.prefix[0] && a.prefix[1] == b.prefix[1];
    };
    for (auto run = rows.begin(); run != rows.end();) {
        auto end = std::find_if_not(run, rows.end(),
                                    [&](const Row& row) { return samePrefix(row, *run); });
        std::sort(run, end, [&](const Row& a, const Row& b) {
            if (int by = key(a).compare(key(b)); by != 0) {
                return by < 0;
            }
            return products.Code(closings[a.at].product) < products.Code(closings[b.at].product);
        });
        run = end;
    }
    std::vector<std::uint32_t> order;
    order.reserve(rows.size());
    for (const Row& row : rows) {
        order.push_back(row.at);
    }
    return order;
}

}  // namespace appserver
